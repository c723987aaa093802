#include "base/LogMutex.h"

#include <errno.h>
#include <sys/file.h>

#include <chrono>
#include <map>
#include <new>

namespace Corvane::Base {

namespace {

// The in-process mutexes by name. Never destroyed: a lock may be released
// while the process runs its exit handlers. It lives in the library's own
// storage, and names are forgotten when their last lock closes, so that
// unloading the library leaves nothing on the heap.
struct NamedMutexes {
  std::mutex guard;
  std::map<std::string, std::weak_ptr<std::recursive_timed_mutex>> byName;
};

NamedMutexes& Registry() {
  alignas(NamedMutexes) static unsigned char storage[sizeof(NamedMutexes)];
  static NamedMutexes* registry = new (storage) NamedMutexes();
  return *registry;
}

// Called with the guard held.
void ForgetUnused(NamedMutexes& r) {
  for (auto it = r.byName.begin(); it != r.byName.end();) {
    it = it->second.expired() ? r.byName.erase(it) : std::next(it);
  }
}

void ReleaseNamed(std::shared_ptr<std::recursive_timed_mutex>& mutex) {
  if (!mutex) return;
  NamedMutexes& r = Registry();
  std::lock_guard<std::mutex> guard(r.guard);
  mutex.reset();
  ForgetUnused(r);
}

std::shared_ptr<std::recursive_timed_mutex> MutexNamed(const std::string& name) {
  NamedMutexes& r = Registry();
  std::lock_guard<std::mutex> guard(r.guard);
  ForgetUnused(r);
  std::shared_ptr<std::recursive_timed_mutex> m = r.byName[name].lock();
  if (!m) {
    m = std::make_shared<std::recursive_timed_mutex>();
    r.byName[name] = m;
  }
  return m;
}

// Takes the file lock; with a limit, polls without blocking until it passes.
// A descriptor that cannot be locked at all (an odd file system) leaves the
// in-process serialisation alone in force.
int LockFile(int fd, std::chrono::steady_clock::time_point deadline, bool limited) {
  for (;;) {
    if (::flock(fd, limited ? (LOCK_EX | LOCK_NB) : LOCK_EX) == 0) return 0;
    if (errno == EINTR) continue;
    if (limited && errno == EWOULDBLOCK) {
      if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    return 0;
  }
}

void UnlockFile(int fd) {
  while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {
  }
}

}  // namespace

Log_Win32_Process_Mutex::~Log_Win32_Process_Mutex() { close(); }

int Log_Win32_Process_Mutex::create(const char* name) {
  close();
  _name = name ? name : "";
  if (_name.size() > kNameMax) _name.resize(kNameMax);
  try {
    _mutex = MutexNamed(_name);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

int Log_Win32_Process_Mutex::close() {
  // A lock still held by the closing thread is given back first.
  while (_mutex && HeldByCaller() && _depth > 0) unlock();
  ReleaseNamed(_mutex);
  _fd = -1;
  return 0;
}

int Log_Win32_Process_Mutex::lock(int64_t waitMs) {
  if (!_mutex) return EINVAL;
  const bool limited = waitMs >= 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? waitMs : 0);
  if (limited) {
    if (!_mutex->try_lock_until(deadline)) return ETIMEDOUT;
  } else {
    _mutex->lock();
  }
  if (_depth == 0 && _fd >= 0) {
    const int r = LockFile(_fd, deadline, limited);
    if (r != 0) {
      _mutex->unlock();
      return r;
    }
  }
  ++_depth;
  _owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return 0;
}

int Log_Win32_Process_Mutex::unlock() {
  if (!_mutex || !HeldByCaller() || _depth <= 0) return EPERM;
  if (--_depth == 0) {
    if (_fd >= 0) UnlockFile(_fd);
    _owner.store(std::thread::id(), std::memory_order_relaxed);
  }
  _mutex->unlock();
  return 0;
}

void Log_Win32_Process_Mutex::attach_file(int fd) {
  if (!_mutex) return;
  std::lock_guard<std::recursive_timed_mutex> guard(*_mutex);
  if (_fd >= 0 && _depth > 0 && HeldByCaller()) UnlockFile(_fd);
  _fd = fd;
  // The caller holds the lock (it opens the file under it): the new
  // descriptor joins at once.
  if (_fd >= 0 && _depth > 0 && HeldByCaller()) LockFile(_fd, {}, false);
}

void Log_Win32_Process_Mutex::detach_file(int fd) {
  if (!_mutex) return;
  std::lock_guard<std::recursive_timed_mutex> guard(*_mutex);
  if (_fd != fd) return;
  if (_depth > 0 && HeldByCaller()) UnlockFile(_fd);
  _fd = -1;
}

}  // namespace Corvane::Base
