// The lock that workers and their owners share. Recursive, as the critical
// sections it stands for are: the owning thread may lock it again.
#pragma once

#include <memory>
#include <mutex>

namespace Corvane::Base {

class CvLocker {
 public:
  CvLocker() = default;
  CvLocker(const CvLocker&) = delete;
  CvLocker& operator=(const CvLocker&) = delete;

  void lock() { _mutex.lock(); }
  void unlock() { _mutex.unlock(); }
  bool try_lock() { return _mutex.try_lock(); }

 private:
  std::recursive_mutex _mutex;
};

using CvLockerPtr = std::shared_ptr<CvLocker>;

}  // namespace Corvane::Base
