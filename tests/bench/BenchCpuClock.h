// This process's CPU time, which the benchmarks measure their goals in
// (user plus system time of all its threads, not the wall clock).
#pragma once

#include <time.h>

namespace BenchCpuClock {

// User plus system CPU seconds of this process so far.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace BenchCpuClock
