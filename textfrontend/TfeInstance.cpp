#include "textfrontend/TfeInstance.h"

#include <cstring>
#include <initializer_list>

#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeMarkupModule.h"
#include "textfrontend/TfePunctuationModule.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/TfeSectionGuids.h"
#include "textfrontend/TfeTextAnalysis.h"
#include "textfrontend/english/TfePronunciationModule.h"

namespace Corvane::TextFrontEnd {

using Evaluation::ResCache;
using Evaluation::ResPackageSet;
using Evaluation::ResStream;
using Evaluation::YatArena;

namespace {

constexpr uint32_t kBusy = 0xFFFFFFFFu;
constexpr uint32_t kOn = 0xFFFFFFFFu;
// The first two bytes of the version-4 tag "IsResV4".
constexpr uint8_t kVersionTag[2] = {'I', 's'};
constexpr uint32_t kLanguageParamId = 256;
constexpr uint32_t kDefaultLanguage = 2;
constexpr uint16_t kCreateCodePage = 936;

bool SameGuid(const Evaluation::YatGuid& a, const Evaluation::YatGuid& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// Nothing in the front-end reads what the instance's own listener would
// keep, so it keeps nothing; it stays the last one to hear, as a record of
// the chain's order.
void InstanceListener(ResEnv*, void*, const char*, TfeEventValue) {}

bool StatusGood(const TfeInstance* instance) { return instance->pEnv->status != 0; }

// The first two bytes of the package must be "Is".
uint16_t CheckResVersion(ResEnv* env, ResCache* cache) {
  uint8_t head[4] = {};
  if (!Evaluation::ResRead(env, cache, 0, head, sizeof(head))) {
    return kTfeFailed;
  }
  return head[0] == kVersionTag[0] && head[1] == kVersionTag[1] ? kTfeOk : kTfeNotVersion4;
}

// Looks for the 26 language sections in every package: the first one found
// goes out as "TTS 发音人", each found one sets its bit.
uint16_t FindLanguageSections(TfeInstance* instance) {
  ResEnv* env = instance->pEnv;
  bool speakerSent = false;
  for (uint32_t i = 0; i < kTfeLanguageSectionCount; ++i) {
    ResPackageSet* found = Evaluation::ResIndexSections(instance->pPackages, env, kTfeLanguageSections[i]);
    if (found == nullptr) {
      // A failed directory read leaves the status at 0; a missing section
      // does not.
      if (!StatusGood(instance)) {
        return kTfeFailed;
      }
      continue;
    }
    Evaluation::ResCloseStream(env, found);
    if (!speakerSent) {
      speakerSent = true;
      TfeNotify(env, &instance->pListeners, kTfeKeySpeaker, TfePointer(&kTfeLanguageSections[i]));
      if (!StatusGood(instance)) {
        return kTfeFailed;
      }
    }
    instance->nLangMask |= i < kTfeLanguageSectionCount - 1 ? (1u << (31 - i)) : 1u;
  }
  return kTfeOk;
}

uint16_t CheckMainSection(TfeInstance* instance) {
  ResEnv* env = instance->pEnv;
  ResStream* main = Evaluation::ResFindSection(instance->pPackages, env, kTfeMainSection);
  if (main == nullptr) {
    return kTfeDictionaryUnusable;
  }
  uint8_t head[kTfeMainSectionMarkOffset + 1] = {};
  const bool read = Evaluation::ResReadBytes(env, main, head, sizeof(head));
  Evaluation::ResFreeStream(env, main);
  // A section too short to hold the mark is of the wrong kind, not a failed
  // read of the front-end.
  env->status = 1;
  return read && head[kTfeMainSectionMarkOffset] == kTfeMainSectionMark ? kTfeOk : kTfeDictionaryUnusable;
}

uint16_t SendInitialEvents(TfeInstance* instance) {
  ResEnv* env = instance->pEnv;
  TfeListener** chain = &instance->pListeners;
  const struct {
    const char* key;
    TfeEventValue value;
  } events[] = {
      {kTfeKeyLanguage, TfePointer(kTfeLanguageVectors[0])},
      {kTfeKeyInternalLanguage, TfePointer(kTfeLanguageVectors[1])},
      {kTfeKeyStyle, TfeNumber(1)},
      {kTfeKeyOutputSpeech, TfeNumber(kOn)},
      {kTfeKeyUserMode, TfeNumber(instance->userModeEventByte)},
      {kTfeKeyMarkup, TfeNumber(1)},
      {kTfeKeyState, TfeNumber(1)},
  };
  for (const auto& event : events) {
    TfeNotify(env, chain, event.key, event.value);
    if (!StatusGood(instance)) {
      return kTfeFailed;
    }
  }
  return kTfeOk;
}

}  // namespace

bool TfeIsInstance(const TfeInstance* instance) {
  return instance != nullptr && SameGuid(instance->marker, kTfeInstanceMarker);
}

uint16_t TfeCreateWith(TfeInstance** out, void* block, const SoundUtility::OrvuResource* resource,
                       const TfeCreateSeams* seams) {
  // The out pointer is cleared before any check, so that every failure
  // leaves it null.
  if (out != nullptr) {
    *out = nullptr;
  }
  if (out == nullptr || block == nullptr || resource == nullptr) {
    return kTfeBadArgument;
  }
  if (!Evaluation::ResIsValid(resource)) {
    return kTfeBadArgument;
  }
  ResEnv* env = Evaluation::YatArenaInit(block, kTfeBlockBytes);
  if (env == nullptr) {
    return kTfeFailed;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    env->ownerWords[i] = kTfeEnvWords[i];
  }
  YatArena* arena = env->arena;

  auto* instance =
      static_cast<TfeInstance*>(Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfeInstance)), arena));
  if (instance == nullptr) {
    return kTfeFailed;
  }
  std::memset(static_cast<void*>(instance), 0, sizeof(TfeInstance));
  instance->pEnv = env;
  instance->marker = kTfeInstanceMarker;
  instance->pBlock = block;
  instance->nBlockSize = kTfeBlockBytes;
  env->ownerInstance = instance;

  auto* cache = static_cast<ResCache*>(Evaluation::YatArenaAlloc(static_cast<uint32_t>(sizeof(ResCache)), arena));
  if (cache == nullptr) {
    return kTfeFailed;
  }
  instance->pCaches = cache;
  instance->nCaches = 1;
  Evaluation::ResCacheInit(cache, resource, 0);
  if (cache->packageLength == 0) {
    return kTfeDictionaryUnusable;
  }

  TfeAddListener(env, &instance->pListeners, InstanceListener, instance);
  instance->userModeEventByte = 0;
  if (!StatusGood(instance)) {
    return kTfeFailed;
  }

  instance->pPackages = Evaluation::ResOpenStream(env, cache);
  if (instance->pPackages == nullptr) {
    return kTfeFailed;
  }
  if (const uint16_t code = CheckResVersion(env, cache); code != kTfeOk) {
    return code;
  }

  // The class context, the seven readers and the reader switch.
  if (!TfeReadersCreate(instance)) {
    return kTfeFailed;
  }
  // The markup module, the first of the processing modules.
  instance->pMarkup = TfeMarkupModuleCreate(env, &instance->pListeners, &instance->defaultUserMode);
  if (instance->pMarkup == nullptr) {
    return kTfeFailed;
  }
  // The punctuation module, after the markup module and before the word
  // analysis (destroy gives them back in the reverse order).
  instance->pPunctuation = TfePunctuationModuleCreate(env, &instance->pListeners);
  if (instance->pPunctuation == nullptr) {
    return kTfeFailed;
  }
  // The pronunciation module (the English path) after the word analysis,
  // the last module before the router.
  instance->pPronunciation =
      TfePronunciationModuleCreate(env, instance->pPackages, instance->pLexicon, &instance->pListeners);
  if (instance->pPronunciation == nullptr) {
    return kTfeFailed;
  }
  // The router over the processing modules in the order markup,
  // punctuation, word analysis, pronunciation. Each module is made before
  // the router and goes back after it; one not made (null) is left out, and
  // over an empty list the router opens no session and drops every run.
  TfeProcessingModule* modules[kTfeRouterMaxSessions] = {};
  uint8_t moduleCount = 0;
  for (void* module : {instance->pMarkup, instance->pPunctuation, instance->pWordAnalysis, instance->pPronunciation}) {
    if (module != nullptr) {
      modules[moduleCount++] = static_cast<TfeProcessingModule*>(module);
    }
  }
  const bool givenModules = seams != nullptr && seams->moduleCount != 0;
  instance->pRouter = TfeRouterCreate(env, givenModules ? seams->modules : modules,
                                      givenModules ? seams->moduleCount : moduleCount, &instance->pListeners);
  if (instance->pRouter == nullptr) {
    return kTfeFailed;
  }
  // The text analysis comes last, over the reader switch and the router; a
  // test's driver takes its place. A missing rule section of the default
  // user mode fails the creation.
  if (seams != nullptr && seams->textAnalysis.run != nullptr) {
    instance->textAnalysis = seams->textAnalysis;
  } else {
    TfeTextAnalysisModule* analysis = TfeTextAnalysisCreate(instance);
    if (analysis == nullptr) {
      return kTfeFailed;
    }
    instance->textAnalysis = TfeTextAnalysisSeam(analysis);
  }
  if (instance->textAnalysis.listener != nullptr) {
    TfeAddListener(env, &instance->pListeners, instance->textAnalysis.listener, instance->textAnalysis.context);
    ++instance->nModuleListeners;
  }
  if (!StatusGood(instance)) {
    return kTfeFailed;
  }

  if (const uint16_t code = SendInitialEvents(instance); code != kTfeOk) {
    return code;
  }
  if (const uint16_t code = FindLanguageSections(instance); code != kTfeOk) {
    return code;
  }
  if (const uint16_t code = CheckMainSection(instance); code != kTfeOk) {
    return code;
  }

  // The markup and text-analysis modules take nLangMask from the instance
  // once they exist.
  TfeReaderSwitchSetCodePage(&instance->readerSwitch, kCreateCodePage);
  instance->pSpecialSection = Evaluation::ResFindSection(instance->pPackages, env, kTfeSpecialSection);
  if (instance->pSpecialSection == nullptr && !StatusGood(instance)) {
    return kTfeFailed;
  }

  instance->nResult = TfeSetParam(instance, kLanguageParamId, kDefaultLanguage);
  if (instance->nResult != kTfeOk) {
    return instance->nResult;
  }
  *out = instance;
  return kTfeOk;
}

uint16_t TfeCreate(TfeInstance** out, void* block, const SoundUtility::OrvuResource* resource) {
  return TfeCreateWith(out, block, resource, nullptr);
}

uint16_t TfeDestroy(TfeInstance* instance) {
  if (!TfeIsInstance(instance)) {
    return kTfeNotInstance;
  }
  if (instance->nBusy != 0) {
    return kTfeBusy;
  }
  ResEnv* env = instance->pEnv;
  YatArena* arena = env->arena;
  // Everything goes back newest first at its end of the arena.
  if (instance->pSpecialSection != nullptr) {
    Evaluation::ResFreeStream(env, instance->pSpecialSection);
  }
  // The module listeners are the newest records of the chain; they leave it
  // before the router unlinks its own.
  for (uint32_t i = 0; i < instance->nModuleListeners; ++i) {
    instance->pListeners = instance->pListeners->next;
    Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeListener)), arena);
  }
  instance->nModuleListeners = 0;
  if (instance->textAnalysis.release != nullptr) {
    instance->textAnalysis.release(instance, instance->textAnalysis.context);
  }
  TfeRouterRelease(env, instance->pRouter);
  instance->pRouter = nullptr;
  if (instance->pPronunciation != nullptr) {
    TfePronunciationModuleRelease(env, static_cast<TfePronunciationModule*>(instance->pPronunciation));
    instance->pPronunciation = nullptr;
  }
  if (instance->pPunctuation != nullptr) {
    TfePunctuationModuleRelease(env, static_cast<TfePunctuationModule*>(instance->pPunctuation));
    instance->pPunctuation = nullptr;
  }
  if (instance->pMarkup != nullptr) {
    auto* markup = static_cast<TfeProcessingModule*>(instance->pMarkup);
    markup->ops->release(env, markup);
    instance->pMarkup = nullptr;
  }
  TfeReadersRelease(instance);
  Evaluation::ResCloseStream(env, instance->pPackages);
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeListener)), arena);
  Evaluation::YatArenaRelease(static_cast<uint32_t>(sizeof(ResCache)), arena);
  instance->marker = Evaluation::YatGuid{};
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeInstance)), arena);
  return kTfeOk;
}

uint16_t TfeStart(TfeInstance* instance, const TfeStartParam* param) {
  if (!TfeIsInstance(instance)) {
    return kTfeNotInstance;
  }
  if (param == nullptr) {
    return kTfeNotRun;
  }
  if (TfeSetInputCodePage(instance, 8193, param->codePageSelector) != kTfeOk ||
      TfeSetParam(instance, 513, reinterpret_cast<uintptr_t>(param->text)) != kTfeOk ||
      TfeSetParam(instance, 514, param->textBytes) != kTfeOk) {
    return kTfeNotRun;
  }
  instance->nInputPos = 0;
  instance->nInputEnd = param->textBytes;
  TfeReaderSwitchReset(instance);
  // The quote toggles hold across the records of one text only: a quote
  // left open by the last text must not close in the next one, or the same
  // text would read differently on every other start.
  instance->openDoubleQuote = 0;
  instance->openSingleQuote = 0;
  instance->pEnv->ownerBytes[kTfeEnvPhoneSetFlagByte] = param->phoneSetFlag;
  return kTfeOk;
}

uint16_t TfeRun(TfeInstance* instance) {
  if (!TfeIsInstance(instance)) {
    return kTfeNotInstance;
  }
  if (instance->nBusy != 0) {
    return kTfeBusy;
  }
  instance->nBusy = kBusy;
  const uint32_t position = TfeReaderSwitchGetPos(instance);
  instance->nResult = kTfeOk;
  ResEnv* env = instance->pEnv;
  TfeNotify(env, &instance->pListeners, kTfeKeyState, TfeNumber(position == 0 ? 1 : 3));
  if (env->status != 0) {
    instance->textAnalysis.run(instance, instance->textAnalysis.context);
  }
  if (env->status != 0) {
    instance->nBusy = 0;
    return instance->nResult;
  }
  return kTfeFailed;
}

uint16_t TfeNext(TfeInstance* instance, TfeSentence* record) {
  if (!TfeIsInstance(instance)) {
    return kTfeNotInstance;
  }
  if (record == nullptr) {
    return kTfeNotRun;
  }
  if (instance->nInputPos >= instance->nInputEnd) {
    return kTfeEndOfText;
  }
  std::memset(static_cast<void*>(record), 0, sizeof(TfeSentence));
  instance->nRunFlags = 0;
  TfeSeedPhones(record);
  instance->pRecord = record;
  const uint32_t oldPos = instance->nInputPos;
  const uint16_t result = TfeRun(instance);
  instance->pRecord = nullptr;
  if (result != kTfeOk) {
    return kTfeNotRun;
  }
  record->nTextPos = static_cast<uint16_t>(oldPos);
  record->nTextLen = static_cast<uint16_t>(instance->nInputPos - oldPos);
  if ((instance->nRunFlags & 0xFFu) == 0) {
    // While no default code page is set the setter refuses 0 with 0x8007,
    // and the code page chosen in the text stays.
    TfeSetParam(instance, 257, instance->nDefaultCodePage);
    const uint8_t phoneSetFlag = instance->pEnv->ownerBytes[kTfeEnvPhoneSetFlagByte];
    if (phoneSetFlag == 0) {
      TfeReaderSwitchToInputText(&instance->readerSwitch, record->abNormText, &record->nNormTextLen,
                                 kTfeNormTextBytes);
    }
    TfeFinishPhones(record, phoneSetFlag);
  }
  return instance->nRunFlags;
}

}  // namespace Corvane::TextFrontEnd
