/*
 * Keeps a flag under a mutex and lets threads block on a condition variable until it is set.
 * Create must succeed first: with no core, setting does nothing, and tests and waits answer false
 * at once.
 */
#include "base/CvEvent.h"

#include <chrono>

#include "base/Guid.h"

namespace Corvane::Base {

bool CvEvent::Create(const std::u16string* namePrefix, bool initialState) {
  try {
    auto core = std::make_shared<Core>();
    core->signalled = initialState;
    _name = (namePrefix ? *namePrefix : std::u16string()) + CreateGuidText();
    _core = std::move(core);
    return true;
  } catch (const std::bad_alloc&) {
    _core.reset();
    return false;
  }
}

void CvEvent::Set() {
  if (!_core) return;
  std::lock_guard<std::mutex> lock(_core->mutex);
  _core->signalled = true;
  _core->changed.notify_all();
}

void CvEvent::Reset() {
  if (!_core) return;
  std::lock_guard<std::mutex> lock(_core->mutex);
  _core->signalled = false;
}

bool CvEvent::IsSet() const {
  if (!_core) return false;
  std::lock_guard<std::mutex> lock(_core->mutex);
  return _core->signalled;
}

bool CvEvent::WaitFor(int timeoutMs) const {
  if (!_core) return false;
  std::unique_lock<std::mutex> lock(_core->mutex);
  // The flag is tested before sleeping and after each wake-up, so a set event passes at once,
  // spurious wake-ups do not count and 0 merely polls.
  if (timeoutMs < 0) {
    _core->changed.wait(lock, [this] { return _core->signalled; });
    return true;
  }
  return _core->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return _core->signalled; });
}

}  // namespace Corvane::Base
