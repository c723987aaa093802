// The text-analysis module: the front-end's driver. Each run of the
// instance it cuts one sentence out of the input: it pulls runs from the
// reader switch into a window of at most 60 runs and 384 bytes of internal
// text, repairs runs the readers split apart (word-internal apostrophes
// and hyphens, decimal points, pinyin with tone digits or tone marks),
// hands the runs one step at a time to the router, copies the text it used
// into the current record and keeps the instance's input position.
//
// While the working language is English the English normalisation chooses
// each step; until the Chinese rule engine exists a Chinese step is one run
// of Chinese text (kind 3), which is what the one-node rule tree of the
// dictionary kit does.
#pragma once
#include <cstdint>

#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatGuid.h"
#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeMarkup.h"
#include "textfrontend/TfeModules.h"

namespace Corvane::TextFrontEnd {

struct TfeInstance;
struct TfeRouter;

// The rule sections, one per user mode 0-2.
inline constexpr Evaluation::YatGuid kTfeRuleSections[3] = {
    {0x81221AFA, 0xA316, 0x40F4, {0x82, 0x6C, 0xF2, 0xAE, 0xC8, 0x7F, 0xE8, 0x00}},  // {81221AFA-A316-40F4-826C-F2AEC87FE800}
    {0x532E318C, 0x3D73, 0x4C63, {0x9D, 0x32, 0x48, 0x32, 0xAE, 0x49, 0xC9, 0x3E}},  // {532E318C-3D73-4C63-9D32-4832AE49C93E}
    {0xDA10AA1A, 0xD3BA, 0x4791, {0xA5, 0x1D, 0xC8, 0x83, 0xED, 0x12, 0xB1, 0x60}},  // {DA10AA1A-D3BA-4791-A51D-C883ED12B160}
};
// Bytes of a rule section's header before its rule-set count.
constexpr uint32_t kTfeRuleHeaderBytes = 4;
// A step is taken while more runs than this are held (before the end of
// the text), so that at least 20 runs stay as look-ahead.
constexpr uint32_t kTfeLookAheadRuns = 19;
// Compaction thresholds: text past 128 used bytes, entries past head 15.
constexpr uint32_t kTfeCompactBytes = 128;
constexpr uint32_t kTfeCompactRuns = 15;
// A Chinese fill heavier than this is not analysed (run flags 0x21).
constexpr uint32_t kTfeMaxChineseWeight = 64;
constexpr uint16_t kTfeRunFlagsTooHeavy = 0x21;

struct TfeTextAnalysisModule {
  TfeInstance* instance;
  TfeRouter* router;
  TfeListener** chain;
  // Last value of "TTS 状态".
  int32_t state;
  // Bit 31 - i set when the dictionary holds language section i (0-24),
  // bit 0 for section 25; a copy of the instance's.
  uint32_t languageMask;
  // The vectors last sent with "语种" and "内部使用语种" (3 bytes; byte 0:
  // 0 Chinese, 1 English, 0xFF chosen run by run).
  const uint8_t* language;
  const uint8_t* internalLanguage;
  uint8_t numberStrategy;
  uint8_t zeroReading;
  uint32_t textRange;
  // 1: markup tags are recognised.
  uint8_t markup;
  // Nonzero: pinyin input is recognised.
  uint8_t pinyinInput;
  Evaluation::ResPackageSet* packages;
  // 0-2: the mode whose rule section the rule stream reads.
  uint8_t userMode;
  Evaluation::ResStream* rules;
  uint8_t ruleSetCount;
  // Runs the current step uses.
  uint8_t step;
  // Nonzero once the reader has returned an empty run.
  uint32_t endOfText;
  // Bytes of the window already handed on, and bytes still held.
  uint16_t used;
  uint16_t held;
  uint8_t text[kTfeWindowBytes];
  // The first run not yet handed on, and the runs held from it.
  uint8_t head;
  uint8_t count;
  uint8_t runClass[kTfeWindowRuns];
  uint16_t start[kTfeWindowRuns];
  uint16_t length[kTfeWindowRuns];
  // The run's input span [sourceStart, sourceEnd), in input bytes.
  uint32_t sourceStart[kTfeWindowRuns];
  uint32_t sourceEnd[kTfeWindowRuns];
  uint8_t runLanguage[kTfeWindowRuns];
  // The head when the sentence began (lowered with compaction).
  uint8_t sentenceHead;
  // Weight of the runs read by the last fill. Kept wide and saturating: a
  // window of 384 bytes would wrap a byte, and a tag whose runs an earlier
  // fill counted is taken off without going below 0.
  uint32_t weight;
  // Weight of the last recognised tag.
  uint32_t tagWeight;
};

// Makes the module on the arena top and opens the rule section of the
// instance's default user mode (3 is 0); the instance links the seam's
// listener right after. Null, with env->status 0, when the arena is full, the
// mode's rule section is missing or its header cannot be read; whatever was
// taken is given back then.
TfeTextAnalysisModule* TfeTextAnalysisCreate(TfeInstance* instance);
// Gives back the rule stream and the module (the newest allocations at
// the arena top once the instance has unlinked and given back the
// listener record that it pushed for the seam).
void TfeTextAnalysisRelease(TfeTextAnalysisModule* module);
// One sentence into instance->pRecord (TfeRun's text-analysis step).
void TfeTextAnalysisRun(TfeInstance* instance, void* context);
// The seam that the instance drives: run, listener and release over
// `module`.
TfeTextAnalysis TfeTextAnalysisSeam(TfeTextAnalysisModule* module);

// Fills the window from the reader switch (exposed for the tests of the
// window). Sets module->weight to the weight of the runs it read.
void TfeFillWindow(TfeTextAnalysisModule* module);
// Moves the head on by `n` runs and compacts the window past the
// thresholds.
void TfeConsumeRuns(TfeTextAnalysisModule* module, uint32_t n);
// Takes a recognised tag's weight off the fill's weight, never below 0.
void TfeTakeOffTagWeight(TfeTextAnalysisModule* module, uint32_t tagWeight);

// The listener of the eight keys and of "TTS 控制用户模式".
void TfeTextAnalysisListener(ResEnv* env, void* context, const char* key, TfeEventValue value);

}  // namespace Corvane::TextFrontEnd
