#include "textfrontend/english/TfeEnglishNormalise.h"

#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeSentence.h"
#include "textfrontend/TfeTextAnalysis.h"
#include "textfrontend/english/TfeEnglishHandlers.h"

namespace Corvane::TextFrontEnd {

namespace {

using Handler = bool (*)(TfeEnWindow*);

// The order in which the handlers are tried: the first that recognises its
// form takes the step.
constexpr Handler kHandlers[11] = {
    TfeEnglishSpecialWords, TfeMoney,          TfeDecades, TfeOrdinals,   TfeDates,         TfeTimes,
    TfeAbbreviationWords,   TfeMinusAndRanges, TfeUnits,   TfeWebAddress, TfeYearAfterWord,
};

// Text ranges that choose the number strategy themselves.
constexpr uint32_t kRangeDigits = 0x10001;
constexpr uint32_t kRangeNumber = 0x10002;
// Strategy 0 reads a digit run of this many digits or more digit by digit.
constexpr uint32_t kDigitByDigitFrom = 6;

// The head run by its class; the step is 1.
void DefaultStep(TfeEnWindow* w, const TfeTextAnalysisModule* m) {
  switch (TfeEnClass(w, 0)) {
    case kTfeClassSymbol:
      TfeEnPutRun(w, TfeRunKind::kSymbol, 0);
      break;
    case kTfeClassDigit: {
      uint32_t strategy = m->numberStrategy;
      if (m->textRange == kRangeDigits) {
        strategy = 1;
      } else if (m->textRange == kRangeNumber) {
        strategy = 2;
      }
      const bool asNumber = strategy == 2 || (strategy == 0 && TfeEnLength(w, 0) < kDigitByDigitFrom);
      TfeEnPutRun(w, asNumber ? TfeRunKind::kNumber : TfeRunKind::kDigits, 0);
      break;
    }
    case kTfeClassNumber:
      TfeEnPutRun(w, TfeRunKind::kNumber, 0);
      break;
    case kTfeClassLatin:
      TfeEnPutRun(w, TfeRunKind::kLatinWord, 0);
      break;
    case kTfeClassHanzi:
      TfeEnPutRun(w, TfeRunKind::kChinese, 0);
      break;
    default:
      break;
  }
}

}  // namespace

void TfeNormaliseEnglish(ResEnv* env, TfeTextAnalysisModule* m) {
  m->step = 1;
  if (m->count == 0) {
    return;
  }
  TfeEnWindow w{env, m->router, m->text, m->runClass, m->start, m->length, m->head, m->count, m->zeroReading, 0, 0};
  for (const Handler handler : kHandlers) {
    w.step = 0;
    w.putComma = 0;
    if (!handler(&w)) {
      continue;
    }
    // A handler covers at least the head run and never more than is held.
    uint32_t step = w.step == 0 ? 1u : w.step;
    step = step > m->count ? m->count : step;
    m->step = static_cast<uint8_t>(step);
    if (env->status == 0) {
      return;
    }
    TfeNotify(env, m->chain, kTfeKeyState, TfeNumber(1));
    TfeSentence* record = m->instance != nullptr ? m->instance->pRecord : nullptr;
    if (w.putComma != 0 && record != nullptr) {
      record->bContinued = 0;
    }
    return;
  }
  DefaultStep(&w, m);
}

}  // namespace Corvane::TextFrontEnd
