// The module chain with recording test modules registered under the seven
// module names: which modules "aqc_modules" builds, the order of Process and
// End with "last", the first failing Init, Reset and Release order, and
// that every failing build leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../EngineTestHost.h"
#include "AqcFrameTestSupport.h"
#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcChain.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcModels.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::TestModules;

// Builds module chains from name lists and checks what the chain calls on its modules and gives
// back to the host. The recording modules write every call into one shared log, which a test reads
// as tokens such as "V2P": kind letter, place in the chain, and operation (I Init, P Process, E
// End, R Reset, L Release, D destroy). Answers to be faked are set in the shared behaviour table
// before the call under test. Each test starts on a fresh runtime whose host counts blocks, so
// leaks show up in the counts as well as in the log.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log and the behaviour table are static and outlive a fixture, so they are cleared before
    // each test.
    TestModules::Reset();
    block = host.Block();
    ASSERT_EQ(RtCreate(&runtime, &block, 40960), 0);
    std::memset(&audio, 0, sizeof audio);
    std::memset(&chain, 0, sizeof chain);
    context = AqcContext{runtime, nullptr, &audio, nullptr, nullptr, nullptr};
    chain.context = &context;
    // Has to follow the memset of the chain. The setting outlives AqcModChainFree: several tests
    // free and rebuild the same chain without calling this again.
    AqcModChainUseRegistrars(&chain, TestModules::Registrars());
  }
  void TearDown() override {
    // The runtime's own record is a host block, so it has to go before the count can be 0.
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
  // Blocks outstanding on the runtime beyond the runtime record itself.
  int64_t Held() const { return host.OutstandingBlocks() - baseline; }

  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
  AqcAudioState audio{};
  AqcContext context{};
  AqcModChain chain{};
  AqcModelImage models[4]{};
  // Taken just before a build; left at 0, Held() would count the runtime too.
  int64_t baseline = 0;
};

TEST_F(ChainTest, ModuleListsBuildTheNamedModulesInListOrder) {
  struct Case {
    const char* list;
    int32_t answer;
    const char* built;  // Init calls, in order
  };
  // Names must match exactly, including case and blanks. Unknown and empty names are skipped
  // without an error and take no number, hence X2I after NoSuchMod. A repeated name gives a second
  // module. Seven names fit; eight are refused with 332 before any Init runs.
  const Case cases[] = {
      {"AqcVadMod#NoSuchMod#AqcExpDtctMod", 0, "V1I X2I"},
      {"AqcVadMod#AqcVadMod", 0, "V1I V2I"},
      {"AqcVadMod#AqcVadProMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#AqcExpDtctMod", 0,
       "V1I W2I C3I S4I R5I M6I X7I"},
      {"AqcVadMod#AqcVadMod#AqcVadMod#AqcVadMod#AqcVadMod#AqcVadMod#AqcVadMod#AqcVadMod", 332, ""},
      {"", 0, ""},
      {"AqcRateMod#", 0, "R1I"},
      {"aqcvadmod#AqcVadMod ", 0, ""},
      // 31 and 32 characters (the name slots hold 31): unknown, and a long
      // name is not cut down to one that matches.
      {"AqcVadModAqcVadModAqcVadModAqcV#AqcRateMod", 0, "R1I"},
      {"AqcVadModAqcVadModAqcVadModAqcVa#AqcRateMod", 0, "R1I"},
      {"AqcRateMod                       #AqcVadMod", 0, "V1I"},
      {"AqcExpDtctMod##AqcVadMod", 0, "X1I V2I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TestModules::Reset();
    baseline = host.OutstandingBlocks();
    EXPECT_EQ(AqcModChainBuild(&chain, c.list, models, 4), c.answer);
    EXPECT_EQ(TestModules::Summary("I"), c.built);
    // No kind letter is 'I', so counting 'I' counts modules: "V1I X2I" gives 2.
    EXPECT_EQ(chain.count, static_cast<uint32_t>(c.answer == 0 ? std::count(c.built, c.built + std::strlen(c.built), 'I') : 0));
    // Also runs after the refused list, so freeing an empty chain must answer 0.
    EXPECT_EQ(AqcModChainFree(&chain), 0);
    EXPECT_EQ(Held(), 0);
  }
}

TEST_F(ChainTest, NullListAndNullChain) {
  EXPECT_EQ(AqcModChainBuild(&chain, nullptr, models, 4), 0);
  EXPECT_EQ(chain.count, 0u);
  EXPECT_EQ(AqcModChainFree(&chain), 0);
  EXPECT_EQ(AqcModChainBuild(nullptr, "AqcVadMod", models, 4), 3);
  EXPECT_EQ(AqcModChainRun(nullptr, 0), 3);
  EXPECT_EQ(AqcModChainReset(nullptr), 3);
  EXPECT_EQ(AqcModChainFree(nullptr), 3);
}

TEST_F(ChainTest, ProcessInChainOrderAndEndAfterEachProcessWhenLast) {
  ASSERT_EQ(AqcModChainBuild(&chain, "AqcRateMod#AqcVadMod#AqcExpDtctMod", models, 4), 0);
  // Drops the Init entries so that the summary holds the run alone.
  TestModules::Log().clear();
  EXPECT_EQ(AqcModChainRun(&chain, 0), 0);
  EXPECT_EQ(TestModules::Summary(), "R1P V2P X3P");
  TestModules::Log().clear();
  // With last set, a module's End comes before the next module's Process, not after all Process
  // calls.
  EXPECT_EQ(AqcModChainRun(&chain, 1), 0);
  EXPECT_EQ(TestModules::Summary(), "R1P R1E V2P V2E X3P X3E");
  EXPECT_EQ(AqcModChainFree(&chain), 0);
}

TEST_F(ChainTest, TheFirstFailingAnswerStopsTheWalk) {
  struct Case {
    int32_t kind;
    char op;  // 'P' or 'E'
    const char* walk;
  };
  const Case cases[] = {
      {kAqcModRate, 'P', "R1P"},
      {kAqcModVad, 'P', "R1P R1E V2P"},
      {kAqcModVad, 'E', "R1P R1E V2P V2E"},
      {kAqcModExpDtct, 'E', "R1P R1E V2P V2E X3P X3E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, Testing::kKindLetters[c.kind]) + c.op);
    // Must also clear the previous row's answer: row 2 expects R1P to pass although row 1 made it
    // fail.
    TestModules::Reset();
    if (c.op == 'P') TestModules::Behaviour()[c.kind].processAnswer = 41;
    if (c.op == 'E') TestModules::Behaviour()[c.kind].endAnswer = 41;
    ASSERT_EQ(AqcModChainBuild(&chain, "AqcRateMod#AqcVadMod#AqcExpDtctMod", models, 4), 0);
    TestModules::Log().clear();
    EXPECT_EQ(AqcModChainRun(&chain, 1), 41);
    EXPECT_EQ(TestModules::Summary(), c.walk);
    // A failed run leaves the chain built, so it still has to be freed.
    EXPECT_EQ(AqcModChainFree(&chain), 0);
  }
}

TEST_F(ChainTest, TheFirstFailingInitEndsTheBuildAndLeavesNothing) {
  baseline = host.OutstandingBlocks();
  TestModules::Behaviour()[kAqcModPropCalc].initAnswer = 5;
  EXPECT_EQ(AqcModChainBuild(&chain, "AqcVadMod#AqcPropCalcMod#AqcRateMod", models, 4), 5);
  // The failing module goes with what its Init built, then the ones before.
  EXPECT_EQ(TestModules::Summary(), "V1I C2I C2L C2D V1L V1D");
  EXPECT_EQ(chain.count, 0u);
  // Empty slots and a count of 0 let the same chain be built again.
  for (AqcModuleEntry* entry : chain.entries) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(Held(), 0);
}

TEST_F(ChainTest, ARegistrarWithoutMemoryGives7AndLeavesNothing) {
  baseline = host.OutstandingBlocks();
  TestModules::Behaviour()[kAqcModRate].registrarFails = true;
  EXPECT_EQ(AqcModChainBuild(&chain, "AqcVadMod#AqcRateMod#AqcExpDtctMod", models, 4), 7);
  // The failed module has no entries at all, since no record of it ever existed to release.
  EXPECT_EQ(TestModules::Summary(), "V1I V1L V1D");
  EXPECT_EQ(Held(), 0);
}

TEST_F(ChainTest, ResetInOrderUpToTheFirstFailure) {
  ASSERT_EQ(AqcModChainBuild(&chain, "AqcSpeechEvaMod#AqcVadMod#AqcMlpFeaModEx", models, 4), 0);
  TestModules::Log().clear();
  EXPECT_EQ(AqcModChainReset(&chain), 0);
  EXPECT_EQ(TestModules::Summary(), "S1R V2R M3R");
  TestModules::Log().clear();
  // Set after the first reset has passed, so the same chain shows both outcomes; M3 is then left
  // without a reset.
  TestModules::Behaviour()[kAqcModVad].resetAnswer = 9;
  EXPECT_EQ(AqcModChainReset(&chain), 9);
  EXPECT_EQ(TestModules::Summary(), "S1R V2R");
  EXPECT_EQ(AqcModChainFree(&chain), 0);
}

TEST_F(ChainTest, FreeReleasesAndDestroysEveryModuleAndAnswersTheFirstFailedRelease) {
  baseline = host.OutstandingBlocks();
  TestModules::Behaviour()[kAqcModVad].releaseAnswer = 3;
  TestModules::Behaviour()[kAqcModExpDtct].releaseAnswer = 8;
  ASSERT_EQ(AqcModChainBuild(&chain, "AqcSpeechEvaMod#AqcVadMod#AqcExpDtctMod", models, 4), 0);
  TestModules::Log().clear();
  // Unlike Run and Reset, Free does not stop at a failure: V2 is still destroyed and X3 still
  // released. Of the answers 3 and 8 the earlier one is kept.
  EXPECT_EQ(AqcModChainFree(&chain), 3);
  EXPECT_EQ(TestModules::Summary(), "S1L S1D V2L V2D X3L X3D");
  EXPECT_EQ(chain.count, 0u);
  EXPECT_EQ(Held(), 0);
}

TEST_F(ChainTest, AllocationFailuresAtEveryStepLeaveNothing) {
  // Entries (10), then per module its record and what its Init holds.
  const char* list = "AqcVadMod#AqcRateMod#AqcVadMod";
  // Fails the first allocation of the build, then the second, and so on, until k exceeds the
  // number the build makes and it succeeds.
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    TestModules::Reset();
    baseline = host.OutstandingBlocks();
    host.FailAllocationAt(host.AllocationCalls() + k);
    const int32_t answer = AqcModChainBuild(&chain, list, models, 4);
    // Disarms the failure so that it cannot hit a later allocation.
    host.FailAllocationAt(0);
    if (answer == 0) {
      EXPECT_EQ(chain.count, 3u);
      EXPECT_EQ(AqcModChainFree(&chain), 0);
      EXPECT_EQ(Held(), 0);
      // The first success at k means k - 1 allocations, so this demands at least ten and shows
      // that the loop did reach the failure paths.
      EXPECT_GT(k, 10);
      break;
    }
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(chain.count, 0u);
    EXPECT_EQ(Held(), 0);
    // Ends the loop if the build never succeeds.
    ASSERT_LT(k, 100);
  }
}

}  // namespace
}  // namespace Corvane::Engines
