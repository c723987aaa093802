#include "platform/AudioWakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <thread>

namespace Corvane::Platform {

AudioDeadline DeadlineAfterMs(int64_t ms) {
  return AudioClock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
}

bool DeadlinePassed(AudioDeadline deadline) {
  return deadline != kNoDeadline && AudioClock::now() >= deadline;
}

int PollTimeoutMs(AudioDeadline deadline) {
  if (deadline == kNoDeadline) return -1;
  const auto left = deadline - AudioClock::now();
  if (left <= AudioClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

AudioWakeup::AudioWakeup() : _fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

AudioWakeup::~AudioWakeup() {
  if (_fd >= 0) close(_fd);
}

void AudioWakeup::Set() {
  if (_fd < 0) return;
  const uint64_t one = 1;
  // The counter only grows; a full counter (never reached) is still set.
  while (write(_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void AudioWakeup::Clear() {
  if (_fd < 0) return;
  uint64_t count;
  while (read(_fd, &count, sizeof count) > 0 || errno == EINTR) {
  }
}

bool AudioWakeup::IsSet() const {
  if (_fd < 0) return false;
  pollfd p{_fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool AudioWakeup::WaitUntil(AudioDeadline deadline) const {
  if (_fd < 0) {
    // Without a descriptor nothing can end the wait early, and a wait
    // without a deadline would never end: that one returns at once.
    if (deadline == kNoDeadline) return false;
    std::this_thread::sleep_until(deadline);
    return false;
  }
  for (;;) {
    pollfd p{_fd, POLLIN, 0};
    const int n = poll(&p, 1, PollTimeoutMs(deadline));
    if (n > 0 && (p.revents & POLLIN) != 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (DeadlinePassed(deadline)) return false;
  }
}

}  // namespace Corvane::Platform
