// An engine instance created over an EvalTestHost (allocator and recording
// notify callback), for tests that drive core-level pieces directly. The
// destructor destroys it and expects every block back and no unknown free.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/OrvuInstance.h"

namespace Corvane::Evaluation::Testing {

struct EvalCoreInstance {
  EvalCoreInstance() {
    OrvuInitBlock block = host.Block(true, true);
    EXPECT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
    baseline = host.memory().OutstandingBlocks();
  }
  ~EvalCoreInstance() {
    YatCoreDestroy(instance);
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
    EXPECT_FALSE(host.memory().UnknownFree());
  }
  EvalCoreInstance(const EvalCoreInstance&) = delete;
  EvalCoreInstance& operator=(const EvalCoreInstance&) = delete;

  YatCore* core() { return &instance->core; }
  // Blocks held beyond those of the freshly created instance.
  int64_t Live() { return host.memory().OutstandingBlocks() - baseline; }
  // The next allocation fails.
  void FailNext() { host.memory().FailAllocationAt(host.memory().AllocationCalls() + 1); }

  EvalTestHost host;
  OrvuInstance* instance = nullptr;
  int64_t baseline = 0;
};

}  // namespace Corvane::Evaluation::Testing
