// The neural-network module over a feature store the test fills: which
// windows of 10 frames it scores as the store grows (the frames behind the
// last window skipped for good), the means it leaves in dnnOutputs against
// the same windows run through a network instance of the test's own, the
// lifecycle (Reset, Release), and the images and records it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcDnnInstance.h"
#include "engines/quality/AqcDnnModel.h"
#include "engines/quality/AqcMlpFeaModEx.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcModuleTable.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/RtDiagnostics.h"
#include "../EngineTestHost.h"
#include "tools/aqcmodels/AqcDnnWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Tools::DnnShapedSpec;
using Tools::DnnSpec;
using Tools::WriteDnnImage;

// Drives one module through the function pointers in its header: a registrar makes it, init
// prepares it, process runs after each change of the store's count, end leaves the means, then
// release and destroy take it down. The fixture owns the audio state, the shared record and the
// context pointing at both, so a test steers the module by editing those fields between calls. All
// frames are written up front, and raising the count is what makes them visible. Expected values
// come from running the same image over the same frames, so no golden numbers are stored.
constexpr uint32_t kStoreFrames = 80;

// A 16-bit network of 10 x 39 inputs, 8 hidden units and 3 outputs with
// random weights.
DnnSpec WindowNetwork() {
  DnnSpec s = DnnShapedSpec(0, 10, 39, {8, 3}, 12, 20);
  s.q[11] = 16;
  // The fixed seed gives the same weights on each call within a build, so the image rebuilt in
  // InitRefusals matches the one from SetUp.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> w(-300, 300);
  for (auto& layer : s.weights) {
    for (int32_t& v : layer) v = w(rng);
  }
  std::uniform_int_distribution<int32_t> b(-(1 << 16), 1 << 16);
  for (auto& layer : s.biases) {
    for (int32_t& v : layer) v = b(rng);
  }
  return s;
}

class MlpModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _block = _host.Block();
    ASSERT_EQ(RtCreate(&_runtime, &_block, kRtMinPoolFeatures), 0);
    // Sized once for the whole fixture: the store keeps a raw pointer into this vector, so a later
    // resize could leave it dangling.
    _frames.resize(uint64_t{kStoreFrames} * kAqcFeatureValues);
    for (uint64_t i = 0; i < _frames.size(); ++i) {
      // A step of 0.37 radians does not repeat over a shift of whole windows, so windows at
      // different starts get different inputs and a wrong start shows in the outputs.
      _frames[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * 3.0);
    }
    _audio.features.speech.frames = _frames.data();
    _audio.features.speech.capacity = kStoreFrames;
    UseImage(WriteDnnImage(WindowNetwork()));
    _context.runtime = _runtime;
    _context.audio = &_audio;
    _context.shared = &_shared;
  }
  void TearDown() override { RtDestroy(_runtime); }

  void UseImage(std::vector<uint8_t> image) {
    // The fixture must own the bytes because the shared record only points at them. Swap images
    // only while no module is alive.
    _image = std::move(image);
    _shared.dnn = {_image.data(), _image.size()};
  }

  // The module as the chain makes it.
  AqcModule* Make() {
    AqcModule* header = kAqcModuleRegistrars[kAqcModMlpFeaEx](&_context);
    EXPECT_NE(header, nullptr);
    return header;
  }
  // Release comes before destroy, and both must answer 0 even when init was refused. The header is
  // not usable afterwards.
  void Free(AqcModule* header) {
    EXPECT_EQ(header->release(header), 0);
    EXPECT_EQ(header->destroy(header), 0);
  }

  // The three outputs of the window starting at `first`, through a network
  // instance of the test's own.
  std::vector<float> WindowOutputs(uint32_t first) {
    // A fresh model and instance for each call keep state from one window out of the next. The
    // caller needs first + 10 <= kStoreFrames and an image with three outputs.
    DnnModel* model = nullptr;
    EXPECT_EQ(DnnLoad(&model, _image.data(), _image.size()), 0);
    DnnInstance* instance = nullptr;
    EXPECT_EQ(DnnCreate(&instance, model), 0);
    std::vector<float> y(3);
    int32_t count = 0;
    EXPECT_EQ(DnnProcess(instance, _frames.data() + uint64_t{first} * kAqcFeatureValues, y.data(), 1, &count), 0);
    // The instance was created from the model, so it goes first.
    DnnDestroy(instance);
    DnnModelFree(model);
    return y;
  }

  EngineTestHost _host;
  EngineInitParam _block{};
  EngineRuntime* _runtime = nullptr;
  std::vector<float> _frames;
  std::vector<uint8_t> _image;
  AqcAudioState _audio{};
  AqcShared _shared{};
  AqcContext _context{};
};

struct GrowthCase {
  const char* name;
  std::vector<uint32_t> storeCounts;  // the store's count at each Process
  std::vector<uint32_t> windowStarts; // first frame of each scored window
  // Expected framesTaken after the last process. For {25, 25, 30} it stays 25, because 5 new
  // frames make no window; for {9, 19} it goes from 0 straight to 19, so the rest behind window 0
  // is never scored.
  uint32_t taken;
};

TEST_F(MlpModuleTest, WindowsAsTheStoreGrows) {
  const std::vector<GrowthCase> cases = {
      {"25 frames: two windows, 21-25 skipped", {25}, {0, 10}, 25},
      {"9 frames: none", {9}, {}, 0},
      {"9 then 19: one window, 11-19 skipped", {9, 19}, {0}, 19},
      {"25 then 37: frames 26-35 next", {25, 37}, {0, 10, 25}, 37},
      {"25, 25, 30: nothing new after", {25, 25, 30}, {0, 10}, 25},
      {"40: a full batch", {40}, {0, 10, 20, 30}, 40},
      {"57: a batch and one flushed", {57}, {0, 10, 20, 30, 40}, 57},
      {"10 then 20: one each", {10, 20}, {0, 10}, 20},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The audio state outlives each case, so old means would otherwise still be there for the case
    // that scores no window.
    _audio.measures = AqcMeasures{};
    _audio.features.speech.count = 0;
    AqcModule* header = Make();
    ASSERT_EQ(header->init(header), 0);
    AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
    for (uint32_t count : c.storeCounts) {
      _audio.features.speech.count = count;
      ASSERT_EQ(header->process(header), 0);
    }
    EXPECT_EQ(module->framesTaken, c.taken);
    EXPECT_EQ(module->windows, c.windowStarts.size());
    ASSERT_EQ(header->end(header), 0);
    // The comparison below is exact, so this adds in float, in window order, and divides once.
    // Doubles or another order could round differently.
    float sums[3] = {};
    for (uint32_t first : c.windowStarts) {
      const std::vector<float> y = WindowOutputs(first);
      for (uint32_t k = 0; k < 3; ++k) sums[k] += y[k];
    }
    for (uint32_t k = 0; k < 3; ++k) {
      const float expected = c.windowStarts.empty() ? 0.0F : sums[k] / static_cast<float>(c.windowStarts.size());
      EXPECT_EQ(_audio.measures.dnnOutputs[k], expected) << k;
    }
    // Guards against a network that answers zero everywhere, which would let the equality checks
    // pass without proving anything.
    if (!c.windowStarts.empty()) {
      EXPECT_NE(_audio.measures.dnnOutputs[0], 0.0F);
    }
    Free(header);
  }
}

TEST_F(MlpModuleTest, ResetStartsTheRecordingAfresh) {
  AqcModule* header = Make();
  ASSERT_EQ(header->init(header), 0);
  AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
  // 33 frames give windows at 0, 10 and 20.
  _audio.features.speech.count = 33;
  ASSERT_EQ(header->process(header), 0);
  EXPECT_EQ(module->windows, 3U);
  ASSERT_EQ(header->reset(header), 0);
  EXPECT_EQ(module->windows, 0U);
  EXPECT_EQ(module->framesTaken, 0U);
  EXPECT_EQ(module->outputs, nullptr);
  EXPECT_EQ(module->sums[0], 0.0F);
  // Reset drops the output array but keeps the input buffer, so process can run again without
  // another init.
  ASSERT_NE(module->input, nullptr);
  // The stop emptied the store; the next recording's frames from 0 again.
  _audio.features.speech.count = 12;
  // 12 is below the 33 taken earlier, so a frame position surviving the reset would leave no
  // window to score.
  ASSERT_EQ(header->process(header), 0);
  ASSERT_EQ(header->end(header), 0);
  EXPECT_EQ(module->windows, 1U);
  // With one window the mean is that window's own output, so any leftover sum or window count
  // would show here.
  EXPECT_EQ(_audio.measures.dnnOutputs[2], WindowOutputs(0)[2]);
  Free(header);
}

struct RefusalCase {
  const char* name;
  DnnSpec spec;
  int32_t answer;
};

TEST_F(MlpModuleTest, InitRefusals) {
  DnnSpec tooMany = WindowNetwork();
  tooMany.layers = 11;
  // 2 x 10 gives 20 inputs where the module's window has 10 x 39 = 390.
  DnnSpec narrow = DnnShapedSpec(0, 2, 10, {8, 3}, 12, 20);
  DnnSpec twoOutputs = DnnShapedSpec(0, 10, 39, {8, 2}, 12, 20);
  const std::vector<RefusalCase> cases = {
      {"L = 11", tooMany, 10007},
      {"an input of 20 values", narrow, -1},
      {"two outputs", twoOutputs, -1},
  };
  // Silences diagnostics while refusals are provoked. The loop uses EXPECT rather than ASSERT, so
  // the previous sink is always put back.
  RtDiagnosticSink previous = RtSetDiagnosticSink([](const char*) {});
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseImage(WriteDnnImage(c.spec));
    AqcModule* header = Make();
    EXPECT_EQ(header->init(header), c.answer);
    Free(header);
  }
  RtSetDiagnosticSink(previous);

  // Back to a good image, so the missing record is the only reason left to refuse.
  UseImage(WriteDnnImage(WindowNetwork()));
  _context.audio = nullptr;
  AqcModule* header = Make();
  EXPECT_EQ(header->init(header), kAqcMissingRecord);
  EXPECT_EQ(header->process(header), kAqcMissingRecord);
  EXPECT_EQ(header->end(header), kAqcMissingRecord);
  Free(header);
  _context.audio = &_audio;
  _context.shared = nullptr;
  header = Make();
  EXPECT_EQ(header->init(header), kRtBadArgument);
  Free(header);
  EXPECT_EQ(AqcMlpFeaModExRegister(nullptr), nullptr);
}

TEST_F(MlpModuleTest, EngineHeapFailures) {
  // Record, input buffer, output array: each failing allocation answers, and
  // whatever the module holds goes back at Release.
  for (int64_t k = 1; k < 8; ++k) {
    SCOPED_TRACE(k);
    // The host counts calls over its whole life, so the k-th allocation from here is before + k.
    const int64_t before = _host.AllocationCalls();
    _host.FailAllocationAt(before + k);
    AqcModule* header = AqcMlpFeaModExRegister(&_context);
    if (header == nullptr) continue;
    _audio.features.speech.count = 25;
    const int32_t init = header->init(header);
    if (init == 0) {
      const int32_t processed = header->process(header);
      EXPECT_TRUE(processed == 0 || processed == kRtNoMemory) << processed;
    } else {
      EXPECT_EQ(init, kRtNoMemory);
    }
    // Disarms the failure so it cannot strike during teardown.
    _host.FailAllocationAt(0);
    Free(header);
    _audio.features.speech.count = 0;
  }
}

}  // namespace
}  // namespace Corvane::Engines
