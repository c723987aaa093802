// A thread object: the thread starts in the constructor and runs `function`
// with `argument`. The object may be destroyed before the thread ends (it is
// then detached and keeps its own copy of what it runs); a joinable
// std::thread is never destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace Corvane::Base {

class CvThread {
 public:
  using Function = std::function<void(uintptr_t)>;

  CvThread(Function function, uintptr_t argument);
  ~CvThread();
  CvThread(const CvThread&) = delete;
  CvThread& operator=(const CvThread&) = delete;

  // False when the thread could not be created.
  bool IsValid() const;
  // True on the thread that this object runs.
  bool IsCurrentThread() const;
  // Waits at most `timeoutMs` (negative: without limit) for the thread to end
  // and joins it. True when it has ended. Never joins the calling thread
  // itself (answers false at once).
  bool Join(int timeoutMs = -1);
  bool HasFinished() const;
  // Lets the thread run on its own; used when a thread must drop its own
  // object.
  void Detach();
  std::thread::id ThreadId() const { return _threadId; }

 private:
  struct State;
  std::shared_ptr<State> _state;
  std::thread _handle;
  std::thread::id _threadId;
};

}  // namespace Corvane::Base
