// The listener chain through which every setting of the text front-end
// reaches its modules. A listener record lives on the top of the instance's
// arena; the chain is a pointer to its first record, null while empty, and
// the record pushed last hears first. A record leaves the chain when its
// owner is released (the owner unlinks it before giving its memory back);
// the rest go with the arena when the instance is destroyed.
#pragma once
#include <cstdint>

#include "evaluation/core/YatArena.h"

namespace Corvane::TextFrontEnd {

using Evaluation::ResEnv;

// The value of an event: a 32-bit number (in several keys 0xFFFFFFFF means
// on) or a pointer to constant data (a three-byte language vector or a
// 16-byte section GUID). The sender sets the one that its key names.
struct TfeEventValue {
  uint32_t number;
  const void* pointer;
};

// Called with the instance's env, the listener's context, the key and the
// value. A listener reports a failure by setting env->status to 0.
using TfeListenerFn = void (*)(ResEnv* env, void* context, const char* key, TfeEventValue value);

struct TfeListener {
  TfeListenerFn function;
  void* context;
  TfeListener* next;
};

// Pushes a listener. When the arena has no room for the record the push
// sets env->status to 0, so that the caller's status check (create turns it
// into 0x8009) sees it.
void TfeAddListener(ResEnv* env, TfeListener** chain, TfeListenerFn function, void* context);

// Sends one event from the first record on; the walk stops after a
// listener that leaves env->status at 0. The status is looked at after each
// call, not before the first, so an event sent while the status is already
// 0 still reaches the first listener.
void TfeNotify(ResEnv* env, TfeListener* const* chain, const char* key, TfeEventValue value);

inline TfeEventValue TfeNumber(uint32_t number) { return TfeEventValue{number, nullptr}; }
inline TfeEventValue TfePointer(const void* pointer) { return TfeEventValue{0, pointer}; }

}  // namespace Corvane::TextFrontEnd
