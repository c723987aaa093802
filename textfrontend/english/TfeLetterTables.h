// The constant letter tables of the English rules: each letter's phone
// outputs, in the index order of its tree's classes, and the names with
// which letters are spelled.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfeMaxLetterOutputs = 13;

// One output: one or two internal phone numbers (second 0 when one); 48 is
// the silent output.
struct TfeLetterOutput {
  uint8_t first;
  uint8_t second;
};

struct TfeLetterOutputList {
  uint8_t count;
  TfeLetterOutput outputs[kTfeMaxLetterOutputs];
};

inline constexpr TfeLetterOutputList kTfeLetterOutputs[26] = {
    {11, {{42, 0}, {28, 0}, {38, 0}, {32, 0}, {35, 0}, {29, 0}, {36, 0}, {48, 0}, {37, 0}, {34, 0}, {39, 0}}},  // a: ih aa ar oo ae ah eh - ey ao ax
    {2, {{48, 0}, {18, 0}}},  // b: - b
    {5, {{48, 0}, {8, 0}, {2, 0}, {1, 0}, {3, 0}}},  // c: - k ch s sh
    {4, {{48, 0}, {19, 0}, {16, 0}, {7, 0}}},  // d: - d jh t
    {12, {{42, 0}, {41, 0}, {47, 39}, {44, 0}, {43, 0}, {38, 0}, {25, 47}, {36, 0}, {48, 0}, {37, 0}, {47, 0}, {39, 0}}},  // e: ih er uw+ax iy ir ar y+uw eh - ey uw ax
    {2, {{48, 0}, {5, 0}}},  // f: - f
    {3, {{48, 0}, {20, 0}, {16, 0}}},  // g: - g jh
    {2, {{48, 0}, {9, 0}}},  // h: - hh
    {9, {{42, 0}, {41, 0}, {39, 0}, {31, 39}, {44, 0}, {48, 0}, {25, 39}, {31, 0}, {43, 0}}},  // i: ih er ax ay+ax iy - y+ax ay ir
    {1, {{16, 0}}},  // j: jh
    {2, {{48, 0}, {8, 0}}},  // k: - k
    {3, {{48, 0}, {39, 23}, {23, 0}}},  // l: - ax+l l
    {3, {{48, 0}, {39, 21}, {21, 0}}},  // m: - ax+m m
    {3, {{48, 0}, {22, 0}, {24, 0}}},  // n: - n ng
    {12, {{33, 0}, {41, 0}, {39, 0}, {40, 0}, {32, 0}, {47, 0}, {45, 0}, {30, 0}, {48, 0}, {26, 29}, {29, 0}, {34, 0}}},  // o: oy er ax ow oo uw uh aw - w+ah ah ao
    {3, {{48, 0}, {5, 0}, {6, 0}}},  // p: - f p
    {2, {{8, 0}, {8, 26}}},  // q: k k+w
    {2, {{48, 0}, {10, 0}}},  // r: - r
    {5, {{48, 0}, {1, 0}, {15, 0}, {13, 0}, {3, 0}}},  // s: - s z zh sh
    {6, {{14, 0}, {48, 0}, {2, 0}, {4, 0}, {3, 0}, {7, 0}}},  // t: dh - ch th sh t
    {13, {{42, 0}, {41, 0}, {39, 0}, {47, 0}, {26, 0}, {25, 47}, {25, 39}, {46, 0}, {48, 0}, {25, 45}, {29, 0}, {45, 0}, {25, 46}}},  // u: ih er ax uw w y+uw y+ax ur - y+uh ah uh y+ur
    {1, {{17, 0}}},  // v: v
    {2, {{48, 0}, {26, 0}}},  // w: - w
    {3, {{8, 3}, {8, 1}, {20, 15}}},  // x: k+sh k+s g+z
    {5, {{31, 0}, {42, 0}, {39, 0}, {48, 0}, {25, 0}}},  // y: ay ih ax - y
    {2, {{1, 0}, {15, 0}}},  // z: s z
};

// The name of a letter for spelling: one syllable of up to three phones,
// and for w a second one (d ah b | l y uw).
struct TfeLetterName {
  uint8_t firstCount;
  uint8_t secondCount;
  uint8_t first[3];
  uint8_t second[3];
};

inline constexpr TfeLetterName kTfeLetterNames[26] = {
    {1, 0, {37, 0, 0}, {0, 0, 0}},  // a: ey
    {2, 0, {18, 44, 0}, {0, 0, 0}},  // b: b iy
    {2, 0, {1, 44, 0}, {0, 0, 0}},  // c: s iy
    {2, 0, {19, 44, 0}, {0, 0, 0}},  // d: d iy
    {1, 0, {44, 0, 0}, {0, 0, 0}},  // e: iy
    {2, 0, {36, 5, 0}, {0, 0, 0}},  // f: eh f
    {2, 0, {16, 44, 0}, {0, 0, 0}},  // g: jh iy
    {2, 0, {37, 2, 0}, {0, 0, 0}},  // h: ey ch
    {1, 0, {31, 0, 0}, {0, 0, 0}},  // i: ay
    {2, 0, {16, 37, 0}, {0, 0, 0}},  // j: jh ey
    {2, 0, {8, 37, 0}, {0, 0, 0}},  // k: k ey
    {2, 0, {36, 23, 0}, {0, 0, 0}},  // l: eh l
    {2, 0, {36, 21, 0}, {0, 0, 0}},  // m: eh m
    {2, 0, {36, 22, 0}, {0, 0, 0}},  // n: eh n
    {1, 0, {40, 0, 0}, {0, 0, 0}},  // o: ow
    {2, 0, {6, 44, 0}, {0, 0, 0}},  // p: p iy
    {3, 0, {8, 25, 47}, {0, 0, 0}},  // q: k y uw
    {1, 0, {28, 0, 0}, {0, 0, 0}},  // r: aa
    {2, 0, {36, 1, 0}, {0, 0, 0}},  // s: eh s
    {2, 0, {7, 44, 0}, {0, 0, 0}},  // t: t iy
    {2, 0, {25, 47, 0}, {0, 0, 0}},  // u: y uw
    {2, 0, {17, 44, 0}, {0, 0, 0}},  // v: v iy
    {3, 3, {19, 29, 18}, {23, 25, 47}},  // w: d ah b | l y uw
    {3, 0, {36, 8, 1}, {0, 0, 0}},  // x: eh k s
    {2, 0, {26, 31, 0}, {0, 0, 0}},  // y: w ay
    {2, 0, {15, 44, 0}, {0, 0, 0}},  // z: z iy
};

}  // namespace Corvane::TextFrontEnd
