// The text front-end instance: created inside a caller's block over the
// dictionary package, it hands out sentence records one piece of input at
// a time. Create once, then for each text TfeStart and TfeNext until it
// returns 0x80, and destroy at the end. Every record of the front-end lives
// in the block's arena; every result is a 16-bit code of TfeCodes.h.
//
// The readers, the router and the processing modules stand behind the
// interfaces of TfeModules.h; this layer drives only the text-analysis
// module, which drives the rest.
#pragma once
#include <cstdint>

#include "api/EngineBlocks.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatArena.h"
#include "evaluation/core/YatGuid.h"
#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeModules.h"
#include "textfrontend/TfeSentence.h"

namespace Corvane::TextFrontEnd {

struct TfeRouter;

// The block that the evaluation engine gives the front-end.
constexpr uint32_t kTfeBlockBytes = 60000;
constexpr uint32_t kTfeReaderCount = 7;
// The input code pages of the seven reader slots, in creation order.
inline constexpr uint16_t kTfeReaderCodePages[kTfeReaderCount] = {936, 950, 437, 23456, 65001, 1200, 1201};

// Env words 1-3 at create; the front-end gives them no meaning of its own.
inline constexpr uint32_t kTfeEnvWords[3] = {0, 0x800400, 0x800400};
// Env byte 28 (in the env's 32-bit layout) is the phone-set flag that
// TfeNext uses; it is ResEnv::ownerBytes[4] here.
constexpr uint32_t kTfeEnvPhoneSetFlagByte = 4;

constexpr uint32_t kTfeMaxBig5Bytes = 254;

struct TfeReaderSlot {
  uint16_t codePage;
  void* reader;
};

struct TfeStartParam {
  // 0 = 936, 1 = 65001, 2 = 1200, 3 = 1201, 4 = 950.
  uint16_t codePageSelector;
  // 1: the English phone set with boundaries 0/1 and no conversion of the
  // normalised text; 0: boundaries 100/101, text converted to the input
  // encoding.
  uint8_t phoneSetFlag;
  uint8_t reserved;
  const uint8_t* text;
  uint16_t textBytes;
};

struct TfeInstance {
  ResEnv* pEnv;
  Evaluation::YatGuid marker;
  void* pBlock;
  uint32_t nBlockSize;
  TfeListener* pListeners;
  const void* pModuleOps;
  void* pLexicon;
  Evaluation::ResPackageSet* pPackages;
  void* pCharClasses;
  TfeReaderSlot aReaders[kTfeReaderCount];
  TfeReaderSwitch readerSwitch;
  // The modules. The four processing modules are made before the router,
  // which takes those that are not null, in this order, as its module list;
  // the text analysis is the seam through which the run goes.
  void* pMarkup;
  void* pPunctuation;
  void* pWordAnalysis;
  void* pPronunciation;
  TfeRouter* pRouter;
  TfeTextAnalysis textAnalysis;
  Evaluation::ResCache* pCaches;
  uint32_t nCaches;
  uint32_t nLangMask;
  // 0xFFFFFFFF while a run is in progress, and for good after a failed one.
  uint32_t nBusy;
  uint16_t nResult;
  TfeSentence* pRecord;
  uint16_t nRunFlags;
  // 0 until TfeSetInputCodePage id 8194 sets it.
  uint16_t nDefaultCodePage;
  uint32_t nInputPos;
  uint32_t nInputEnd;
  // The text source (parameters 513 and 514) and its read offset.
  const uint8_t* pText;
  uint32_t nTextBytes;
  uint32_t nTextReadOffset;
  uint8_t allowedUserModes;
  uint8_t defaultUserMode;
  uint8_t runIsChinese;
  uint8_t big5Count;
  uint8_t big5Bytes[kTfeMaxBig5Bytes];
  uint8_t sentenceWeight;
  uint8_t openDoubleQuote;
  uint8_t openSingleQuote;
  // The byte that create reports with "TTS 控制用户模式".
  uint8_t userModeEventByte;
  // Kept until destroy.
  Evaluation::ResStream* pSpecialSection;
  // Listener records pushed after the router was made (the router's own
  // goes with the router); destroy unlinks them and gives them back before
  // it releases the router.
  uint32_t nModuleListeners;
};

// Creates the instance in `block` (kTfeBlockBytes) over `resource`. On
// failure `*out` stays null and the block needs no cleanup.
uint16_t TfeCreate(TfeInstance** out, void* block, const SoundUtility::OrvuResource* resource);
uint16_t TfeDestroy(TfeInstance* instance);
uint16_t TfeStart(TfeInstance* instance, const TfeStartParam* param);
// Fills `record` (which the caller owns) with the next piece of input and
// returns the run flags; 0x80 at the end of the text, 0x20 when the run
// failed.
uint16_t TfeNext(TfeInstance* instance, TfeSentence* record);
uint16_t TfeRun(TfeInstance* instance);

// The setters of TfeParams.cpp. Parameter 513 takes a pointer, so values
// are pointer-sized; every other id compares them as unsigned numbers and
// sends its value on 32 bits.
uint16_t TfeSetParam(TfeInstance* instance, uint32_t id, uintptr_t value);
uint16_t TfeSetInputCodePage(TfeInstance* instance, uint32_t id, uint32_t value);

// Whether `instance` is one (not null, marker in place).
bool TfeIsInstance(const TfeInstance* instance);

}  // namespace Corvane::TextFrontEnd
