// The process-wide engine blocks, taken from several threads at once as
// audio checkers of several instances do.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "api/EngineHostCallbacks.h"

using namespace Corvane::SoundUtility;

namespace {

TEST(EngineBlocksConcurrency, ProcessWideBlocksStayWhole) {
  // Sized before the threads start and never resized, so each thread writes only its own element
  // and the two process-wide blocks are the only memory they share.
  std::vector<EngineInitParam> copies(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < copies.size(); ++i) {
    threads.emplace_back([&copies, i] {
      // Odd indexes copy the AQC block and even ones the VAD block, four threads each, while other
      // threads may be filling the same block.
      for (int round = 0; round < 100; ++round) copies[i] = *(i % 2 ? FillAqcInitParam() : FillVadInitParam());
    });
  }
  for (auto& t : threads) t.join();
  for (const EngineInitParam& copy : copies) {
    EXPECT_EQ(copy.nSize, sizeof(EngineInitParam));
    EXPECT_EQ(copy.nReserved2, -1);
    EXPECT_EQ(copy.pfnAlloc, &EngineAlloc);
    EXPECT_EQ(copy.pfnFree, &EngineFree);
    EXPECT_EQ(copy.pfnOpen, &EngineFileOpen);
    EXPECT_EQ(copy.pfnClose, &EngineFileClose);
    EXPECT_EQ(copy.pfnRead, &EngineFileRead);
    EXPECT_EQ(copy.pfnWrite, &EngineFileWrite);
  }
}

}  // namespace
