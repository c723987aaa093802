/*
 * Runs a function on a std::thread and records its end in a state block that the object and the
 * thread both hold. The thread raises the flag there once the function returns, which gives Join a
 * timed wait that std::thread lacks. Being shared, the block outlives whichever side goes first.
 */
#include "base/CvThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Corvane::Base {

struct CvThread::State {
  std::mutex mutex;
  std::condition_variable done;
  bool finishedFlag = false;

  bool finished() {
    std::lock_guard<std::mutex> lock(mutex);
    return finishedFlag;
  }
};

CvThread::CvThread(Function function, uintptr_t argument) : _state(std::make_shared<State>()) {
  std::shared_ptr<State> state = _state;
  try {
    _handle = std::thread([state, function = std::move(function), argument]() {
      // Declared before the call, so its destructor runs after the function returns and the flag
      // never precedes the work.
      struct Finish {
        std::shared_ptr<State> s;
        ~Finish() {
          std::lock_guard<std::mutex> lock(s->mutex);
          s->finishedFlag = true;
          s->done.notify_all();
        }
      } finish{state};
      if (function) function(argument);
    });
    // Kept apart because a join or detach clears the handle's own id, while IsValid and
    // IsCurrentThread still need it.
    _threadId = _handle.get_id();
  } catch (const std::system_error&) {
    // Creation refused: the object stays without a thread.
  }
}

CvThread::~CvThread() {
  if (_handle.joinable()) {
    // Destroyed on its own thread (its owner released from that thread),
    // a join would be a self-join: detach instead.
    if (_state->finished() && !IsCurrentThread()) {
      _handle.join();
    } else {
      _handle.detach();
    }
  }
}

bool CvThread::IsValid() const { return _threadId != std::thread::id(); }

bool CvThread::HasFinished() const { return _state->finished(); }

bool CvThread::IsCurrentThread() const { return std::this_thread::get_id() == _threadId; }

bool CvThread::Join(int timeoutMs) {
  // After a join, a detach or a failed start there is nothing to wait on; the answer is just the
  // flag.
  if (!_handle.joinable()) return _state->finished();
  if (IsCurrentThread()) return false;
  {
    std::unique_lock<std::mutex> lock(_state->mutex);
    if (timeoutMs < 0) {
      _state->done.wait(lock, [this] { return _state->finishedFlag; });
    } else if (!_state->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return _state->finishedFlag; })) {
      return false;
    }
  }
  _handle.join();
  return true;
}

void CvThread::Detach() {
  if (_handle.joinable()) _handle.detach();
}

}  // namespace Corvane::Base
