// The records that every module of the evaluation engine shares: the instance
// behind an ORVU handle with its states, the parameter block, and the score
// and unit-index records of the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "evaluation/core/YatCore.h"

namespace Corvane::Evaluation {

struct YatSesState;
struct YatModeSlots;

// Every API call checks it.
constexpr uint32_t kOrvuMagic = 0x20110214u;

// nState.
enum OrvuState : uint16_t {
  kOrvuStateCreated = 0,
  kOrvuStateStarted = 1,
  kOrvuStateRunning = 2,
  kOrvuStateResultReady = 3,
  kOrvuStateDestroyed = 4,
};

// The follow-sentence switch's off value (parameter word 11).
constexpr uint32_t FOLLOWSENTENCE_OFF = 0;

// The parameters that the API sets and the sessions read; 14 words in this
// order. Defaults are set by YatParamDefaults.
struct OrvuParamBlock {
  // Word 0, kept for the modes; default 3.
  uint32_t modeWord0;
  // Word 1: no speech within it ends the utterance (status 24); default
  // 4000 ms.
  uint32_t responseTimeoutMs;
  // Word 2: longest speech; 0 or more than 30 become 30 at a mode start.
  uint32_t maxSpeechSeconds;
  // Word 3: 0 turns the front-end's endpoint detection on, anything else
  // off.
  uint32_t vadSwitch;
  // Word 4: silence wait; 0xFFFFFFFF (-1) becomes 1000 at a mode start.
  uint32_t silenceWaitMs;
  uint32_t reserved5;
  uint32_t reserved6;
  // Word 7: input sample rate; default 16000.
  uint32_t sampleRateHz;
  // Word 8: input rate of the template audio (follow-sentence); 16000.
  uint32_t templateSampleRateHz;
  // Word 9: copied into the grammar block; default -1.
  uint32_t grammarOption;
  // Word 10, kept for the modes; default -1.
  uint32_t modeWord10;
  // Word 11: FOLLOWSENTENCE_OFF by default.
  uint32_t followSentence;
  // Word 12: audio discarded at the start; default 0.
  uint32_t discardMs;
  // Word 13: decoder option; default 0.
  uint32_t decoderOption;
};
static_assert(sizeof(OrvuParamBlock) == 14 * 4, "14 parameter words");

void YatParamDefaults(OrvuParamBlock* params);

// The seven scores of a result, in this order.
struct OrvuScore {
  uint16_t nOralScore;
  uint16_t nCorrectScore;
  uint16_t nFluencyScore;
  uint16_t nRateScore;
  uint16_t nRhythmDtwScore;
  uint16_t nPitchDtwScore;
  uint16_t nRateDtwScore;
};
static_assert(sizeof(OrvuScore) == 14, "seven u16 scores");

// The unit whose result is asked for; kOrvuWholeUnit in a place means the
// whole item.
struct OrvuUnitIndex {
  uint16_t chapter;
  uint16_t sentence;
  uint16_t word;
  uint16_t phone;
};
constexpr uint16_t kOrvuWholeUnit = 0xFFFF;

// Storage of the modules that the engine builds into the
// instance (the grammar layer, the audio front-end, the decoder area and the
// session). Their records hold native pointers, so each gets twice the
// bytes of its 32-bit layout; every module asserts that its record fits and
// links the instance in its first word. Aligned for any record.
constexpr uint32_t kYatGrammarAreaBytes = 2 * 84;
constexpr uint32_t kYatFrontEndAreaBytes = 2 * 3824;
constexpr uint32_t kYatDecoderAreaBytes = 2 * 32;
constexpr uint32_t kYatSessionAreaBytes = 2 * 328;

struct OrvuInstance {
  YatCore core;
  uint32_t nMagic;
  // The evaluation mode 0-7; 0 after create.
  uint32_t nMode;
  OrvuParamBlock params;
  // The acoustic-model record among the two copies below.
  OrvuResource* acousticModel;
  OrvuResource acousticResource;
  OrvuResource dictionaryResource;
  alignas(std::max_align_t) uint8_t grammarArea[kYatGrammarAreaBytes];
  alignas(std::max_align_t) uint8_t frontEndArea[kYatFrontEndAreaBytes];
  alignas(std::max_align_t) uint8_t decoderArea[kYatDecoderAreaBytes];
  alignas(std::max_align_t) uint8_t sessionArea[kYatSessionAreaBytes];
  // Written back at destroy; the sessions update it.
  YatSesState* adaptedState;
  // Loaded or default; every new session starts from it.
  YatSesState* startState;
  // The front-end section of the acoustic model, kept between a start and
  // the next grammar begin, and its size.
  uint8_t* frontEndSection;
  uint32_t frontEndSectionBytes;
  // The u16 at byte 12 of the front-end section as read at create.
  uint16_t nModelFlag;
  uint16_t nState;
  // The mode table the sessions are built from (kYatModeCount entries);
  // create sets the built-in one, null also means the built-in one.
  const YatModeSlots* modeTable;
};

static_assert(std::is_standard_layout_v<OrvuInstance>, "the handle points at the core");
static_assert(offsetof(OrvuInstance, core) == 0, "the handle points at the core");

// The core of an instance and the instance of a core (the handle is the
// address of both).
inline YatCore* YatCoreOf(OrvuInstance* instance) { return &instance->core; }
inline OrvuInstance* YatInstanceOf(YatCore* core) { return reinterpret_cast<OrvuInstance*>(core); }

// What YatCoreDestroy hands to the teardown notice: the core and the
// instance words that follow it up to the sixth parameter word.
struct YatCoreSnapshot {
  YatCore core;
  uint32_t nMagic;
  uint32_t nMode;
  uint32_t paramWords[6];
};

}  // namespace Corvane::Evaluation
