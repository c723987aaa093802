/*
 * A text analysis that uses up the whole input in one run without touching the record or the run
 * flags, with a state event before and after.
 */
#include "textfrontend/TfeModules.h"

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"

namespace Corvane::TextFrontEnd {

namespace {

void StandInRun(TfeInstance* instance, void*) {
  ResEnv* env = instance->pEnv;
  // State 1 goes out at reader position 0, state 3 at any other.
  TfeNotify(env, &instance->pListeners, kTfeKeyState, TfeNumber(TfeReaderSwitchGetPos(instance) == 0 ? 1 : 3));
  if (env->status == 0) {
    return;
  }
  instance->nTextReadOffset = instance->nTextBytes;
  instance->nInputPos = instance->nInputEnd;
  TfeNotify(env, &instance->pListeners, kTfeKeyState, TfeNumber(0));
}

void StandInListener(ResEnv*, void*, const char*, TfeEventValue) {}

}  // namespace

TfeTextAnalysis TfeStandInTextAnalysis() { return TfeTextAnalysis{nullptr, StandInRun, StandInListener}; }

}  // namespace Corvane::TextFrontEnd
