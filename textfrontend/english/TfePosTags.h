// English part-of-speech tags and ambiguity classes. A lexicon record names
// an ambiguity class: the set of tags that the word can bear. The prefix and
// suffix rows of the word analysis ask only whether a class holds a tag.
//
// Tag codes are 1-33 (0 is no tag); classes are rows 0-142. A class number
// above 142 (exception-list records can name up to 158) holds no tag.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfeTagCount = 33;
constexpr uint32_t kTfeClassCount = 143;
// The most tags that one class holds.
constexpr uint32_t kTfeClassMaxTags = 5;

// Tag codes.
constexpr uint8_t kTfeTagNone = 0;
constexpr uint8_t kTfeTagCC = 1;
constexpr uint8_t kTfeTagCD = 2;
constexpr uint8_t kTfeTagDT = 3;
constexpr uint8_t kTfeTagEX = 4;
constexpr uint8_t kTfeTagFW = 5;
constexpr uint8_t kTfeTagIN = 6;
constexpr uint8_t kTfeTagJJ = 7;
constexpr uint8_t kTfeTagJJR = 8;
constexpr uint8_t kTfeTagJJS = 9;
constexpr uint8_t kTfeTagMD = 10;
constexpr uint8_t kTfeTagNN = 11;
constexpr uint8_t kTfeTagNNP = 12;
constexpr uint8_t kTfeTagNNPS = 13;
constexpr uint8_t kTfeTagNNS = 14;
constexpr uint8_t kTfeTagOF = 15;
constexpr uint8_t kTfeTagPDT = 16;
constexpr uint8_t kTfeTagPOS = 17;
constexpr uint8_t kTfeTagPRP = 18;
constexpr uint8_t kTfeTagRB = 19;
constexpr uint8_t kTfeTagRBR = 20;
constexpr uint8_t kTfeTagRBS = 21;
constexpr uint8_t kTfeTagRP = 22;
constexpr uint8_t kTfeTagSYM = 23;
constexpr uint8_t kTfeTagTO = 24;
constexpr uint8_t kTfeTagUH = 25;
constexpr uint8_t kTfeTagVB = 26;
constexpr uint8_t kTfeTagVBD = 27;
constexpr uint8_t kTfeTagVBG = 28;
constexpr uint8_t kTfeTagVBN = 29;
constexpr uint8_t kTfeTagVBZ = 30;
constexpr uint8_t kTfeTagWDT = 31;
constexpr uint8_t kTfeTagWP = 32;
constexpr uint8_t kTfeTagWRB = 33;

// One class: its tags in ascending code order and its name, the tag names
// joined by "," ("PoS_Null" for the empty class 0).
struct TfeAmbiguityClass {
  uint8_t count;
  uint8_t tags[kTfeClassMaxTags];
  const char* name;
};

// Whether `tag` is one of the codes of class `cls` (false for tag 0 and for
// a class above 142).
bool TfeClassHasTag(uint32_t cls, uint32_t tag);
// The class row; null above 142.
const TfeAmbiguityClass* TfeClassRow(uint32_t cls);
// The class name; "PoS_Null" above 142 (a class without tags).
const char* TfeClassName(uint32_t cls);
// The tag name ("PoS_Null" for 0); "PoS_Null" above 33.
const char* TfeTagName(uint32_t tag);

}  // namespace Corvane::TextFrontEnd
