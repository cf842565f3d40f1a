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

constexpr uint8_t kLetters = 26;
constexpr uint8_t kNoLetter = kLetters;
constexpr uint8_t kLastCode = kKeywordCount;

// The letter's place in the alphabet, kNoLetter for any other character.
constexpr uint8_t LetterIndex(char c) {
  const char folded = FoldCase(c);
  return folded >= 'a' && folded <= 'z' ? static_cast<uint8_t>(folded - 'a') : kNoLetter;
}

// The keywords grouped by their first two letters: a lookup compares only within one group,
// at most the 14 "iso" keywords, and a text whose first character begins no keyword is
// rejected by a single table read.
struct Group {
  uint8_t begin = 0;
  uint8_t count = 0;
};

struct Index {
  // The letter index of each first character, kNoLetter when no keyword begins with it.
  std::array<uint8_t, 256> firstLetter{};
  std::array<std::array<Group, kLetters>, kLetters> groups{};
  std::array<uint8_t, kKeywordCount> codes{};
  size_t placed = 0;
};

constexpr Index BuildIndex() {
  Index index;
  index.firstLetter.fill(kNoLetter);
  uint8_t next = 0;
  for (uint8_t first = 0; first < kLetters; ++first) {
    for (uint8_t second = 0; second < kLetters; ++second) {
      Group& group = index.groups[first][second];
      group.begin = next;
      for (uint8_t code = 1; code <= kLastCode; ++code) {
        const char* keyword = kTexts[code];
        if (LetterIndex(keyword[0]) != first || LetterIndex(keyword[1]) != second) {
          continue;
        }
        index.codes[next++] = code;
        ++group.count;
        index.firstLetter[size_t{'a'} + first] = first;
        index.firstLetter[size_t{'A'} + first] = first;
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
static_assert(kIndex.placed == kIndex.codes.size(), "every keyword is in a group");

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
  const uint8_t first = kIndex.firstLetter[static_cast<uint8_t>(text[0])];
  if (first == kNoLetter) return kKeywordNone;
  const uint8_t second = LetterIndex(text[1]);
  if (second == kNoLetter) return kKeywordNone;
  const Group group = kIndex.groups[first][second];
  for (size_t i = group.begin; i < size_t{group.begin} + group.count; ++i) {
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
