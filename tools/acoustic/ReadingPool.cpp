/*
 * Runs job(0) to job(count - 1) on up to `threads` threads, the caller included, each index
 * claimed once from a shared atomic counter.
 */
#include "tools/acoustic/ReadingPool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace Corvane::Tools {

void RunJobs(size_t count, uint32_t threads, const std::function<void(size_t)>& job) {
  // Three jobs on eight threads need only two extra threads.
  const size_t workers = std::min<size_t>(std::max<uint32_t>(threads, 1u), std::max<size_t>(count, 1));
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::thread> pool;
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace Corvane::Tools
