// A manual-reset event: it stays set until it is reset, and every waiter
// passes while it is set. The name (prefix + GUID text) is kept as a text;
// events are local to the process.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane::Base {

class CvEvent {
 public:
  CvEvent() = default;
  CvEvent(const CvEvent&) = delete;
  CvEvent& operator=(const CvEvent&) = delete;

  // Makes the event; a made event is replaced. False when it cannot be made.
  bool Create(const std::u16string* namePrefix, bool initialState);
  bool IsValid() const { return _core != nullptr; }
  void Close() { _core.reset(); }
  const std::u16string& Name() const { return _name; }

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits at most 1 ms; true when the event is set.
  bool Wait() const { return WaitFor(1); }
  // Waits at most `timeoutMs` (negative: without limit); true when set.
  bool WaitFor(int timeoutMs) const;

 private:
  struct Core {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool signalled = false;
  };
  std::shared_ptr<Core> _core;
  std::u16string _name;
};

}  // namespace Corvane::Base
