// A test fixture with an engine runtime (40960-byte pool) on the counting
// allocator of EngineTestHost; at the end the runtime is destroyed and no
// block may stay out.
#pragma once

#include <gtest/gtest.h>

#include "../EngineTestHost.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines::Testing {

class AqcRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block = host.Block();
    ASSERT_EQ(RtCreate(&runtime, &block, 40960), 0);
  }
  void TearDown() override {
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }

  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
};

}  // namespace Corvane::Engines::Testing
