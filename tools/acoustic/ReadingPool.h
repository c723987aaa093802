// Runs independent jobs 0 .. count-1 on up to `threads` threads. Each job
// writes only its own result slot, and the caller merges the slots in job
// order afterwards, so what the caller computes does not depend on the
// thread count or on the order in which the jobs ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Corvane::Tools {

// Calls job(i) once for every i in 0 .. count-1 (threads 0 counts as 1).
// Returns after every job has ended.
void RunJobs(size_t count, uint32_t threads, const std::function<void(size_t)>& job);

}  // namespace Corvane::Tools
