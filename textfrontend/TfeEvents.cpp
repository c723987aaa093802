/*
 * Keeps a linked chain of listener records carved from the arena top and sends events along it,
 * newest record first.
 */
#include "textfrontend/TfeEvents.h"

namespace Corvane::TextFrontEnd {

void TfeAddListener(ResEnv* env, TfeListener** chain, TfeListenerFn function, void* context) {
  auto* record = static_cast<TfeListener*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfeListener)), env->arena));
  if (record == nullptr) {
    env->status = 0;
    return;
  }
  record->function = function;
  record->context = context;
  record->next = *chain;
  *chain = record;
}

void TfeNotify(ResEnv* env, TfeListener* const* chain, const char* key, TfeEventValue value) {
  // The next link is read after the call, so a listener must not give back its own record while it
  // runs.
  for (TfeListener* record = *chain; record != nullptr; record = record->next) {
    record->function(env, record->context, key, value);
    if (env->status == 0) {
      return;
    }
  }
}

}  // namespace Corvane::TextFrontEnd
