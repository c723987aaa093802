// The internal phone numbers of the English modules by name, and the
// classes of those numbers.
//
// The numbers are the ones of TfePhoneTable.h: 1-24 consonants (1-8 the
// voiceless s ch sh th f p t k, 24 ng), 25 (y) and 26 (w) glides, 27-47
// vowels (27 is the syllabic "el"), 48 no phone (a silent letter of the
// letter-to-sound models), 49 ts and 50 dz (the pronunciation's joined
// t s and d z). The modules bring the names in with
// `using namespace TfePhone;`.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfePhoneTable.h"

namespace Corvane::TextFrontEnd::TfePhone {

inline constexpr uint8_t kS = 1;
inline constexpr uint8_t kCh = 2;
inline constexpr uint8_t kSh = 3;
inline constexpr uint8_t kTh = 4;
inline constexpr uint8_t kF = 5;
inline constexpr uint8_t kP = 6;
inline constexpr uint8_t kT = 7;
inline constexpr uint8_t kK = 8;
inline constexpr uint8_t kHh = 9;
inline constexpr uint8_t kR = 10;
inline constexpr uint8_t kDr = 11;
inline constexpr uint8_t kTr = 12;
inline constexpr uint8_t kZh = 13;
inline constexpr uint8_t kDh = 14;
inline constexpr uint8_t kZ = 15;
inline constexpr uint8_t kJh = 16;
inline constexpr uint8_t kV = 17;
inline constexpr uint8_t kB = 18;
inline constexpr uint8_t kD = 19;
inline constexpr uint8_t kG = 20;
inline constexpr uint8_t kM = 21;
inline constexpr uint8_t kN = 22;
inline constexpr uint8_t kL = 23;
inline constexpr uint8_t kNg = 24;
inline constexpr uint8_t kY = 25;
inline constexpr uint8_t kW = 26;
inline constexpr uint8_t kEl = 27;
inline constexpr uint8_t kAa = 28;
inline constexpr uint8_t kAh = 29;
inline constexpr uint8_t kAw = 30;
inline constexpr uint8_t kAy = 31;
inline constexpr uint8_t kOo = 32;
inline constexpr uint8_t kOy = 33;
inline constexpr uint8_t kAo = 34;
inline constexpr uint8_t kAe = 35;
inline constexpr uint8_t kEh = 36;
inline constexpr uint8_t kEy = 37;
inline constexpr uint8_t kAr = 38;
inline constexpr uint8_t kAx = 39;
inline constexpr uint8_t kOw = 40;
inline constexpr uint8_t kEr = 41;
inline constexpr uint8_t kIh = 42;
inline constexpr uint8_t kIr = 43;
inline constexpr uint8_t kIy = 44;
inline constexpr uint8_t kUh = 45;
inline constexpr uint8_t kUr = 46;
inline constexpr uint8_t kUw = 47;
inline constexpr uint8_t kSilent = 48;
inline constexpr uint8_t kTs = 49;
inline constexpr uint8_t kDz = 50;

namespace Detail {

// The table's number of a phone name; 0 when the name is not there.
constexpr uint8_t TableNumber(const char* name) {
  for (const TfePhoneName& entry : kTfePhoneTable) {
    uint32_t i = 0;
    while (entry.name[i] != '\0' && entry.name[i] == name[i]) ++i;
    if (entry.name[i] == '\0' && name[i] == '\0') return entry.number;
  }
  return 0;
}

struct NamedPhone {
  const char* name;
  uint8_t number;
};
inline constexpr NamedPhone kNamed[] = {
    {"s", kS}, {"ch", kCh}, {"sh", kSh}, {"th", kTh}, {"f", kF}, {"p", kP}, {"t", kT}, {"k", kK},
    {"hh", kHh}, {"r", kR}, {"dr", kDr}, {"tr", kTr}, {"zh", kZh}, {"dh", kDh}, {"z", kZ}, {"jh", kJh},
    {"v", kV}, {"b", kB}, {"d", kD}, {"g", kG}, {"m", kM}, {"n", kN}, {"l", kL}, {"ng", kNg},
    {"y", kY}, {"w", kW}, {"el", kEl}, {"aa", kAa}, {"ah", kAh}, {"aw", kAw}, {"ay", kAy}, {"oo", kOo},
    {"oy", kOy}, {"ao", kAo}, {"ae", kAe}, {"eh", kEh}, {"ey", kEy}, {"ar", kAr}, {"ax", kAx}, {"ow", kOw},
    {"er", kEr}, {"ih", kIh}, {"ir", kIr}, {"iy", kIy}, {"uh", kUh}, {"ur", kUr}, {"uw", kUw}, {"ts", kTs},
    {"dz", kDz},
};

constexpr bool NamesMatchTable() {
  for (const NamedPhone& n : kNamed) {
    if (TableNumber(n.name) != n.number) return false;
  }
  return true;
}

}  // namespace Detail

static_assert(Detail::NamesMatchTable(), "every name above carries the phone table's number");

// The bounds of the classes.
inline constexpr uint8_t kLastVoiceless = kK;
inline constexpr uint8_t kLastConsonant = kNg;
inline constexpr uint8_t kFirstVowel = kEl;
inline constexpr uint8_t kLastVowel = kUw;

// 27-47, "el" included.
inline constexpr bool IsVowel(uint8_t p) { return p >= kFirstVowel && p <= kLastVowel; }
// 25 (y) and 26 (w).
inline constexpr bool IsGlide(uint8_t p) { return p == kY || p == kW; }
// 1-24.
inline constexpr bool IsConsonant(uint8_t p) { return p >= 1 && p <= kLastConsonant; }
// 1-23: the consonants without ng.
inline constexpr bool IsConsonantNotNg(uint8_t p) { return p >= 1 && p <= kL; }
// 1-26: the consonants and the glides.
inline constexpr bool IsConsonantOrGlide(uint8_t p) { return p >= 1 && p <= kW; }
// 1-8: s ch sh th f p t k.
inline constexpr bool IsVoiceless(uint8_t p) { return p >= 1 && p <= kLastVoiceless; }

}  // namespace Corvane::TextFrontEnd::TfePhone
