// The lock that serialises the writing of a log file: `Log_Mutex` is its
// interface; `Log_Win32_Process_Mutex` (named after the process-wide named
// lock it stands for) implements it with an in-process mutex shared by every
// lock of the same name, plus flock() on the descriptor of the log file once
// the file output attaches it. The flock() part serialises all processes that
// write the file and is released by the system when a process dies; no lock
// file or semaphore is ever made in a shared folder.
//
// The lock is recursive: the thread that holds it may take it again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Corvane::Base {

class Log_Mutex {
 public:
  virtual ~Log_Mutex() = default;
  // Drops any lock held before, then makes or joins the lock of this name.
  // Returns 0 or an errno.
  virtual int create(const char* name) = 0;
  virtual int close() = 0;
  // `waitMs` negative: without limit. Returns 0 when the lock is held, else
  // an errno (ETIMEDOUT when the limit passed, EINVAL without create).
  virtual int lock(int64_t waitMs) = 0;
  // Returns 0, or EPERM when the calling thread does not hold the lock.
  virtual int unlock() = 0;
  virtual const char* name() const = 0;
  // The descriptor whose flock() extends the lock to other processes; while
  // the lock is held, attaching takes the flock at once and detaching drops
  // it. At most one descriptor is attached.
  virtual void attach_file(int fd) = 0;
  virtual void detach_file(int fd) = 0;
};

class Log_Win32_Process_Mutex final : public Log_Mutex {
 public:
  // Longer names are cut to this many bytes.
  static constexpr size_t kNameMax = 251;

  Log_Win32_Process_Mutex() = default;
  ~Log_Win32_Process_Mutex() override;
  Log_Win32_Process_Mutex(const Log_Win32_Process_Mutex&) = delete;
  Log_Win32_Process_Mutex& operator=(const Log_Win32_Process_Mutex&) = delete;

  int create(const char* name) override;
  int close() override;
  int lock(int64_t waitMs) override;
  int unlock() override;
  const char* name() const override { return _name.c_str(); }
  void attach_file(int fd) override;
  void detach_file(int fd) override;

 private:
  bool HeldByCaller() const { return _owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

  std::string _name;
  std::shared_ptr<std::recursive_timed_mutex> _mutex;
  // Changed only by the thread that holds *_mutex.
  int _fd = -1;
  int _depth = 0;
  std::atomic<std::thread::id> _owner{};
};

}  // namespace Corvane::Base
