// A small JSON value for --json output: objects keep the order their members were set in.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rdrtool {

class Json {
 public:
  Json() = default;  // null
  Json(bool value);  // NOLINT: implicit, so members read like assignments
  Json(int64_t value);
  Json(int value) : Json(static_cast<int64_t>(value)) {}
  Json(unsigned value) : Json(static_cast<int64_t>(value)) {}
  Json(double value);
  Json(const char* value);
  Json(std::string value);

  static Json Object();
  static Json Array();

  // Object: sets (or replaces) a member. Array: appends.
  Json& Set(const std::string& key, Json value);
  Json& Add(Json value);
  bool Empty() const { return members_.empty() && items_.empty(); }

  std::string Dump() const;

 private:
  enum class Kind { kNull, kLiteral, kString, kObject, kArray };
  void DumpTo(std::string& out) const;

  Kind kind_ = Kind::kNull;
  std::string text_;  // a literal as written, or the string's value
  std::vector<std::pair<std::string, Json>> members_;
  std::vector<Json> items_;
};

}  // namespace rdrtool
