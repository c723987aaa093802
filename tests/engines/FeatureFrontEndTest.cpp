// The feature front-end through its API: handles and lifecycle, memory,
// framing, the cepstral mean normalisation and the delta window, chunk-size
// invariance, a reader that falls behind, and steady and growing tones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EngineTestHost.h"
#include "FeatureTestSupport.h"
#include "engines/features/FeatureFrontEnd.h"
#include "engines/features/FtrDefaultText.h"
#include "engines/features/FtrFramePath.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  return out;
}

// One global and one started instance on a counting host.
class Front {
 public:
  explicit Front(const std::string& text) {
    _block = _host.Block();
    result = FtrInitialize(&global, &_block, text.c_str());
    if (result != 0) return;
    result = FtrCreateInstance(global, &instance);
    if (result != 0) return;
    result = FtrStart(instance);
  }
  ~Front() {
    if (instance != nullptr) { EXPECT_EQ(FtrDestroyInstance(instance, global), 0); }
    if (global != nullptr) { EXPECT_EQ(FtrUninitialize(global), 0); }
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
  }
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  int32_t Write(const uint8_t* data, uint32_t bytes, uint32_t status) {
    const FtrAudioData chunk{data, bytes, 0, status};
    return FtrAudioWrite(instance, &chunk);
  }
  // Writes `bytes` in chunks of `chunk` (0: random sizes), the first with
  // status 0 and the last with status 2, reading everything as it goes.
  std::vector<uint8_t> Stream(const std::vector<uint8_t>& bytes, uint32_t chunk, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    size_t at = 0;
    bool first = true;
    while (at < bytes.size() || first) {
      size_t size = chunk != 0 ? chunk : 1 + rng() % 997;
      if (size > bytes.size() - at) size = bytes.size() - at;
      const bool last = at + size == bytes.size();
      EXPECT_EQ(Write(bytes.data() + at, static_cast<uint32_t>(size), first ? 0 : (last ? 2 : 1)), 0);
      first = false;
      at += size;
      Drain(&out);
    }
    return out;
  }
  void Drain(std::vector<uint8_t>* out) {
    uint8_t buffer[4096];
    for (;;) {
      FtrFeatureBuf buf{buffer, -1};
      ASSERT_EQ(FtrGetFeature(&buf, sizeof(buffer), instance), 0);
      if (buf.byteCount <= 0) return;
      out->insert(out->end(), buffer, buffer + buf.byteCount);
    }
  }
  size_t Frames(const std::vector<uint8_t>& out) const { return out.size() / (2 * instance->param.chain.dimension); }

  EngineTestHost& Host() { return _host; }

  int32_t result = -1;
  FtrGlobal* global = nullptr;
  FtrInstance* instance = nullptr;

 private:
  EngineTestHost _host;
  EngineInitParam _block{};
};

const std::string k8k = "ftr_sourcerate = 1250,ftr_windowsize = 25";  // 200 samples, 400 bytes
const std::string k16k = "ftr_sourcerate = 625,ftr_windowsize = 25";  // 400 samples, 800 bytes

TEST(FeatureFrontEnd, HandlesAreChecked) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  FtrGlobal* global = nullptr;
  EXPECT_EQ(FtrInitialize(nullptr, &block, nullptr), 3);
  EXPECT_EQ(FtrInitialize(&global, nullptr, nullptr), 3);
  EXPECT_EQ(FtrInitialize(&global, &block, "ftr_warpalpha = 113"), 3);
  EXPECT_EQ(global, nullptr);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
  EXPECT_EQ(FtrInitialize(&global, &block, "ftr_usepitch = fsp"), 3);
  ASSERT_EQ(FtrInitialize(&global, &block, nullptr), 0);
  EXPECT_EQ(global->magic, kFtrGlobalMagic);
  EXPECT_EQ(global->ownRuntime, -1);
  FtrInstance* instance = nullptr;
  EXPECT_EQ(FtrCreateInstance(nullptr, &instance), 3);
  EXPECT_EQ(FtrCreateInstance(global, nullptr), 3);
  ASSERT_EQ(FtrCreateInstance(global, &instance), 0);
  EXPECT_EQ(instance->magic, kFtrInstanceMagic);
  EXPECT_EQ(instance->state, 0u);

  uint8_t samples[8] = {};
  const FtrAudioData chunk{samples, 8, 0, 0};
  uint8_t out[78];
  FtrFeatureBuf buf{out, -1};
  EXPECT_EQ(FtrAudioWrite(instance, &chunk), 6);
  EXPECT_EQ(FtrAudioWrite(instance, nullptr), 3);
  EXPECT_EQ(FtrGetFeature(&buf, 78, instance), 6);
  EXPECT_EQ(FtrStop(instance), 6);
  EXPECT_EQ(FtrSetParam(instance, "sample_rate_16k"), 3);
  EXPECT_EQ(instance->state, 0u);
  ASSERT_EQ(FtrStart(instance), 0);
  EXPECT_EQ(instance->state, 1u);
  EXPECT_EQ(FtrGetFeature(nullptr, 78, instance), 3);
  EXPECT_EQ(FtrGetFeature(&buf, 0, instance), 3);
  EXPECT_EQ(FtrGetFeature(&buf, 78, nullptr), 3);
  FtrFeatureBuf nullBuf{nullptr, -1};
  EXPECT_EQ(FtrGetFeature(&nullBuf, 78, instance), 3);
  const FtrAudioData noData{nullptr, 8, 0, 1};
  EXPECT_EQ(FtrAudioWrite(instance, &noData), 3);
  // FtrSetParam refuses without dismantling a started instance.
  EXPECT_EQ(FtrSetParam(instance, "sample_rate_8k"), 3);
  EXPECT_EQ(instance->state, 1u);
  EXPECT_EQ(FtrAudioWrite(instance, &chunk), 0);
  EXPECT_EQ(FtrStart(instance), 0);  // a reset in state 1
  EXPECT_EQ(FtrStop(instance), 0);
  EXPECT_EQ(instance->state, 1u);

  FtrInstance badInstance{};
  FtrGlobal badGlobal{};
  EXPECT_EQ(FtrStart(&badInstance), 3);
  EXPECT_EQ(FtrDestroyInstance(&badInstance, global), 3);
  EXPECT_EQ(FtrUninitialize(&badGlobal), 3);
  EXPECT_EQ(FtrUninitialize(nullptr), 3);
  EXPECT_EQ(FtrLostFrameCount(nullptr), 0u);
  EXPECT_EQ(FtrDestroyInstance(instance, nullptr), 0);
  EXPECT_EQ(FtrUninitialize(global), 0);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
  EXPECT_FALSE(host.UnknownFree());
}

// A runtime of another engine (word 9 non-zero) is shared, not owned.
TEST(FeatureFrontEnd, SharedRuntimeOutlivesTheSharer) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  FtrGlobal* owner = nullptr;
  ASSERT_EQ(FtrInitialize(&owner, &block, kFtrDefaultText), 0);
  FtrGlobal* sharer = nullptr;
  ASSERT_EQ(FtrInitialize(&sharer, RtAsBlock(owner->runtime), nullptr), 0);
  EXPECT_EQ(sharer->runtime, owner->runtime);
  EXPECT_EQ(sharer->ownRuntime, 0);
  EXPECT_EQ(sharer->param.chain.sampleRateHz, 8000u);  // its own parameters
  EXPECT_EQ(FtrUninitialize(sharer), 0);
  FtrInstance* instance = nullptr;
  ASSERT_EQ(FtrCreateInstance(owner, &instance), 0);
  EXPECT_EQ(FtrStart(instance), 0);
  EXPECT_EQ(FtrDestroyInstance(instance, owner), 0);
  EXPECT_EQ(FtrUninitialize(owner), 0);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

// Every allocation of initialise, create and start fails once in turn: 7,
// nothing stored, nothing left behind.
TEST(FeatureFrontEnd, AllocationFailuresLeaveNothingBehind) {
  for (const std::string& text : {std::string(kFtrDefaultText), k8k + ",ftr_type = plp,ftr_dimsize = 39"}) {
    bool succeeded = false;
    int failures = 0;
    for (int64_t k = 1; !succeeded && k < 40; ++k) {
      EngineTestHost host;
      host.FailAllocationAt(k);
      EngineInitParam block = host.Block();
      FtrGlobal* global = nullptr;
      FtrInstance* instance = nullptr;
      int32_t result = FtrInitialize(&global, &block, text.c_str());
      if (result == 0) result = FtrCreateInstance(global, &instance);
      if (result == 0) result = FtrStart(instance);
      if (result == 0) {
        succeeded = true;
      } else {
        EXPECT_EQ(result, 7) << k;
        ++failures;
        if (global == nullptr) { EXPECT_EQ(host.OutstandingBlocks(), 0) << k; }
      }
      if (instance != nullptr) FtrDestroyInstance(instance, global);
      if (global != nullptr) FtrUninitialize(global);
      EXPECT_EQ(host.OutstandingBlocks(), 0) << k;
    }
    EXPECT_TRUE(succeeded);
    // Runtime, global, instance, history, transform buffers, means or PLP
    // vectors, frame buffer and rings.
    EXPECT_GE(failures, 9) << text;
  }
}

// Settings that the chain cannot run are refused at the start with 3.
TEST(FeatureFrontEnd, UnrunnableSettingsAreRefusedAtStart) {
  const struct {
    std::string text;
    int32_t result;
  } cases[] = {
      {k8k + ",ftr_windowsize = 40", 3},                        // 320 samples > 256 at 8 kHz
      {k8k + ",ftr_windowsize = 50", 3},                        // 400 samples
      {k8k + ",ftr_windowsize = 30", 3},                        // 240: no table
      {k16k + ",ftr_windowsize = 50", 3},                       // 800 samples: no table
      {k8k + ",ftr_backframe = 4", 3},                          // start-up copy needs 5
      {k8k + ",ftr_backframe = 5", 0},
      {k8k + ",ftr_dimsize = 39,ftr_backframe = 8", 3},         // delta window needs 9
      {k8k + ",ftr_dimsize = 39,ftr_backframe = 9", 0},
      {k8k + ",ftr_backframe = 100000000", 3},                  // 52 x frames beyond 32 bits
      {k8k + ",ftr_cacheframe = 100000000", 3},                 // 26 x 2 x frames beyond 32 bits
      {k16k + ",ftr_windowsize = 20", 0},                       // 320 samples at 16 kHz
  };
  for (const auto& c : cases) {
    Front f(c.text);
    EXPECT_EQ(f.result, c.result) << c.text;
    if (f.result != 0 && f.instance != nullptr) { EXPECT_EQ(f.instance->state, 0u); }
  }
}

// W bytes give one frame, W + 159 at 8 kHz still one, W + 160 two.
TEST(FeatureFrontEnd, OneFramePerShiftAfterTheFirstWindow) {
  const struct {
    uint32_t bytes;
    size_t frames;
  } cases[] = {{399, 0}, {400, 1}, {400 + 159, 1}, {400 + 160, 2}, {400 + 10 * 160, 11}};
  for (const auto& c : cases) {
    Front f(k8k);
    ASSERT_EQ(f.result, 0);
    const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(3, -20, c.bytes / 2 + 1));
    const std::vector<uint8_t> out = f.Stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.bytes), 0);
    EXPECT_EQ(f.Frames(out), c.frames) << c.bytes;
    EXPECT_EQ(out.size() % 26, 0u);
  }
}

// With 39 dimensions frame 4 waits for frame 8, and the last four frames
// come only with the status-2 chunk.
TEST(FeatureFrontEnd, DeltaWindowWaitsForFourFramesAndTheEnd) {
  Front f(k8k + ",ftr_dimsize = 39");
  ASSERT_EQ(f.result, 0);
  const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(5, -20, 200 + 20 * 80));
  std::vector<uint8_t> out;
  ASSERT_EQ(f.Write(bytes.data(), 400, 0), 0);  // frame 4 computed
  for (int computed = 2; computed <= 21; ++computed) {
    ASSERT_EQ(f.Write(bytes.data() + 400 + (computed - 2) * 160, 160, 1), 0);
    f.Drain(&out);
    EXPECT_EQ(f.Frames(out), computed >= 5 ? static_cast<size_t>(computed - 4) : 0u) << computed;
  }
  ASSERT_EQ(f.Write(nullptr, 0, 2), 0);
  f.Drain(&out);
  EXPECT_EQ(f.Frames(out), 21u);
  EXPECT_EQ(out.size(), 21u * 78);
}

// Mean normalisation with ftr_cmnminframe 200 starts once 105 frames are
// summed; a shorter utterance is normalised entirely at its last chunk.
TEST(FeatureFrontEnd, MeanNormalisationStartsAt105Frames) {
  Front f(k8k + ",ftr_usecmn = 1,ftr_cmnminframe = 200");
  ASSERT_EQ(f.result, 0);
  const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(9, -20, 200 + 130 * 80));
  std::vector<uint8_t> out;
  ASSERT_EQ(f.Write(bytes.data(), 400, 0), 0);
  for (int computed = 2; computed <= 130; ++computed) {
    ASSERT_EQ(f.Write(bytes.data() + 400 + (computed - 2) * 160, 160, 1), 0);
    f.Drain(&out);
    EXPECT_EQ(f.Frames(out), computed >= 105 ? static_cast<size_t>(computed - 104) : 0u) << computed;
  }
  // The partial weight: w = (F 2097 + 620758) >> 11 with F = n + 4.
  EXPECT_EQ(f.instance->mfcc.cmn.normalisedUpTo, 4u + 26u);

  Front shortOne(k8k + ",ftr_usecmn = 1");
  ASSERT_EQ(shortOne.result, 0);
  const std::vector<uint8_t> few(bytes.begin(), bytes.begin() + 400 + 59 * 160);
  const std::vector<uint8_t> all = shortOne.Stream(few, 160);
  EXPECT_EQ(shortOne.Frames(all), 60u);
}

// An utterance of 80 frames leaves the initial mean alone; 81 move it by
// (sum / n) x 102.
TEST(FeatureFrontEnd, InitialMeanMovesAfter81Frames) {
  for (const uint32_t frames : {80u, 81u}) {
    Front f(k8k + ",ftr_usecmn = 1");
    ASSERT_EQ(f.result, 0);
    const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(frames, -15, 200 + (frames - 1) * 80));
    int32_t before[13];
    std::memcpy(before, f.instance->mfcc.cmnBuf1, sizeof(before));
    // The sum just before the last chunk closes the utterance.
    ASSERT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 0);
    int32_t sum[13];
    std::memcpy(sum, f.instance->mfcc.cmnBuf2, sizeof(sum));
    EXPECT_EQ(f.instance->mfcc.cmn.framesSummed, frames);
    ASSERT_EQ(f.Write(nullptr, 0, 2), 0);
    for (int d = 0; d < 13; ++d) {
      const int32_t expected = frames >= 81 ? before[d] + (sum[d] / static_cast<int32_t>(frames)) * 102 : before[d];
      EXPECT_EQ(f.instance->mfcc.cmnBuf1[d], expected) << frames << " " << d;
      EXPECT_EQ(f.instance->mfcc.cmnBuf0[d], frames >= 81 ? expected : f.instance->mfcc.cmnBuf0[d]);
    }
    EXPECT_EQ(f.instance->mfcc.cmn.framesSummed, 0u);
    EXPECT_EQ(f.instance->mfcc.cmn.doneFlag, -1);
  }
}

// With a minimum above 200 frames the partial weight (F 2097 + 620758) >> 11
// would pass the full 512 from F = 205 on; it is held at 512.
TEST(FeatureFrontEnd, PartialMeanWeightIsHeldAtFullWeight) {
  Front f(k8k + ",ftr_usecmn = 1,ftr_cmnminframe = 1000");
  ASSERT_EQ(f.result, 0);
  const uint32_t frames = 250;
  const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(21, -20, 200 + (frames - 1) * 80));
  ASSERT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 0);
  const MfccState& m = f.instance->mfcc;
  ASSERT_EQ(m.frameCount, 4 + frames);
  for (int d = 0; d < 13; ++d) {
    const int32_t n = static_cast<int32_t>(m.cmn.framesSummed);
    EXPECT_EQ(m.cmnBuf0[d], (m.cmnBuf2[d] / n) * 512 + m.cmnBuf1[d]) << d;
  }
}

// A history shorter than the normalisation's lag: frames that left it
// before their mean was known are lost (counted), none is normalised twice,
// and the utterance's end delivers the frames still held.
TEST(FeatureFrontEnd, NormalisationBehindTheHistoryLosesFramesOnce) {
  Front f(k8k + ",ftr_usecmn = 1,ftr_backframe = 20");
  Front plain(k8k + ",ftr_backframe = 20");
  ASSERT_EQ(f.result, 0);
  ASSERT_EQ(plain.result, 0);
  const uint32_t frames = 150;
  const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(22, -20, 200 + (frames - 1) * 80));
  const std::vector<uint8_t> out = f.Stream(bytes, 160);
  EXPECT_EQ(f.Frames(out) + FtrLostFrameCount(f.instance), frames);
  EXPECT_EQ(f.Frames(out), 20u);
  // The delivered frames are the plain ones less one mean each: the
  // difference is the same vector for all of them.
  const std::vector<uint8_t> ref = plain.Stream(bytes, 160);
  ASSERT_EQ(plain.Frames(ref), frames);
  const MfccState& m = f.instance->mfcc;
  for (uint32_t t = m.frameCount - 20; t < m.frameCount; ++t) {
    const int32_t* normalised = MfccHistoryRow(&m, t);
    const int32_t* raw = MfccHistoryRow(&plain.instance->mfcc, t);
    for (int d = 0; d < 13; ++d) {
      EXPECT_EQ(static_cast<int64_t>(raw[d]) - normalised[d],
                static_cast<int64_t>(MfccHistoryRow(&plain.instance->mfcc, m.frameCount - 1)[d]) -
                    MfccHistoryRow(&m, m.frameCount - 1)[d])
          << t << " " << d;
    }
  }
}

TEST(FeatureFrontEnd, FixedModelZeroDeliversNothing) {
  Front f(k8k + ",ftr_fixedmodel = 0");
  ASSERT_EQ(f.result, 0);
  const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(2, -20, 2000));
  ASSERT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 0);
  uint8_t out[260];
  FtrFeatureBuf buf{out, 12345};
  EXPECT_EQ(FtrGetFeature(&buf, sizeof(out), f.instance), 0);
  EXPECT_EQ(buf.byteCount, 12345);
}

// One recording in chunks of 1, 7, 320, 3200 and random bytes gives the
// same frames, with 13 and 39 dimensions, with and without normalisation.
TEST(FeatureFrontEnd, ChunkSizesGiveIdenticalFrames) {
  const std::vector<uint8_t> bytes = Bytes(Testing::ReadSpeechFixture("clean-us-m.wav"));
  ASSERT_FALSE(bytes.empty());
  for (const char* dims : {"13", "39"}) {
    for (const char* cmn : {"0", "1"}) {
      const std::string text = std::string(kFtrDefaultText) + ",ftr_dimsize = " + dims + ",ftr_usecmn = " + cmn;
      std::vector<uint8_t> reference;
      for (const uint32_t chunk : {3200u, 1u, 7u, 320u, 0u}) {
        Front f(text);
        ASSERT_EQ(f.result, 0);
        const std::vector<uint8_t> out = f.Stream(bytes, chunk, chunk + 11);
        if (reference.empty()) {
          reference = out;
          EXPECT_EQ(f.Frames(out), (bytes.size() - 800) / 320 + 1) << text;
        } else {
          EXPECT_EQ(out, reference) << text << " chunk " << chunk;
        }
      }
    }
  }
}

// A reader that falls behind: the feature ring fills (4), frames that leave
// the history are counted as lost, and output resumes with the oldest frame
// still held.
TEST(FeatureFrontEnd, LaggingReaderLosesCountedFramesAndResumes) {
  for (const char* dims : {"13", "39"}) {
    Front f(k8k + ",ftr_cacheframe = 5,ftr_backframe = 20,ftr_dimsize = " + dims);
    ASSERT_EQ(f.result, 0);
    const uint32_t dim = std::string(dims) == "39" ? 39 : 13;
    const std::vector<uint8_t> bytes = Bytes(Testing::WhiteNoise(4, -20, 200 + 99 * 80));
    EXPECT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), 0), kFtrFeatureRingFull);
    std::vector<uint8_t> out;
    f.Drain(&out);
    const size_t held = 5 * 4 * dim / (2 * dim);  // 10 frames fit the ring
    EXPECT_EQ(f.Frames(out), held);
    const uint32_t lost = FtrLostFrameCount(f.instance);
    EXPECT_GT(lost, 0u);
    // Output goes on: each further shift brings one frame, and at the end
    // every frame is either delivered or counted.
    size_t delivered = f.Frames(out);
    for (int i = 0; i < 40; ++i) {
      std::vector<uint8_t> more;
      // The backlog in the history may fill the ring again at once.
      const int32_t result = f.Write(bytes.data(), 160, 1);
      EXPECT_TRUE(result == 0 || result == kFtrFeatureRingFull) << result;
      f.Drain(&more);
      delivered += f.Frames(more);
    }
    std::vector<uint8_t> tail;
    for (int i = 0; i < 10; ++i) {
      f.Write(nullptr, 0, 2);
      f.Drain(&tail);
    }
    delivered += f.Frames(tail);
    EXPECT_EQ(delivered + FtrLostFrameCount(f.instance), 100u + 40u) << dims;
  }
}

// Without normalisation a steady 1 kHz tone (ten periods per 10 ms hop)
// gives identical frames: deltas and accelerations are exactly 0.
TEST(FeatureFrontEnd, SteadyToneHasZeroDeltas) {
  for (const std::string& rate : {k8k, k16k}) {
    Front f(rate + ",ftr_dimsize = 39,ftr_hasenergy = 1");
    ASSERT_EQ(f.result, 0);
    const uint32_t fs = rate == k8k ? 8000 : 16000;
    const std::vector<uint8_t> out = f.Stream(Bytes(Testing::Tone(1000, fs, -12, fs)), 0);
    ASSERT_EQ(f.Frames(out), 98u);
    for (size_t frame = 0; frame < f.Frames(out); ++frame) {
      for (int j = 13; j < 39; ++j) {
        const auto v = static_cast<int16_t>(out[frame * 78 + 2 * j] | (out[frame * 78 + 2 * j + 1] << 8));
        ASSERT_EQ(v, 0) << frame << " " << j;
      }
      if (frame > 0) { EXPECT_EQ(std::memcmp(&out[frame * 78], &out[0], 26), 0) << frame; }
    }
  }
}

// A tone growing by a fixed factor per frame (-30 to -6 dBFS): the log
// energy's delta is 10 x the step and its acceleration 0, within 0.02 nat
// in Q20, with the frames cut across chunk seams.
TEST(FeatureFrontEnd, GrowingToneHasConstantEnergyDelta) {
  for (const std::string& rate : {k8k, k16k}) {
    Front f(rate + ",ftr_dimsize = 39,ftr_hasenergy = 1,ftr_backframe = 400");
    ASSERT_EQ(f.result, 0);
    const uint32_t fs = rate == k8k ? 8000 : 16000;
    const uint32_t hop = fs / 100;
    const uint32_t frames = 120;
    const double stepDb = 24.0 / frames;
    const double stepNat = stepDb / 10.0 * std::log(10.0);  // energy per frame
    std::vector<int16_t> x((frames + 3) * hop);
    for (size_t i = 0; i < x.size(); ++i) {
      const double db = -30.0 + stepDb * static_cast<double>(i) / hop;
      x[i] = static_cast<int16_t>(std::lround(32767 * std::pow(10, db / 20) * std::sin(2 * 3.14159265358979 * 1000 * i / fs)));
    }
    const std::vector<uint8_t> bytes = Bytes(x);
    // Seams: chunks of 333 bytes cut windows across writes.
    for (size_t at = 0; at < bytes.size(); at += 333) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(333, bytes.size() - at));
      ASSERT_EQ(f.Write(bytes.data() + at, n, at == 0 ? 0 : 1), 0);
    }
    const MfccState& mfcc = f.instance->mfcc;
    int checked = 0;
    for (uint32_t t = 10; t + 8 < mfcc.frameCount; ++t) {
      int32_t v[39];
      ASSERT_EQ(FtrBuildFrame(mfcc, f.instance->param.chain, t, false, v), 0);
      EXPECT_NEAR(v[13 + 12] / 1048576.0, 10 * stepNat, 0.02) << t;
      EXPECT_NEAR(v[26 + 12] / 1048576.0, 0.0, 0.02) << t;
      ++checked;
    }
    EXPECT_GT(checked, 100);
  }
}

}  // namespace
}  // namespace Corvane::Engines
