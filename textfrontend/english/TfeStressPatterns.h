// The 64 stress patterns that lexicon records name by index: one letter per
// syllable, y primary stress, z secondary stress, a none. With each pattern
// go its syllable count and the syllable index (0-based) of its first y, of
// its second y and of its z, -1 when absent (no pattern has more than two y
// or more than one z).
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfeStressPatternCount = 64;
// The longest pattern has 7 syllables.
constexpr uint32_t kTfeStressPatternMaxSyllables = 7;

struct TfeStressPattern {
  const char* text;
  uint8_t syllables;
  int8_t firstY;
  int8_t secondY;
  int8_t z;
};

inline constexpr TfeStressPattern kTfeStressPatterns[kTfeStressPatternCount] = {
    {"ya", 2, 0, -1, -1},  // 0
    {"aya", 3, 1, -1, -1},  // 1
    {"yaa", 3, 0, -1, -1},  // 2
    {"a", 1, -1, -1, -1},  // 3
    {"y", 1, 0, -1, -1},  // 4
    {"ay", 2, 1, -1, -1},  // 5
    {"ayaa", 4, 1, -1, -1},  // 6
    {"yy", 2, 0, 1, -1},  // 7
    {"zaya", 4, 2, -1, 0},  // 8
    {"yaya", 4, 0, 2, -1},  // 9
    {"yay", 3, 0, 2, -1},  // 10
    {"yaaa", 4, 0, -1, -1},  // 11
    {"yya", 3, 0, 1, -1},  // 12
    {"aaya", 4, 2, -1, -1},  // 13
    {"zayaa", 5, 2, -1, 0},  // 14
    {"zay", 3, 2, -1, 0},  // 15
    {"ayaaa", 5, 1, -1, -1},  // 16
    {"aa", 2, -1, -1, -1},  // 17
    {"ayaya", 5, 1, 3, -1},  // 18
    {"zaaya", 5, 3, -1, 0},  // 19
    {"yayaa", 5, 0, 2, -1},  // 20
    {"azaya", 5, 3, -1, 1},  // 21
    {"yza", 3, 0, -1, 1},  // 22
    {"yaz", 3, 0, -1, 2},  // 23
    {"aay", 3, 2, -1, -1},  // 24
    {"yz", 2, 0, -1, 1},  // 25
    {"yaaya", 5, 0, 3, -1},  // 26
    {"aayaa", 5, 2, -1, -1},  // 27
    {"ayay", 4, 1, 3, -1},  // 28
    {"yyaa", 4, 0, 1, -1},  // 29
    {"yaza", 4, 0, -1, 2},  // 30
    {"zaayaa", 6, 3, -1, 0},  // 31
    {"aaaya", 5, 3, -1, -1},  // 32
    {"yaay", 4, 0, 3, -1},  // 33
    {"ayy", 3, 1, 2, -1},  // 34
    {"yaaaa", 5, 0, -1, -1},  // 35
    {"zya", 3, 1, -1, 0},  // 36
    {"azayaa", 6, 3, -1, 1},  // 37
    {"yayaaa", 6, 0, 2, -1},  // 38
    {"yaayaa", 6, 0, 3, -1},  // 39
    {"zaay", 4, 3, -1, 0},  // 40
    {"zy", 2, 1, -1, 0},  // 41
    {"azaaya", 6, 4, -1, 1},  // 42
    {"zaaaya", 6, 4, -1, 0},  // 43
    {"ayayaa", 6, 1, 3, -1},  // 44
    {"aaay", 4, 3, -1, -1},  // 45
    {"zayaaa", 6, 2, -1, 0},  // 46
    {"aayaaa", 6, 2, -1, -1},  // 47
    {"aaayaa", 6, 3, -1, -1},  // 48
    {"ayya", 4, 1, 2, -1},  // 49
    {"yyaaa", 5, 0, 1, -1},  // 50
    {"yaaaya", 6, 0, 4, -1},  // 51
    {"zaaayaa", 7, 4, -1, 0},  // 52
    {"ayaaya", 6, 1, 4, -1},  // 53
    {"aaa", 3, -1, -1, -1},  // 54
    {"aaaaya", 6, 4, -1, -1},  // 55
    {"zyaa", 4, 1, -1, 0},  // 56
    {"ayaaaa", 6, 1, -1, -1},  // 57
    {"azay", 4, 3, -1, 1},  // 58
    {"yaaza", 5, 0, -1, 3},  // 59
    {"ayaz", 4, 1, -1, 3},  // 60
    {"ayaza", 5, 1, -1, 3},  // 61
    {"zaayaaa", 7, 3, -1, 0},  // 62
    {"azya", 4, 2, -1, 1},  // 63
};

// Pattern `index` (0-63); null above 63.
const TfeStressPattern* TfeStressPatternAt(uint32_t index);

}  // namespace Corvane::TextFrontEnd
