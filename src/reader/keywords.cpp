#include "reader/keywords.h"

#include <array>
#include <cstddef>

namespace rdr {

namespace {

constexpr std::array<const char*, kKeywordCount + 1> kTexts = {
    nullptr,          "reset",          "select",          "version",
    "antenna on",     "antenna off",    "use iso14443a",   "use iso14443b",
    "use all",        "use tagit",      "use iso15693",    "use icode epc",
    "use icode",      "use sr176",      "lock block",      "read userport",
    "write userport", "read register",  "write register",  "write masterkey",
    "multiselect",    "multilist",      "continuous read", "transfer data",
    "login",          "read block",     "write block",     "read vblock",
    "write vblock",   "inc vblock",     "dec vblock",      "copy vblock",
    "led green",      "led red",        "led off",         "highspeed select",
    "iso reqa",       "iso reqb",       "iso wupa",        "iso wupb",
    "iso apdu",       "iso attrib",     "iso hlta",        "iso hltb",
    "iso rats",       "iso pps",        "iso sel1",        "iso sel2",
    "iso sel3",       "iso slotmarker", "use icode uid",
};

constexpr char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr int LetterIndex(char c) {
  const char folded = FoldCase(c);
  return folded >= 'a' && folded <= 'z' ? folded - 'a' : -1;
}

// The keywords grouped by their first two letters: a lookup compares only within one group,
// at most the 14 "iso" keywords, and a text whose first character begins no keyword is
// rejected by a single table read.
struct Group {
  uint8_t begin = 0;
  uint8_t count = 0;
};

struct Index {
  std::array<int8_t, 256> firstLetter{};  // letter index, -1 when no keyword begins with it
  std::array<std::array<Group, 26>, 26> groups{};
  std::array<uint8_t, kKeywordCount> codes{};
  int placed = 0;
};

constexpr Index BuildIndex() {
  Index index;
  index.firstLetter.fill(-1);
  uint8_t next = 0;
  for (int first = 0; first < 26; ++first) {
    for (int second = 0; second < 26; ++second) {
      Group& group = index.groups[static_cast<size_t>(first)][static_cast<size_t>(second)];
      group.begin = next;
      for (int32_t code = 1; code <= kKeywordCount; ++code) {
        const char* keyword = kTexts[static_cast<size_t>(code)];
        if (LetterIndex(keyword[0]) != first || LetterIndex(keyword[1]) != second) {
          continue;
        }
        index.codes[next++] = static_cast<uint8_t>(code);
        ++group.count;
        index.firstLetter[size_t{'a'} + static_cast<size_t>(first)] = static_cast<int8_t>(first);
        index.firstLetter[size_t{'A'} + static_cast<size_t>(first)] = static_cast<int8_t>(first);
      }
    }
  }
  index.placed = next;
  return index;
}

constexpr Index kIndex = BuildIndex();

constexpr size_t LargestGroup() {
  size_t largest = 0;
  for (const auto& row : kIndex.groups) {
    for (const Group& group : row) largest = group.count > largest ? group.count : largest;
  }
  return largest;
}
static_assert(LargestGroup() == 14, "a lookup makes at most 14 comparisons");
static_assert(kIndex.placed == kKeywordCount, "every keyword is in a group");

// Stops at the first difference, so the text is never read past its terminator.
bool EqualsKeyword(const char* text, const char* keyword) {
  size_t i = 0;
  for (; keyword[i] != '\0'; ++i) {
    if (FoldCase(text[i]) != keyword[i]) return false;
  }
  return text[i] == '\0';
}

}  // namespace

int32_t LookupKeyword(const char* text) {
  if (text == nullptr) return kKeywordNone;
  const int first = int{kIndex.firstLetter[static_cast<uint8_t>(text[0])]};
  if (first < 0) return kKeywordNone;
  const int second = LetterIndex(text[1]);
  if (second < 0) return kKeywordNone;
  const Group group = kIndex.groups[static_cast<size_t>(first)][static_cast<size_t>(second)];
  for (size_t i = group.begin; i < static_cast<size_t>(group.begin + group.count); ++i) {
    const uint8_t code = kIndex.codes[i];
    if (EqualsKeyword(text, kTexts[code])) return code;
  }
  return kKeywordNone;
}

const char* KeywordText(int32_t code) {
  if (code < 1 || code > kKeywordCount) return nullptr;
  return kTexts[static_cast<size_t>(code)];
}

}  // namespace rdr
