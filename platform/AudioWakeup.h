// The wake-up of an audio stream and the deadlines of its waits.
//
// Every wait of the audio layer ends at an absolute deadline, never after a
// time-out that restarts with each empty wake-up, and ends early when the
// stream's wake-up is set. The wake-up is a latch over an event descriptor:
// Set may be called from any thread at any time (it only writes to the
// descriptor), it stays set until Clear, and pollers see its descriptor
// readable while it is set.
#pragma once

#include <chrono>
#include <cstdint>

namespace Corvane::Platform {

using AudioClock = std::chrono::steady_clock;
using AudioDeadline = AudioClock::time_point;

// A deadline that never comes.
inline constexpr AudioDeadline kNoDeadline = AudioDeadline::max();

// Now plus `ms` milliseconds (negative counts as 0).
AudioDeadline DeadlineAfterMs(int64_t ms);
bool DeadlinePassed(AudioDeadline deadline);
// The time left, for poll(): -1 for no deadline, 0 once it has passed,
// otherwise the milliseconds left rounded up (so that a poll never wakes
// just before the deadline and spins).
int PollTimeoutMs(AudioDeadline deadline);

class AudioWakeup {
 public:
  AudioWakeup();
  ~AudioWakeup();
  AudioWakeup(const AudioWakeup&) = delete;
  AudioWakeup& operator=(const AudioWakeup&) = delete;

  // False when the descriptor could not be made; such a wake-up is never set.
  bool IsValid() const { return _fd >= 0; }
  void Set();
  void Clear();
  bool IsSet() const;
  // Readable while the wake-up is set; -1 when invalid.
  int Fd() const { return _fd; }

  // Waits until the wake-up is set or the deadline has passed; true when
  // set.
  bool WaitUntil(AudioDeadline deadline) const;

 private:
  int _fd = -1;
};

}  // namespace Corvane::Platform
