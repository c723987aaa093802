// The voice-activity modules of the audio-quality chain.
//
// AqcVadMod runs in a real instance (AQC API) with the trained
// voice-activity model or the analytic image, next to a recording test
// module that consumes the buffer as the signal-property module does. Its
// segment list and chunk lists are checked against a reference of the test's
// own: a separate voice-activity instance of the same global, driven through
// the engine's API in 1024-byte chunks, gives the status of every frame; the
// expected segments are the runs of speech frames, the expected speech audio
// the input's bytes of those frames (320 bytes a frame) and the non-speech
// audio the bytes of the other frames read, cut into chunks of 10 x
// maxPieceBytes with one partial chunk last.
//
// AqcVadProMod is driven directly over an audio state and a segment list of
// the test's, and its cuts are checked against the intersection of each
// stretch with the samples the buffer holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "AqcFrameTestSupport.h"
#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcEngine.h"
#include "engines/quality/AqcModuleTable.h"
#include "engines/quality/AqcVadMod.h"
#include "engines/quality/AqcVadProMod.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VoiceActivity.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"
#include "tools/vadimage/VadImageWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::TestModules;

constexpr uint32_t kFrameBytes = 320;   // 10 ms at 16 kHz
constexpr uint32_t kWindowBytes = 800;  // the voice-activity window
constexpr uint32_t kFrameSamples = kFrameBytes / 2;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

enum class VadModel { kTrained, kAnalytic };

struct Images {
  explicit Images(VadModel model)
      : vad(model == VadModel::kTrained
                ? ReadFile(std::string(AVU_SOURCE_DIR) + "/resource/AccousticModel_16k.bin")
                : Tools::WriteVadImage(Tools::VadAnalyticSpec(Tools::VadAnalyticDefaults()))) {
    views[0] = {vad.data(), vad.size()};
    views[1] = {modelSet.data(), modelSet.size()};
    views[2] = {nullptr, 0};
    views[3] = {network.data(), network.size()};
  }
  std::vector<uint8_t> vad;
  std::vector<uint8_t> modelSet = Tools::WriteModelSet(Tools::AnalyticModelSet());
  std::vector<uint8_t> network = std::vector<uint8_t>(64, 0x5A);
  AqcModelImage views[kAqcModelImageCount];
};

const Images& TheImages(VadModel model) {
  static const Images trained(VadModel::kTrained);
  static const Images analytic(VadModel::kAnalytic);
  return model == VadModel::kTrained ? trained : analytic;
}

// The real voice-activity modules, the recording test modules for the rest
// (the one under "AqcPropCalcMod" consumes every buffered sample).
const AqcRegistrar* Registrars() {
  static AqcRegistrar table[kAqcModuleKinds];
  for (int32_t k = 0; k < kAqcModuleKinds; ++k) table[k] = TestModules::Registrars()[k];
  table[kAqcModVad] = &AqcVadModRegister;
  table[kAqcModVadPro] = &AqcVadProModRegister;
  return table;
}

// --- signals -------------------------------------------------------------------------------

std::vector<uint8_t> Fixture(const std::string& name) { return PcmBytes(Testing::ReadSpeechFixture(name)); }

std::vector<uint8_t> Silence(uint32_t samples) { return std::vector<uint8_t>(size_t{samples} * 2, 0); }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& x, uint32_t times) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < times; ++i) out.insert(out.end(), x.begin(), x.end());
  return out;
}

uint32_t FramesOf(size_t bytes) {
  return bytes < kWindowBytes ? 0 : static_cast<uint32_t>((bytes - kWindowBytes) / kFrameBytes + 1);
}

// --- what the lists hold --------------------------------------------------------------------

struct Segment {
  int32_t first;
  int32_t last;
  bool operator==(const Segment& o) const { return first == o.first && last == o.last; }
};

std::string Describe(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) out += "[" + std::to_string(s.first) + "," + std::to_string(s.last) + "] ";
  return out;
}

struct Lists {
  std::vector<Segment> segments;
  std::vector<uint32_t> speechChunks;     // byte counts in list order
  std::vector<uint32_t> nonSpeechChunks;
  std::vector<uint8_t> speech;            // the chunks' bytes joined
  std::vector<uint8_t> nonSpeech;
  bool kindsAreSpeech = true;
};

void Collect(const AqcChunkList& list, std::vector<uint32_t>* sizes, std::vector<uint8_t>* bytes) {
  for (const AqcChunkNode* node = list.head; node != nullptr; node = node->next) {
    sizes->push_back(node->chunk->bytes);
    bytes->insert(bytes->end(), node->chunk->data, node->chunk->data + node->chunk->bytes);
  }
}

Lists ListsOf(const AqcAudioState& audio) {
  Lists out;
  for (const AqcSegment* s = audio.segments.head; s != nullptr; s = s->next) {
    out.segments.push_back({s->firstFrame, s->lastFrame});
    if (s->kind != 1) out.kindsAreSpeech = false;
  }
  Collect(audio.speech, &out.speechChunks, &out.speech);
  Collect(audio.nonSpeech, &out.nonSpeechChunks, &out.nonSpeech);
  return out;
}

// Chunks of exactly `chunk` bytes and one partial (non-empty) chunk last,
// `total` bytes in all.
std::vector<uint32_t> ChunkSizes(size_t total, uint32_t chunk) {
  std::vector<uint32_t> out(total / chunk, chunk);
  if (total % chunk != 0) out.push_back(static_cast<uint32_t>(total % chunk));
  return out;
}

// --- the reference: the engine's own frame statuses ---------------------------------------

struct Reference {
  std::vector<int16_t> statuses;  // of every frame read
  std::vector<Segment> segments;
  std::vector<uint8_t> speech;
  std::vector<uint8_t> nonSpeech;
};

Reference ReferenceOf(VadGlobal* global, const std::vector<uint8_t>& input) {
  Reference ref;
  VadInstance* vad = nullptr;
  EXPECT_EQ(scVADCreateInstance(global, &vad), 0);
  EXPECT_EQ(scVADStart(vad), 0);
  std::vector<uint8_t> sink(1 << 20);
  for (size_t at = 0; at < input.size(); at += 1024) {
    const size_t n = std::min<size_t>(1024, input.size() - at);
    const bool last = at + n == input.size();
    const VadAudioData chunk{input.data() + at, static_cast<int32_t>(n), 0, at == 0 ? 0 : (last ? 2 : 1)};
    VadWriteResult out{};
    EXPECT_EQ(scVADWriteData(vad, &chunk, &out), 0);
    // Keep the output rings empty.
    for (int16_t stream : {int16_t{0}, int16_t{1}}) {
      VadReadDesc desc{sink.data(), 0, 0, 0};
      EXPECT_EQ(scVADReadData(vad, &desc, static_cast<int32_t>(sink.size()), stream), 0);
    }
    // The statuses decided so far (the history holds the last 10240).
    for (;;) {
      int16_t status = -1;
      const int32_t answer = scVADGetStatus(vad, static_cast<int32_t>(ref.statuses.size()), &status);
      if (answer != 0) {
        EXPECT_TRUE(last ? answer == kVadNoMoreStatus : answer == 3) << answer;
        break;
      }
      ref.statuses.push_back(status);
    }
  }
  EXPECT_EQ(scVADDestroyInstance(global, vad), 0);
  for (size_t k = 0; k < ref.statuses.size(); ++k) {
    const bool speech = ref.statuses[k] == 1;
    auto& target = speech ? ref.speech : ref.nonSpeech;
    target.insert(target.end(), input.begin() + static_cast<std::ptrdiff_t>(k * kFrameBytes),
                  input.begin() + static_cast<std::ptrdiff_t>((k + 1) * kFrameBytes));
    if (speech && (k == 0 || ref.statuses[k - 1] != 1)) ref.segments.push_back({static_cast<int32_t>(k), 0});
    if (speech) ref.segments.back().last = static_cast<int32_t>(k);
  }
  return ref;
}

// --- an instance with the real module ----------------------------------------------------------

class VadModTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestModules::Reset();
    block = host.Block();
    AqcSetInitBlock(&block);
  }
  void TearDown() override {
    Close();
    AqcSetInitBlock(nullptr);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    EXPECT_FALSE(host.UnknownFree());
  }
  int32_t Open(VadModel model = VadModel::kTrained, const std::string& extra = "") {
    const std::string config = "aqc_modules=AqcVadMod#AqcPropCalcMod" + extra;
    int32_t answer = AQCInitialize(&global, TheImages(model).views, config.c_str());
    if (answer != 0) return answer;
    answer = AQCCreateInstance(global, &instance);
    if (answer != 0) return answer;
    AqcModChainUseRegistrars(&instance->chain, Registrars());
    return AQCStart(instance);
  }
  void Close() {
    if (instance != nullptr) { EXPECT_EQ(AQCDestoryInstance(global, instance), 0); }
    if (global != nullptr) { EXPECT_EQ(AQCUninitialize(global), 0); }
    instance = nullptr;
    global = nullptr;
  }
  // Writes `input` in chunks of the sizes `cut` gives (status 0 first, 2
  // last); the first non-zero answer.
  template <typename Cut>
  int32_t WriteAll(const std::vector<uint8_t>& input, Cut cut) {
    for (size_t at = 0; at < input.size();) {
      const size_t n = std::min<size_t>(cut(), input.size() - at);
      const bool last = at + n == input.size();
      const AqcAudioData data{input.data() + at, static_cast<int32_t>(n), 0, at == 0 ? 0 : (last ? 2 : 1)};
      const int32_t answer = AQCAudioWrite(instance, &data);
      if (answer != 0) return answer;
      at += n;
    }
    return 0;
  }
  int32_t WriteAll(const std::vector<uint8_t>& input, size_t chunk = 3200) {
    return WriteAll(input, [chunk] { return chunk; });
  }
  const AqcVadMod* Module() const { return AqcVadModOf(instance->chain.modules[0]); }

  EngineTestHost host;
  EngineInitParam block{};
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
};

// The lists of a finished recording against the reference.
void ExpectListsFollowReference(const Lists& lists, const Reference& ref, uint32_t chunkBytes) {
  EXPECT_TRUE(lists.kindsAreSpeech);
  EXPECT_EQ(lists.segments, ref.segments) << "module " << Describe(lists.segments) << "\nreference "
                                          << Describe(ref.segments);
  EXPECT_EQ(lists.speechChunks, ChunkSizes(ref.speech.size(), chunkBytes));
  EXPECT_EQ(lists.nonSpeechChunks, ChunkSizes(ref.nonSpeech.size(), chunkBytes));
  EXPECT_TRUE(lists.speech == ref.speech);
  EXPECT_TRUE(lists.nonSpeech == ref.nonSpeech);
}

// Segments in 10-ms frames and both lists on the speech fixtures and on
// synthetic recordings, with the edge cases of the module: a recording that
// ends inside speech, one without speech, 160000-byte chunks (maxPieceBytes
// 16000) with the partial chunk appended at End, larger chunks with a larger
// maxPieceBytes.
TEST_F(VadModTest, SegmentsAndChunkListsFollowTheFrameStatuses) {
  const std::vector<uint8_t> speech = Fixture("clean-us-m.wav");
  ASSERT_FALSE(speech.empty());
  // Cut inside words: the recording ends inside speech. At 22000 samples
  // (136 frames) the detector's position reaches the last frame read, which
  // is decided speech, so the segment is closed at the end of the input; at
  // 52000 samples the engine's flush decides the frame after the detector's
  // position non-speech, and the segment is closed by that frame.
  const std::vector<uint8_t> endsInSpeech(speech.begin(), speech.begin() + 2 * 22000);
  const std::vector<uint8_t> endsAfterFlush(speech.begin(), speech.begin() + 2 * 52000);
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    VadModel model;
    uint32_t maxFramesOnce;   // aqc_max_frames_once_append
    const char* expect;       // "speech", "none", "ends-in-speech"
  };
  const Case cases[] = {
      {"clean-us-m", speech, VadModel::kTrained, 100, "speech"},
      {"us-m-clean (vad fixture)", Fixture("../vad/us-m-clean.wav"), VadModel::kTrained, 100, "speech"},
      {"gb-f-white-snr10", Fixture("../vad/gb-f-white-snr10.wav"), VadModel::kTrained, 100, "speech"},
      {"four repeats, 15 s", Repeat(speech, 4), VadModel::kTrained, 100, "speech"},
      {"four repeats, chunks of 30 x 16000", Repeat(speech, 4), VadModel::kTrained, 300, "speech"},
      {"ends inside speech", endsInSpeech, VadModel::kTrained, 100, "ends-in-speech"},
      {"ends inside speech, flushed", endsAfterFlush, VadModel::kTrained, 100, "speech"},
      {"12 s digital silence", Silence(12 * 16000), VadModel::kTrained, 100, "none"},
      {"12 s white noise at -60 dBFS", PcmBytes(Testing::WhiteNoise(7, -60.0, 12 * 16000)), VadModel::kTrained, 100,
       "none"},
      {"analytic: clean-us-m", speech, VadModel::kAnalytic, 100, "speech"},
      {"analytic: silence", Silence(3 * 16000), VadModel::kAnalytic, 100, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.input.empty());
    ASSERT_EQ(Open(c.model, ",aqc_max_frames_once_append=" + std::to_string(c.maxFramesOnce)), 0);
    const uint32_t chunkBytes = c.maxFramesOnce / 100 * 16000 * 10;
    EXPECT_EQ(Module()->chunkBytes, chunkBytes);
    EXPECT_EQ(WriteAll(c.input), 0);
    const Reference ref = ReferenceOf(global->shared.vad, c.input);
    EXPECT_EQ(ref.statuses.size(), FramesOf(c.input.size()));
    const Lists lists = ListsOf(instance->audio);
    ExpectListsFollowReference(lists, ref, chunkBytes);
    const std::string expect = c.expect;
    if (expect == "none") {
      EXPECT_TRUE(lists.segments.empty());
      EXPECT_TRUE(lists.speechChunks.empty());
      EXPECT_EQ(lists.nonSpeech.size(), size_t{FramesOf(c.input.size())} * kFrameBytes);
    } else {
      EXPECT_FALSE(lists.segments.empty());
    }
    if (expect == "ends-in-speech") {
      ASSERT_FALSE(ref.statuses.empty());
      EXPECT_EQ(ref.statuses.back(), 1);
      ASSERT_FALSE(lists.segments.empty());
      EXPECT_EQ(lists.segments.back().last, static_cast<int32_t>(ref.statuses.size()) - 1);
    }
    EXPECT_EQ(AQCStop(instance), 0);
    Close();
  }
}

// A 3-second speech stream ends as one partial chunk, appended at End only:
// before the last piece the speech list is empty.
TEST_F(VadModTest, ShortSpeechStreamIsOnePartialChunkAppendedAtEnd) {
  const std::vector<uint8_t> speech = Fixture("clean-us-m.wav");
  ASSERT_EQ(Open(), 0);
  const std::vector<uint8_t> head(speech.begin(), speech.end() - 256);
  const std::vector<uint8_t> tail(speech.end() - 256, speech.end());
  const AqcAudioData first{head.data(), 256, 0, 0};
  ASSERT_EQ(AQCAudioWrite(instance, &first), 0);
  for (size_t at = 256; at < head.size(); at += 256) {
    const AqcAudioData more{head.data() + at, static_cast<int32_t>(std::min<size_t>(256, head.size() - at)), 0, 1};
    ASSERT_EQ(AQCAudioWrite(instance, &more), 0);
  }
  const Lists before = ListsOf(instance->audio);
  EXPECT_TRUE(before.speechChunks.empty());
  EXPECT_TRUE(before.nonSpeechChunks.empty());
  ASSERT_NE(Module()->speechFill.chunk, nullptr);
  EXPECT_GT(Module()->speechFill.position, 0u);
  const AqcAudioData last{tail.data(), 256, 0, 2};
  ASSERT_EQ(AQCAudioWrite(instance, &last), 0);
  const Lists after = ListsOf(instance->audio);
  const Reference ref = ReferenceOf(global->shared.vad, speech);
  ASSERT_GT(ref.speech.size(), 2u * 16000 * 2);
  ASSERT_LT(ref.speech.size(), 160000u);
  EXPECT_EQ(after.speechChunks, std::vector<uint32_t>{static_cast<uint32_t>(ref.speech.size())});
  ExpectListsFollowReference(after, ref, 160000);
  EXPECT_EQ(Module()->speechFill.chunk, nullptr);
  EXPECT_EQ(Module()->started, 0);
}

// The same segments and lists whether the recording comes in writes of 3200
// bytes (13 pieces each), of 256 bytes (one 128-sample piece each), of odd
// sizes, or of random sizes up to 3200 bytes.
TEST_F(VadModTest, ChunkInvariance) {
  const std::vector<uint8_t> input = Concat({Fixture("../vad/us-m-clean.wav"), Fixture("clean-gb-slow.wav")});
  ASSERT_FALSE(input.empty());
  std::mt19937 random(22);
  std::uniform_int_distribution<size_t> sizes(1, 3200);
  struct Cut {
    const char* name;
    std::function<size_t()> next;
  };
  const Cut cuts[] = {
      {"3200", [] { return size_t{3200}; }},
      {"256", [] { return size_t{256}; }},
      {"1001", [] { return size_t{1001}; }},
      {"random", [&] { return sizes(random); }},
  };
  std::vector<Lists> runs;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(WriteAll(input, cut.next), 0);
    runs.push_back(ListsOf(instance->audio));
    if (runs.size() == 1) ExpectListsFollowReference(runs[0], ReferenceOf(global->shared.vad, input), 160000);
    Close();
  }
  for (size_t i = 1; i < runs.size(); ++i) {
    SCOPED_TRACE(cuts[i].name);
    EXPECT_EQ(runs[i].segments, runs[0].segments);
    EXPECT_EQ(runs[i].speechChunks, runs[0].speechChunks);
    EXPECT_EQ(runs[i].nonSpeechChunks, runs[0].nonSpeechChunks);
    EXPECT_TRUE(runs[i].speech == runs[0].speech);
    EXPECT_TRUE(runs[i].nonSpeech == runs[0].nonSpeech);
  }
}

// A second start after a stop restarts the frame count at 0, with empty
// lists; a stop in the middle of a recording drops what was pending.
TEST_F(VadModTest, StartAfterStopStartsOver) {
  const std::vector<uint8_t> input = Concat({Silence(8000), Fixture("clean-us-m.wav")});
  ASSERT_EQ(Open(), 0);
  const Reference ref = ReferenceOf(global->shared.vad, input);
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      // Half a recording, then a stop.
      const std::vector<uint8_t> half(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(input.size() / 2));
      const AqcAudioData first{half.data(), 3200, 0, 0};
      ASSERT_EQ(AQCAudioWrite(instance, &first), 0);
      for (size_t at = 3200; at + 3200 <= half.size(); at += 3200) {
        const AqcAudioData more{half.data() + at, 3200, 0, 1};
        ASSERT_EQ(AQCAudioWrite(instance, &more), 0);
      }
      EXPECT_GT(Module()->nextFrame, 0);
    } else {
      ASSERT_EQ(WriteAll(input), 0);
      ExpectListsFollowReference(ListsOf(instance->audio), ref, 160000);
    }
    ASSERT_EQ(AQCStop(instance), 0);
    EXPECT_EQ(Module()->nextFrame, 0);
    EXPECT_EQ(Module()->speechFill.chunk, nullptr);
    EXPECT_EQ(Module()->nonSpeechFill.chunk, nullptr);
    EXPECT_EQ(instance->audio.segments.head, nullptr);
    EXPECT_EQ(instance->audio.speech.head, nullptr);
    ASSERT_EQ(AQCStart(instance), 0);
  }
}

// Allocation failures from the first start on, through a recording that
// fills a 160000-byte chunk of each stream (so that node allocations fail
// too): the failing call answers 7 (the voice-activity engine's and the
// buffer's own codes pass through), a failed write sticks until the stop,
// and after the teardown nothing is outstanding: a chunk that lost its node
// was freed on the spot, as nothing else refers to it.
TEST_F(VadModTest, FailAtKSweep) {
  const std::vector<uint8_t> speech = Fixture("clean-us-m.wav");
  const std::vector<uint8_t> input = Concat({Silence(6 * 16000), speech, speech, speech});
  int64_t k = 1;
  int32_t writeFailures = 0;
  for (;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    const std::string config = "aqc_modules=AqcVadMod#AqcPropCalcMod";
    ASSERT_EQ(AQCInitialize(&global, TheImages(VadModel::kTrained).views, config.c_str()), 0);
    ASSERT_EQ(AQCCreateInstance(global, &instance), 0);
    AqcModChainUseRegistrars(&instance->chain, Registrars());
    TestModules::Behaviour()[kAqcModPropCalc].initBytes = 0;
    host.FailAllocationAt(host.AllocationCalls() + k);
    int32_t answer = AQCStart(instance);
    bool failed = answer != 0;
    bool writeFailed = false;
    if (!failed) {
      answer = WriteAll(input);
      if (answer != 0) {
        failed = true;
        writeFailed = true;
        ++writeFailures;
        // Sticky until the stop.
        const AqcAudioData more{input.data(), 256, 0, 1};
        EXPECT_EQ(AQCAudioWrite(instance, &more), answer);
        AqcResult* result = nullptr;
        EXPECT_EQ(AQCGetResult(instance, &result), answer);
      }
    }
    if (failed && writeFailed) {
      EXPECT_EQ(answer, 7);
    } else if (failed) {
      // 5: the sample buffer; 11: the four-threshold detector's history.
      EXPECT_TRUE(answer == 7 || answer == 5 || answer == 11) << answer;
    } else {
      AqcResult* result = nullptr;
      answer = AQCGetResult(instance, &result);
      failed = answer != 0;
      if (failed) { EXPECT_EQ(answer, 7); }
      if (!failed) {
        // Full chunks in both lists: their node allocations were among the
        // calls that failed once each.
        const Lists lists = ListsOf(instance->audio);
        EXPECT_GE(lists.speechChunks.size(), 2u);
        EXPECT_GE(lists.nonSpeechChunks.size(), 2u);
        EXPECT_EQ(lists.speechChunks.front(), 160000u);
        EXPECT_EQ(lists.nonSpeechChunks.front(), 160000u);
      }
    }
    const bool started = instance->built != 0;
    host.FailAllocationAt(0);
    if (started) { EXPECT_EQ(AQCStop(instance), 0); }
    Close();
    ASSERT_EQ(host.OutstandingBlocks(), 0);
    if (!failed) break;
  }
  EXPECT_GT(k, 20);
  EXPECT_GT(writeFailures, 4);
}

// Past 65535 frames (11 minutes) the frame numbers go on (32-bit), and the
// walk over the engine's statuses keeps up with its history of 10240
// frames: 95 repeats of a 7-second fixture, 67300 frames.
TEST_F(VadModTest, LongRecordingKeepsCountingFrames) {
  const std::vector<uint8_t> input = Repeat(Fixture("../vad/us-m-clean.wav"), 95);
  ASSERT_GT(FramesOf(input.size()), 65536u);
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(WriteAll(input), 0);
  const Reference ref = ReferenceOf(global->shared.vad, input);
  const Lists lists = ListsOf(instance->audio);
  ExpectListsFollowReference(lists, ref, 160000);
  ASSERT_GE(lists.segments.size(), 95u * 3);
  EXPECT_GT(lists.segments.back().first, 65535);
}

// The node of a full chunk cannot be had: the chunk (record and data) is
// freed at once, the piece answers 7 and the error sticks, so no result is
// built on the lost audio. Digital silence: no allocation of the
// voice-activity engine comes between.
TEST_F(VadModTest, ChunkWithoutNodeIsFreedAndSeven) {
  ASSERT_EQ(Open(), 0);
  const std::vector<uint8_t> silence = Silence(7 * 16000);
  int32_t answer = 0;
  int64_t before = 0;
  bool armed = false;
  size_t at = 0;
  for (; at < silence.size() && answer == 0; at += 256) {
    if (!armed && Module()->nonSpeechFill.chunk != nullptr) {
      host.FailAllocationAt(host.AllocationCalls() + 1);
      armed = true;
    }
    before = host.OutstandingBlocks();
    const AqcAudioData piece{silence.data() + at, 256, 0, at == 0 ? 0 : 1};
    answer = AQCAudioWrite(instance, &piece);
  }
  host.FailAllocationAt(0);
  ASSERT_TRUE(armed);
  EXPECT_EQ(answer, 7);
  // At 160000 bytes of non-speech: the chunk filled and went.
  EXPECT_GE(at, 160000u);
  EXPECT_EQ(host.OutstandingBlocks(), before - 2);
  EXPECT_EQ(instance->audio.nonSpeech.head, nullptr);
  EXPECT_EQ(Module()->nonSpeechFill.chunk, nullptr);
  const AqcAudioData more{silence.data(), 256, 0, 2};
  EXPECT_EQ(AQCAudioWrite(instance, &more), 7);
  AqcResult* result = nullptr;
  EXPECT_EQ(AQCGetResult(instance, &result), 7);
  // A stop clears it; the next recording is whole.
  ASSERT_EQ(AQCStop(instance), 0);
  ASSERT_EQ(AQCStart(instance), 0);
  ASSERT_EQ(WriteAll(silence), 0);
  EXPECT_EQ(ListsOf(instance->audio).nonSpeechChunks, ChunkSizes(size_t{FramesOf(silence.size())} * kFrameBytes, 160000));
}

// --- AqcVadMod without a voice-activity global; the registrar's seam ----------------------

TEST(VadModRecord, InitWithoutVoiceActivityGlobalGives3AndLeavesNothing) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* runtime = nullptr;
  ASSERT_EQ(RtCreate(&runtime, &block, 40960), 0);
  const int64_t baseline = host.OutstandingBlocks();
  AqcAudioState audio{};
  const AqcInputSettings settings{16000, 100, 24000, 20, 0, 20, 0, 0, 0, 0, 10, 0};
  ASSERT_EQ(AqcAudioStateSetup(&audio, runtime, settings), 0);
  AqcShared shared{};
  AqcContext context{runtime, nullptr, &audio, nullptr, &shared, nullptr};
  EXPECT_EQ(AqcVadModRegister(nullptr), nullptr);
  AqcModule* module = AqcVadModRegister(&context);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->init(module), 3);
  EXPECT_EQ(module->release(module), 3);
  EXPECT_EQ(module->destroy(module), 0);
  EXPECT_EQ(AqcAudioStateRelease(&audio), 0);
  EXPECT_EQ(host.OutstandingBlocks(), baseline);
  RtDestroy(runtime);
  // The built-in table holds both voice-activity modules.
  EXPECT_EQ(kAqcModuleRegistrars[kAqcModVad], &AqcVadModRegister);
  EXPECT_EQ(kAqcModuleRegistrars[kAqcModVadPro], &AqcVadProModRegister);
}

// --- AqcVadProMod over a buffer and segment list of the test's ---------------------------

// Sample i of the recording: a value that identifies it.
int16_t SampleAt(uint64_t i) { return static_cast<int16_t>((i * 7919) & 0x7FFF); }

class VadProTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block = host.Block();
    ASSERT_EQ(RtCreate(&runtime, &block, 40960), 0);
    baseline = host.OutstandingBlocks();
    const AqcInputSettings settings{16000, 100, 24000, 20, 0, 20, 0, 0, 0, 0, 10, 0};
    ASSERT_EQ(AqcAudioStateSetup(&audio, runtime, settings), 0);
    context = AqcContext{runtime, nullptr, &audio, nullptr, nullptr, nullptr};
    module = AqcVadProModRegister(&context);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->init(module), 0);
  }
  void TearDown() override {
    EXPECT_EQ(module->release(module), 0);
    EXPECT_EQ(module->destroy(module), 0);
    EXPECT_EQ(AqcAudioStateRelease(&audio), 0);
    EXPECT_EQ(host.OutstandingBlocks(), baseline);
    RtDestroy(runtime);
  }
  // Appends `samples` samples of the recording in 256-byte pieces; with
  // `consumeAll` every buffered sample is marked consumed after each piece,
  // as the signal-property module does.
  void Append(uint32_t samples, bool consumeAll) {
    for (uint32_t done = 0; done < samples;) {
      const uint32_t n = std::min<uint32_t>(128, samples - done);
      std::vector<int16_t> piece(n);
      for (uint32_t i = 0; i < n; ++i) piece[i] = SampleAt(written + i);
      const std::vector<uint8_t> bytes = PcmBytes(piece);
      AqcPiece p{bytes.data(), static_cast<uint32_t>(bytes.size()), written == 0 ? 0 : 1};
      const AqcInputSettings settings{16000, 100, 24000, 20, 0, 20, 0, 0, 0, 0, 10, 0};
      ASSERT_EQ(AqcWriteAudio(&audio.input, &p, settings), 0);
      written += n;
      done += n;
      if (consumeAll) audio.input.consumed = audio.input.bufferedSamples;
    }
  }
  // The recording's bytes of frames [first, endFrame) that the buffer holds
  // (samples droppedSamples .. droppedSamples + bufferedSamples - 1).
  std::vector<uint8_t> Held(int64_t first, int64_t endFrame) const {
    const int64_t lo = std::max<int64_t>(first * kFrameSamples, static_cast<int64_t>(audio.input.droppedSamples));
    const int64_t hi = std::min<int64_t>(endFrame * kFrameSamples,
                                         static_cast<int64_t>(audio.input.droppedSamples) + audio.input.bufferedSamples);
    std::vector<int16_t> out;
    for (int64_t i = lo; i < hi; ++i) out.push_back(SampleAt(static_cast<uint64_t>(i)));
    return PcmBytes(out);
  }

  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
  int64_t baseline = 0;
  AqcAudioState audio{};
  AqcContext context{};
  AqcModule* module = nullptr;
  uint64_t written = 0;
};

// Each segment not cut yet: the stretch in front of it to the non-speech
// list, the segment to the speech list, in chunks of at most 2 x 16000
// bytes; the samples up to the segment's end are marked consumed, and the
// next cut starts where the buffer now begins.
TEST_F(VadProTest, CutsTheBufferAlongTheSegments) {
  const auto* pro = AqcVadProModOf(module);
  EXPECT_EQ(pro->chunkBytes, 32000u);
  Append(100 * kFrameSamples, false);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 10, 29), 0);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 50, 60), 0);
  ASSERT_EQ(module->process(module), 0);
  Lists lists = ListsOf(audio);
  EXPECT_TRUE(lists.speech == Concat({Held(10, 30), Held(50, 61)}));
  EXPECT_TRUE(lists.nonSpeech == Concat({Held(0, 10), Held(30, 50)}));
  EXPECT_EQ(lists.speechChunks, (std::vector<uint32_t>{20 * 320, 11 * 320}));
  EXPECT_EQ(audio.input.consumed, 61 * kFrameSamples);
  EXPECT_EQ(pro->cutSegments, 2u);
  // Nothing new: nothing cut.
  ASSERT_EQ(module->process(module), 0);
  EXPECT_EQ(ListsOf(audio).speech.size(), lists.speech.size());

  // The consumed samples leave the buffer at the next piece; a long segment
  // comes in chunks of 32000 bytes.
  Append(150 * kFrameSamples, false);
  ASSERT_EQ(audio.input.droppedSamples, 61 * kFrameSamples);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 70, 219), 0);
  const std::vector<uint8_t> expectedGap = Held(61, 70);
  const std::vector<uint8_t> expectedSpeech = Held(70, 220);
  ASSERT_EQ(module->process(module), 0);
  lists = ListsOf(audio);
  EXPECT_EQ(lists.speechChunks, (std::vector<uint32_t>{20 * 320, 11 * 320, 32000, 16000}));
  EXPECT_TRUE(std::equal(expectedSpeech.begin(), expectedSpeech.end(), lists.speech.end() - 48000));
  EXPECT_TRUE(std::equal(expectedGap.begin(), expectedGap.end(), lists.nonSpeech.end() - 9 * 320));
  EXPECT_EQ(audio.input.consumed, 220 * kFrameSamples - audio.input.droppedSamples);

  // Reset: lists emptied, the count starts over.
  ASSERT_EQ(module->reset(module), 0);
  EXPECT_EQ(audio.speech.head, nullptr);
  EXPECT_EQ(pro->cutSegments, 0u);
}

// Cuts at frame x 320 - 2 x droppedSamples fall before the buffer for
// segments whose audio another module has consumed, and beyond it for
// frames not buffered yet: they are clamped to the buffered samples.
TEST_F(VadProTest, CutsAreClampedToTheBufferedSamples) {
  struct Case {
    int32_t first;
    int32_t last;
  };
  // Appended in pieces of 128 samples, all consumed: the buffer holds only
  // the last piece (samples 31872 .. 31999 after 200 frames).
  Append(200 * kFrameSamples, true);
  ASSERT_EQ(audio.input.bufferedSamples, 128u);
  ASSERT_EQ(audio.input.droppedSamples, 200u * kFrameSamples - 128);
  const Case cases[] = {
      {10, 29},     // wholly dropped: no chunk
      {150, 198},   // ends before the buffer
      {199, 199},   // the last frame: 128 of its 160 samples held
      {198, 400},   // reaches past the buffered samples
      {500, 600},   // after everything buffered
  };
  std::vector<uint8_t> speech;
  std::vector<uint8_t> nonSpeech;
  int64_t previousEnd = 0;
  for (const Case& c : cases) ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, c.first, c.last), 0);
  for (const Case& c : cases) {
    const std::vector<uint8_t> gap = Held(previousEnd, c.first);
    const std::vector<uint8_t> seg = Held(c.first, int64_t{c.last} + 1);
    nonSpeech.insert(nonSpeech.end(), gap.begin(), gap.end());
    speech.insert(speech.end(), seg.begin(), seg.end());
    previousEnd = int64_t{c.last} + 1;
  }
  ASSERT_EQ(module->process(module), 0);
  const Lists lists = ListsOf(audio);
  EXPECT_TRUE(lists.speech == speech);
  EXPECT_TRUE(lists.nonSpeech == nonSpeech);
  // Frame 199's 128 held samples, and the same samples again for the
  // segment from 198 on.
  EXPECT_EQ(lists.speech.size(), 2u * 128 * 2);
  EXPECT_EQ(audio.input.consumed, audio.input.bufferedSamples);
  EXPECT_EQ(AqcVadProModOf(module)->cutSegments, 5u);
}

// Allocation failures while cutting: 7, and whatever could not be linked
// was freed (nothing outstanding once the lists are freed).
TEST_F(VadProTest, FailAtKWhileCutting) {
  Append(100 * kFrameSamples, false);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 10, 29), 0);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 50, 60), 0);
  const int64_t held = host.OutstandingBlocks();
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    AqcVadProModOf(module)->cutSegments = 0;
    host.FailAllocationAt(host.AllocationCalls() + k);
    const int32_t answer = module->process(module);
    host.FailAllocationAt(0);
    AqcChunkListFree(&audio.speech);
    AqcChunkListFree(&audio.nonSpeech);
    EXPECT_EQ(host.OutstandingBlocks(), held);
    if (answer == 0) break;
    EXPECT_EQ(answer, 7);
  }
}

}  // namespace
}  // namespace Corvane::Engines
