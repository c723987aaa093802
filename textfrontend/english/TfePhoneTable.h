// The English phones: names, internal numbers and output codes.
//
// TfePhoneTable: 49 entries sorted by name (byte order), each a name of up to
// three letters and the internal phone number under which the English
// modules work. Classes of the numbers: 1-24 consonants, 25 (y) and 26 (w)
// glides, 27-47 vowels (27 is the syllabic "el"). 48 is no phone: the
// letter-to-sound models use it for a silent letter.
//
// TfePhoneOutMap: internal number -> the output code that the sentence
// record carries, 2 plus the phone's place among the 48 names other than
// "el" in alphabetical order; the four allophone codes 201-204 map to
// themselves. "el" has no code: it is written as ax followed by l.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

struct TfePhoneName {
  char name[4];
  uint8_t number;
};

constexpr uint32_t kTfePhoneCount = 49;

inline constexpr TfePhoneName kTfePhoneTable[kTfePhoneCount] = {
    {"aa", 28},
    {"ae", 35},
    {"ah", 29},
    {"ao", 34},
    {"ar", 38},
    {"aw", 30},
    {"ax", 39},
    {"ay", 31},
    {"b", 18},
    {"ch", 2},
    {"d", 19},
    {"dh", 14},
    {"dr", 11},
    {"dz", 50},
    {"eh", 36},
    {"el", 27},
    {"er", 41},
    {"ey", 37},
    {"f", 5},
    {"g", 20},
    {"hh", 9},
    {"ih", 42},
    {"ir", 43},
    {"iy", 44},
    {"jh", 16},
    {"k", 8},
    {"l", 23},
    {"m", 21},
    {"n", 22},
    {"ng", 24},
    {"oo", 32},
    {"ow", 40},
    {"oy", 33},
    {"p", 6},
    {"r", 10},
    {"s", 1},
    {"sh", 3},
    {"t", 7},
    {"th", 4},
    {"tr", 12},
    {"ts", 49},
    {"uh", 45},
    {"ur", 46},
    {"uw", 47},
    {"v", 17},
    {"w", 26},
    {"y", 25},
    {"z", 15},
    {"zh", 13},
};

struct TfePhoneOutPair {
  uint16_t number;
  uint16_t outCode;
};

constexpr uint32_t kTfePhoneOutPairs = 52;

inline constexpr TfePhoneOutPair kTfePhoneOutMap[kTfePhoneOutPairs] = {
    {28, 2},  // aa
    {35, 3},  // ae
    {29, 4},  // ah
    {34, 5},  // ao
    {38, 6},  // ar
    {30, 7},  // aw
    {39, 8},  // ax
    {31, 9},  // ay
    {18, 10},  // b
    {2, 11},  // ch
    {19, 12},  // d
    {14, 13},  // dh
    {11, 14},  // dr
    {50, 15},  // dz
    {36, 16},  // eh
    {41, 17},  // er
    {37, 18},  // ey
    {5, 19},  // f
    {20, 20},  // g
    {9, 21},  // hh
    {42, 22},  // ih
    {43, 23},  // ir
    {44, 24},  // iy
    {16, 25},  // jh
    {8, 26},  // k
    {23, 27},  // l
    {21, 28},  // m
    {22, 29},  // n
    {24, 30},  // ng
    {32, 31},  // oo
    {40, 32},  // ow
    {33, 33},  // oy
    {6, 34},  // p
    {10, 35},  // r
    {1, 36},  // s
    {3, 37},  // sh
    {7, 38},  // t
    {4, 39},  // th
    {12, 40},  // tr
    {49, 41},  // ts
    {45, 42},  // uh
    {46, 43},  // ur
    {47, 44},  // uw
    {17, 45},  // v
    {26, 46},  // w
    {25, 47},  // y
    {15, 48},  // z
    {13, 49},  // zh
    {201, 201},  // allophone
    {202, 202},  // allophone
    {203, 203},  // allophone
    {204, 204},  // allophone
};

}  // namespace Corvane::TextFrontEnd
