/*
 * Builds a tree of JSON values and writes it out as compact text. The kind set at construction
 * decides which field DumpTo reads: text_ for literals and strings, members_ for objects, items_
 * for arrays. DumpTo calls itself for nested values and appends to one shared string, and Quote
 * escapes keys and string values alike.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

namespace rdrtool {

namespace {

void Quote(const std::string& text, std::string& out) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          // Reader answers are bytes, not UTF-8: every byte outside ASCII stays one character.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

Json::Json(bool value) : kind_(Kind::kLiteral), text_(value ? "true" : "false") {}
Json::Json(int64_t value) : kind_(Kind::kLiteral), text_(std::to_string(value)) {}
Json::Json(double value) : kind_(Kind::kLiteral) {
  // JSON has no spelling for NaN or infinity, so they become null. Finite values get three
  // decimals: 1.5 is written as 1.500.
  if (!std::isfinite(value)) {
    kind_ = Kind::kNull;
    return;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%.3f", value);
  text_ = number;
}
// Without this overload a string literal would convert to bool and print as true. A null pointer
// gives an empty string, not null.
Json::Json(const char* value) : kind_(Kind::kString), text_(value != nullptr ? value : "") {}
Json::Json(std::string value) : kind_(Kind::kString), text_(std::move(value)) {}

Json Json::Object() {
  Json json;
  json.kind_ = Kind::kObject;
  return json;
}

Json Json::Array() {
  Json json;
  json.kind_ = Kind::kArray;
  return json;
}

Json& Json::Set(const std::string& key, Json value) {
  // Keys stay unique: setting one again changes its value but keeps its place in the output.
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(key, std::move(value));
  return *this;
}

Json& Json::Add(Json value) {
  items_.push_back(std::move(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out);
  return out;
}

void Json::DumpTo(std::string& out) const {
  switch (kind_) {
    case Kind::kNull:
      out += "null";
      break;
    case Kind::kLiteral:
      out += text_;
      break;
    case Kind::kString:
      Quote(text_, out);
      break;
    case Kind::kObject: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : members_) {
        if (!first) out += ',';
        first = false;
        Quote(key, out);
        out += ':';
        value.DumpTo(out);
      }
      out += '}';
      break;
    }
    case Kind::kArray: {
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        items_[i].DumpTo(out);
      }
      out += ']';
      break;
    }
  }
}

}  // namespace rdrtool
