// The chunk analysis and the Speex stream inside the instance's data
// callback: what the host's event and data-stream callbacks receive for a
// chunk, with the real analysis and codec states and fake workers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "StreamTestSignals.h"
#include "api/AvuSpeexStream.h"
#include "api/ChunkAnalysis.h"
#include "api/FakeComponents.h"

using namespace avutest;

namespace {

struct Received {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> events;
  std::vector<std::vector<char>> streams;
};
Received* gReceived = nullptr;

void OnHostEvent(int code, const char16_t* text, void*) {
  std::lock_guard<std::mutex> lock(gReceived->mutex);
  gReceived->events.emplace_back(code, Corvane::Base::WStringToString(text));
}

void OnHostStream(const char* data, int len, void*) {
  std::lock_guard<std::mutex> lock(gReceived->mutex);
  gReceived->streams.emplace_back(data, data + len);
}

std::u16string Addr(const void* p) {
  return Corvane::Base::StringToWString(std::to_string(reinterpret_cast<uintptr_t>(p)));
}

// The fakes, but with the real chunk analysis.
class RealAnalysisComponents : public FakeComponents {
 public:
  ChunkAnalysis& Analysis() override { return realAnalysis; }
  ChunkAnalysis realAnalysis;
};

class InstanceDataPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gReceived = &received;
    components = std::make_shared<RealAnalysisComponents>();
    impl = AvuKitImpl::Create(components);
    ASSERT_NE(impl, nullptr);
    impl->SetParam(u"notify", Addr(reinterpret_cast<const void*>(&OnHostEvent)));
    impl->SetParam(u"datastream", Addr(reinterpret_cast<const void*>(&OnHostStream)));
  }
  void TearDown() override {
    impl.reset();
    gReceived = nullptr;
  }
  // Starts the level-tone check as a recording would: the record callbacks
  // bound, the state zeroed, the check switched on.
  void StartToneCheck() {
    impl->BindRecordCallbacks();
    impl->ResetLevelTone();
    ASSERT_EQ(impl->SetParam(u"level_tone_check", u"1"), 0);
  }
  void Chunk(const std::vector<char>& pcm) { impl->OnChunk(pcm.data(), static_cast<int>(pcm.size()), nullptr); }
  std::vector<std::pair<int, std::string>> Events() {
    std::lock_guard<std::mutex> lock(received.mutex);
    return received.events;
  }
  std::vector<std::vector<char>> Streams() {
    std::lock_guard<std::mutex> lock(received.mutex);
    return received.streams;
  }
  size_t CountOf(int code) {
    size_t n = 0;
    for (const auto& e : Events()) n += e.first == code ? 1 : 0;
    return n;
  }

  Received received;
  std::shared_ptr<RealAnalysisComponents> components;
  std::unique_ptr<AvuKitImpl> impl;
};

}  // namespace

TEST_F(InstanceDataPathTest, EnergyAndWaveformOfConstantAndZeroChunks) {
  impl->SetParam(u"notify_energy", u"1");
  impl->SetParam(u"notify_waveform", u"1");
  struct Case {
    int32_t value;
    const char* energy;
  };
  for (const Case& c : {Case{1000, "65"}, Case{0, "0"}}) {
    received.events.clear();
    Chunk(Constant(1600, c.value));
    const auto events = Events();
    ASSERT_EQ(events.size(), 2u) << c.value;
    EXPECT_EQ(events[0].first, AVU_EVENT_ENERGY);
    EXPECT_EQ(events[0].second, c.energy);
    EXPECT_EQ(events[1].first, AVU_EVENT_WAVEFORM);
    EXPECT_EQ(SplitNumbers(events[1].second, '|'), std::vector<long>(100, c.value));
  }
  // "wave_num" sets the step of the windows.
  impl->SetParam(u"notify_energy", u"0");
  impl->SetParam(u"wave_num", u"1600");
  received.events.clear();
  Chunk(Sine(1600, 3000, 440));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(SplitNumbers(Events()[0].second, '|').size(), 1600u);
}

TEST_F(InstanceDataPathTest, StereoChunksGiveDollarTextsAndStayRawPcm) {
  impl->SetParam(u"notify_energy", u"1");
  impl->SetParam(u"notify_waveform", u"1");
  impl->SetParam(u"datastreamtype", u"1");
  std::vector<int32_t> samples;
  for (int i = 0; i < 1600; ++i) {
    samples.push_back(0);
    samples.push_back(5724);
  }
  const auto pcm = FromSamples(samples);
  impl->OnStereoChunk(pcm.data(), static_cast<int>(pcm.size()), nullptr, 0);
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], std::make_pair(static_cast<int>(AVU_EVENT_STEREO_ENERGY), std::string("0$80")));
  EXPECT_EQ(events[1].first, AVU_EVENT_STEREO_WAVEFORM);
  EXPECT_EQ(events[1].second.substr(0, 16), "0$0$5724$5724$0$");
  ASSERT_EQ(Streams().size(), 1u);
  EXPECT_EQ(Streams()[0], pcm);
}

TEST_F(InstanceDataPathTest, SpeexRecordsOfMonoChunks) {
  impl->SetParam(u"datastreamtype", u"1");
  struct Case {
    size_t bytes;
    size_t expected;
  };
  for (const Case& c : {Case{3200, 370}, Case{3300, 370}, Case{600, 0}, Case{0, 0}}) {
    received.streams.clear();
    const auto pcm = Sine(c.bytes / 2, 8000, 440);
    impl->OnChunk(pcm.data(), static_cast<int>(c.bytes), nullptr);
    const auto streams = Streams();
    // A chunk shorter than one block still reaches the host, with length 0.
    ASSERT_EQ(streams.size(), 1u) << c.bytes;
    ASSERT_EQ(streams[0].size(), c.expected) << c.bytes;
    for (size_t r = 0; r < c.expected; r += 74) {
      EXPECT_EQ(std::vector<char>(streams[0].begin() + r, streams[0].begin() + r + 4),
                (std::vector<char>{70, 0, 0, 0}))
          << "record at " << r;
    }
  }
}

TEST_F(InstanceDataPathTest, LevelToneChecksFilteredCopiesAndFailsOnce) {
  StartToneCheck();
  const auto tone = NyquistTone(1600, 1000, 300);
  const auto quiet = NyquistTone(1600, 2, 300);
  for (int i = 0; i < 10; ++i) Chunk(tone);
  EXPECT_EQ(impl->LevelTone()._toneCount, 10);
  EXPECT_EQ(impl->LevelTone()._toneBadRun, 0);
  // The stream receives the filtered samples; the worker's buffer is left alone.
  auto filtered = tone;
  HighPassFilter(filtered.data(), 1600);
  EXPECT_EQ(Streams().back(), filtered);
  EXPECT_EQ(tone, NyquistTone(1600, 1000, 300));

  for (int i = 0; i < 4; ++i) Chunk(quiet);
  EXPECT_EQ(CountOf(AVU_EVENT_LEVEL_TONE_FAIL), 0u);
  Chunk(quiet);
  EXPECT_EQ(CountOf(AVU_EVENT_LEVEL_TONE_FAIL), 1u);
  EXPECT_FALSE(impl->LevelToneCheck());
  // Off: no more judging, and the stream gets the chunks as they came.
  Chunk(quiet);
  Chunk(quiet);
  EXPECT_EQ(CountOf(AVU_EVENT_LEVEL_TONE_FAIL), 1u);
  EXPECT_EQ(Streams().back(), quiet);
  // On again without a new recording: the bad run is still 5.
  impl->SetParam(u"level_tone_check", u"1");
  Chunk(quiet);
  EXPECT_EQ(CountOf(AVU_EVENT_LEVEL_TONE_FAIL), 2u);
}

TEST_F(InstanceDataPathTest, SilentChunkDoesNotFailTheRestOfTheCheck) {
  // Regression: a silent chunk's minus infinity entered the running sum and
  // every later chunk was judged bad.
  // The level is measured against the running mean of all samples, so
  // digital silence is minus infinity only while that mean is exactly 0:
  // the tone alternates with its negation, whose filtered samples cancel.
  StartToneCheck();
  const auto tone = NyquistTone(1600, 1000);
  const auto inverted = NyquistTone(1600, -1000);
  for (int i = 0; i < 2; ++i) {
    Chunk(tone);
    Chunk(inverted);
  }
  ASSERT_EQ(impl->LevelTone()._toneCarry1, 0);
  Chunk(Constant(1600, 0));
  EXPECT_EQ(impl->LevelTone()._toneBadRun, 1);
  for (int i = 0; i < 5; ++i) {
    Chunk(tone);
    Chunk(inverted);
  }
  EXPECT_EQ(CountOf(AVU_EVENT_LEVEL_TONE_FAIL), 0u);
  const LevelToneState state = impl->LevelTone();
  EXPECT_EQ(state._toneBadRun, 0);
  EXPECT_EQ(state._toneCount, 14);
  EXPECT_TRUE(std::isfinite(state._toneSum));
}

TEST_F(InstanceDataPathTest, ToneCheckNeedsARecordingAndResetsWithIt) {
  impl->SetParam(u"level_tone_check", u"1");
  const auto quiet = NyquistTone(1600, 2);
  for (int i = 0; i < 8; ++i) Chunk(quiet);
  // No recording was ever started on this instance: nothing is checked or filtered.
  EXPECT_EQ(impl->LevelTone()._toneCount, 0);
  EXPECT_EQ(Streams().back(), quiet);
  StartToneCheck();
  Chunk(quiet);
  Chunk(quiet);
  EXPECT_EQ(impl->LevelTone()._toneBadRun, 1);  // the first chunk was not judged
  impl->ResetLevelTone();
  const LevelToneState zero = impl->LevelTone();
  EXPECT_EQ(zero._toneCarry1, 0);
  EXPECT_EQ(zero._toneCarry2, 0);
  EXPECT_EQ(zero._toneSum, 0.0f);
  EXPECT_EQ(zero._toneCount, 0);
  EXPECT_EQ(zero._toneBadRun, 0);
}

TEST_F(InstanceDataPathTest, HostThreadAndWorkerThreadCheckTogether) {
  // Chunks played by the host and a run's chunks reach the check at once;
  // every chunk is counted once and the failure event comes at most once.
  StartToneCheck();
  impl->SetParam(u"notify_energy", u"1");
  impl->SetParam(u"datastreamtype", u"1");
  const auto tone = NyquistTone(1600, 1000);
  const auto quiet = NyquistTone(1600, 2);
  constexpr int kChunks = 200;
  auto feed = [&](const std::vector<char>& pcm) {
    for (int i = 0; i < kChunks; ++i) Chunk(pcm);
  };
  std::thread worker(feed, std::cref(tone));
  std::thread host(feed, std::cref(quiet));
  worker.join();
  host.join();
  EXPECT_LE(CountOf(AVU_EVENT_LEVEL_TONE_FAIL), 1u);
  EXPECT_EQ(CountOf(AVU_EVENT_ENERGY), 2u * kChunks);
  EXPECT_EQ(Streams().size(), 2u * kChunks);
  for (const auto& s : Streams()) EXPECT_EQ(s.size(), 370u);
}
