/*
 * Keeps the live scopes of each thread in a linked list that runs through the scope objects
 * themselves: construction pushes, destruction pops, and IsInside searches from the innermost
 * outwards.
 */
#include "api/CallbackScope.h"

namespace Corvane::SoundUtility {

namespace {

thread_local const CallbackScope* tInnermost = nullptr;

}  // namespace

CallbackScope::CallbackScope(const void* instance) : _instance(instance), _outer(tInnermost) {
  tInnermost = this;
}

CallbackScope::~CallbackScope() { tInnermost = _outer; }

bool CallbackScope::IsInside(const void* instance) {
  for (const CallbackScope* s = tInnermost; s != nullptr; s = s->_outer) {
    if (s->_instance == instance) return true;
  }
  return false;
}

}  // namespace Corvane::SoundUtility
