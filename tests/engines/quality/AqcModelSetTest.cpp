// The model-set loader: the writer's analytic set read back field by field
// (the copied and cleared header words, N = 2, a 64-byte component head,
// state numbers over the whole set), the analytic models compared with a
// double-precision mixture score written here, and every malformed variant
// and every truncation refused with 3, with nothing left allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/EngineTestHost.h"
#include "engines/quality/AqcModelSet.h"
#include "engines/runtime/EngineRuntime.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Tools::ModelSetFault;

class AqcModelSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _block = _host.Block();
    ASSERT_EQ(RtCreate(&_runtime, &_block, kRtMinPoolFeatures), 0);
    _baseBlocks = _host.OutstandingBlocks();
  }
  void TearDown() override {
    RtDestroy(_runtime);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
    EXPECT_FALSE(_host.UnknownFree());
  }
  int32_t Load(const std::vector<uint8_t>& image, AqcModelSet** out) {
    return AqcModelSetLoad(out, _runtime, image.data(), image.size());
  }
  int64_t Leftover() const { return _host.OutstandingBlocks() - _baseBlocks; }

  EngineTestHost _host;
  EngineInitParam _block{};
  EngineRuntime* _runtime = nullptr;
  int64_t _baseBlocks = 0;
};

// The floating-point mixture score of one model's first emitting state, in
// double precision: per component -0.5 (constant + sum of (x - mean)^2 x
// inverse variance over 39 values) + log weight, log-added.
double ReferenceScore(const AqcGmmModel& model, const double x[39]) {
  const AqcGmmState& state = model.states[0];
  double total = -1e10;
  for (uint32_t c = 0; c < state.componentCount; ++c) {
    const AqcGmmComponent& component = state.components[c];
    double s = component.constant;
    for (int32_t d = 0; d < 39; ++d) s += (x[d] - component.mean[d]) * (x[d] - component.mean[d]) * component.inverseVariance[d];
    const double score = -0.5 * s + component.logWeight;
    const double hi = std::fmax(score, total);
    const double lo = std::fmin(score, total);
    total = hi + std::log1p(std::exp(lo - hi));
  }
  return total;
}

TEST_F(AqcModelSetTest, TheAnalyticSetRoundTrips) {
  const std::vector<uint8_t> image = Tools::WriteModelSet(Tools::AnalyticModelSet());
  AqcModelSet* set = nullptr;
  ASSERT_EQ(Load(image, &set), 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(Leftover(), 1);

  // Header: word 0 is the table's offset (200 + the writer's gap of 8),
  // word 35 the count; 36, 44, 45, 47 and 48 are not copied.
  EXPECT_EQ(set->header[0], 208u);
  EXPECT_EQ(set->header[35], 4u);
  for (uint32_t w = 1; w < 50; ++w) {
    if (w == 35) continue;
    const bool cleared = w == 36 || w == 44 || w == 45 || w == 47 || w == 48;
    EXPECT_EQ(set->header[w], cleared ? 0u : 1000u + w) << "word " << w;
  }
  ASSERT_EQ(set->modelCount, 4u);

  // Models 0 and 1: one emitting state each, c0 only.
  const AqcGmmModel& m0 = set->models[0];
  EXPECT_EQ(m0.stateCount, 3u);
  EXPECT_EQ(m0.emittingCount, 1u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(m0.copiedWords[i], i);
  EXPECT_EQ(m0.copiedWord68, 68u);
  EXPECT_EQ(m0.copiedWord80, 80u);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(m0.transitions[i], 0x10000u * (i / 3) + i % 3 + 1) << i;
  const AqcGmmState& s0 = m0.states[0];
  EXPECT_EQ(s0.componentCount, 1u);
  EXPECT_EQ(s0.setIndex, 0u);
  EXPECT_EQ(s0.copiedWord, 16u);
  EXPECT_EQ(s0.copiedValues[0], 0.25f);
  EXPECT_EQ(s0.copiedValues[2], 0.75f);
  const AqcGmmComponent& c0 = s0.components[0];
  EXPECT_EQ(c0.logWeight, 0.0f);
  EXPECT_EQ(c0.constant, 0.0f);
  EXPECT_EQ(c0.mean[0], Tools::kAnalyticMean0);
  EXPECT_EQ(c0.inverseVariance[0], 1.0f);
  for (uint32_t d = 1; d < 40; ++d) EXPECT_EQ(c0.inverseVariance[d], 0.0f) << d;
  EXPECT_EQ(c0.mean[39], 39.5f);

  // Model 1's second component has a 64-byte head: its vectors come 16
  // bytes later than a 48-byte head's, and its head fields are read.
  const AqcGmmModel& m1 = set->models[1];
  ASSERT_EQ(m1.states[0].componentCount, 2u);
  EXPECT_EQ(m1.states[0].setIndex, 1u);
  EXPECT_EQ(m1.states[0].components[0].mean[0], Tools::kAnalyticMean1);
  const AqcGmmComponent& wide = m1.states[0].components[1];
  EXPECT_EQ(wide.mean[0], 1000.0f);
  EXPECT_EQ(wide.inverseVariance[0], 1.0f);
  EXPECT_EQ(wide.mean[39], 39.5f);
  EXPECT_EQ(wide.logWeight, -100.0f);
  EXPECT_EQ(wide.constant, 7.0f);
  EXPECT_EQ(wide.copiedValue, 32.25f);
  EXPECT_EQ(wide.copiedByte, 36);

  // Model 2: N = 2, its record is its head and its 2 x 2 matrix.
  const AqcGmmModel& m2 = set->models[2];
  EXPECT_EQ(m2.stateCount, 2u);
  EXPECT_EQ(m2.emittingCount, 0u);
  EXPECT_EQ(m2.states, nullptr);
  EXPECT_EQ(m2.copiedWord68, 268u);
  EXPECT_EQ(m2.transitions[3], 0x10002u);

  // Model 3: two emitting states, numbered on over the set; the first has
  // no component.
  const AqcGmmModel& m3 = set->models[3];
  ASSERT_EQ(m3.emittingCount, 2u);
  EXPECT_EQ(m3.states[0].setIndex, 2u);
  EXPECT_EQ(m3.states[0].componentCount, 0u);
  EXPECT_EQ(m3.states[0].components, nullptr);
  EXPECT_EQ(m3.states[1].setIndex, 3u);
  EXPECT_EQ(m3.states[1].components[0].inverseVariance[0], 2.0f);
  EXPECT_EQ(m3.transitions[15], 0x30004u);

  AqcModelSetFree(set, _runtime);
  EXPECT_EQ(Leftover(), 0);
}

// Model 1 scores at least model 0 exactly from the midpoint of the two
// means on c0; the other 38 values do not matter.
TEST_F(AqcModelSetTest, TheAnalyticModelsCompareAtTheMidpoint) {
  AqcModelSet* set = nullptr;
  ASSERT_EQ(Load(Tools::WriteModelSet(Tools::AnalyticModelSet()), &set), 0);
  struct Case {
    double c0;
    bool model1AtLeast;
  };
  const Case kCases[] = {{-50.0, false}, {-2.0, false}, {0.999, false}, {1.0, true}, {1.001, true}, {4.0, true}, {60.0, true}};
  for (const Case& c : kCases) {
    double x[39];
    for (int32_t d = 0; d < 39; ++d) x[d] = 17.0 * d - 300.0;
    x[0] = c.c0;
    const double s0 = ReferenceScore(set->models[0], x);
    const double s1 = ReferenceScore(set->models[1], x);
    EXPECT_EQ(s1 >= s0, c.model1AtLeast) << "c0 " << c.c0 << ": " << s0 << " " << s1;
    // Closed form of model 0: -0.5 (c0 - mean0)^2.
    EXPECT_NEAR(s0, -0.5 * (c.c0 - Tools::kAnalyticMean0) * (c.c0 - Tools::kAnalyticMean0), 1e-9);
  }
  AqcModelSetFree(set, _runtime);
}

TEST_F(AqcModelSetTest, EveryMalformedSetIsRefused) {
  for (ModelSetFault fault : Tools::kAllModelSetFaults) {
    const std::vector<uint8_t> image = Tools::WriteModelSetWithFault(fault);
    AqcModelSet* set = reinterpret_cast<AqcModelSet*>(this);
    EXPECT_EQ(Load(image, &set), 3) << Tools::ModelSetFaultName(fault);
    EXPECT_EQ(set, nullptr) << Tools::ModelSetFaultName(fault);
    EXPECT_EQ(Leftover(), 0) << Tools::ModelSetFaultName(fault);
  }
}

// Every prefix of a good image is refused (the set ends with its last
// vector); a byte more is accepted.
TEST_F(AqcModelSetTest, EveryTruncationIsRefused) {
  std::vector<uint8_t> image = Tools::WriteModelSet(Tools::AnalyticModelSet());
  for (uint64_t size = 0; size < image.size(); ++size) {
    AqcModelSet* set = nullptr;
    ASSERT_EQ(AqcModelSetLoad(&set, _runtime, image.data(), size), 3) << size;
    ASSERT_EQ(Leftover(), 0) << size;
  }
  image.push_back(0);
  AqcModelSet* set = nullptr;
  ASSERT_EQ(Load(image, &set), 0);
  AqcModelSetFree(set, _runtime);
}

TEST_F(AqcModelSetTest, NullArgumentsAndNoRoom) {
  const std::vector<uint8_t> image = Tools::WriteModelSet(Tools::AnalyticModelSet());
  AqcModelSet* set = nullptr;
  EXPECT_EQ(AqcModelSetLoad(nullptr, _runtime, image.data(), image.size()), 3);
  EXPECT_EQ(AqcModelSetLoad(&set, nullptr, image.data(), image.size()), 3);
  EXPECT_EQ(AqcModelSetLoad(&set, _runtime, nullptr, image.size()), 3);
  // The set is one block: its allocation failing is the one way to 7.
  _host.FailAllocationAt(_host.AllocationCalls() + 1);
  EXPECT_EQ(Load(image, &set), 7);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(Leftover(), 0);
  AqcModelSetFree(nullptr, _runtime);
}

}  // namespace
}  // namespace Corvane::Engines
