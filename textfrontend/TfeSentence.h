// The sentence record that TfeNext fills and the evaluation engine's grammar
// layer reads. Its layout is fixed to the byte (3240 bytes, u16 fields,
// little-endian on this target): the static_asserts below hold it there.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfeSrcTextBytes = 528;
constexpr uint32_t kTfeNormTextBytes = 264;
constexpr uint32_t kTfeMaxWords = 128;
constexpr uint32_t kTfeMaxUnits = 128;
constexpr uint32_t kTfeMaxPhones = 318;

// Boundary codes of the phone list while the modules write it: the end of
// a sentence or a minor break, and a break that is dropped at the end.
constexpr uint16_t kTfeBoundary = 0xFE;
constexpr uint16_t kTfeDroppedBreak = 0xFF;
// What the boundaries become: with the phone-set flag 1 the evaluation
// engine's silence and short break, otherwise 100 and 101.
constexpr uint16_t kTfeBoundaryOutFlag1 = 0;
constexpr uint16_t kTfeBreakOutFlag1 = 1;
constexpr uint16_t kTfeBoundaryOutFlag0 = 100;
constexpr uint16_t kTfeBreakOutFlag0 = 101;

// Run flags that TfeNext returns with the record.
constexpr uint16_t kTfeRunFlagWordsFull = 0x0001;
constexpr uint16_t kTfeRunFlagUnitsFull = 0x0008;
constexpr uint16_t kTfeRunFlagPhonesFull = 0x0010;
constexpr uint16_t kTfeRunFlagHeavySentence = 0x0020;
constexpr uint16_t kTfeRunFlagOtherRun = 0x0100;

struct TfeSentence {
  // 0: this record ends a sentence; non-zero: the sentence goes on.
  uint16_t bContinued;
  // Byte offset in the input text where the record starts, and the input
  // bytes it consumed.
  uint16_t nTextPos;
  uint16_t nTextLen;
  // The internal (GBK) text of the runs used, markup included; cut at 528.
  uint8_t abSrcText[kTfeSrcTextBytes];
  uint16_t nSrcTextLen;
  // Always 0.
  uint16_t nSrcTextFlags;
  // The normalised text; converted into the input encoding after the run
  // when the phone-set flag is 0.
  uint8_t abNormText[kTfeNormTextBytes];
  uint16_t nNormTextLen;
  uint16_t nNormTextChars;
  uint16_t nWordCount;
  uint16_t anWordFirstUnit[kTfeMaxWords];
  uint16_t anWordUnitCount[kTfeMaxWords];
  uint16_t nUnitCount;
  uint16_t anUnitTextPos[kTfeMaxUnits];
  uint16_t anUnitTextLen[kTfeMaxUnits];
  // English: 10 primary stress, 11 secondary, 0 otherwise; Chinese: the
  // ASCII digit of the tone.
  uint16_t anUnitInfo[kTfeMaxUnits];
  uint16_t anUnitPhoneStart[kTfeMaxUnits];
  uint16_t anUnitPhoneCount[kTfeMaxUnits];
  uint16_t nPhoneCount;
  uint16_t anPhone[kTfeMaxPhones];
};

static_assert(sizeof(TfeSentence) == 3240, "the grammar layer reads 3240 bytes");
static_assert(offsetof(TfeSentence, nTextPos) == 2);
static_assert(offsetof(TfeSentence, nTextLen) == 4);
static_assert(offsetof(TfeSentence, abSrcText) == 6);
static_assert(offsetof(TfeSentence, nSrcTextLen) == 534);
static_assert(offsetof(TfeSentence, nSrcTextFlags) == 536);
static_assert(offsetof(TfeSentence, abNormText) == 538);
static_assert(offsetof(TfeSentence, nNormTextLen) == 802);
static_assert(offsetof(TfeSentence, nNormTextChars) == 804);
static_assert(offsetof(TfeSentence, nWordCount) == 806);
static_assert(offsetof(TfeSentence, anWordFirstUnit) == 808);
static_assert(offsetof(TfeSentence, anWordUnitCount) == 1064);
static_assert(offsetof(TfeSentence, nUnitCount) == 1320);
static_assert(offsetof(TfeSentence, anUnitTextPos) == 1322);
static_assert(offsetof(TfeSentence, anUnitTextLen) == 1578);
static_assert(offsetof(TfeSentence, anUnitInfo) == 1834);
static_assert(offsetof(TfeSentence, anUnitPhoneStart) == 2090);
static_assert(offsetof(TfeSentence, anUnitPhoneCount) == 2346);
static_assert(offsetof(TfeSentence, nPhoneCount) == 2602);
static_assert(offsetof(TfeSentence, anPhone) == 2604);

// Before the run: the list holds one boundary.
void TfeSeedPhones(TfeSentence* record);
// After the run: the list ends with exactly one kept boundary (a last 0xFE
// stays, a last 0xFF goes, after a phone a 0xFE is appended while there is
// room), then the boundaries are mapped by the phone-set flag.
void TfeFinishPhones(TfeSentence* record, uint8_t phoneSetFlag);

}  // namespace Corvane::TextFrontEnd
