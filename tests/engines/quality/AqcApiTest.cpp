// The audio-quality API with recording test modules in its chain: the cut
// of AQCAudioWrite data into pieces, the states and their codes, the sticky
// error, the result records, the input path seen through the API (WAV head,
// leading zeros, the full 2-second buffer), handle checks with destroyed,
// foreign and wrong-kind handles, and allocation-failure sweeps over the
// whole call sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "AqcFrameTestSupport.h"
#include "engines/quality/AqcEngine.h"
#include "engines/quality/AqcHighPass.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"
#include "tools/vadimage/VadImageWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::ModuleEvent;
using Testing::PcmBytes;
using Testing::QuarantineHost;
using Testing::TestModules;
using Testing::WavHead;

// The entries of views point into the vectors of the same object, so views has to stay the last
// member: members are initialized in order of declaration. A copy of this struct would still point
// into the vectors of its source. The third entry is left empty, and AQCInitialize accepts that.
struct Images {
  std::vector<uint8_t> vad = Tools::WriteVadImage(Tools::VadAnalyticSpec(Tools::VadAnalyticDefaults()));
  std::vector<uint8_t> modelSet = Tools::WriteModelSet(Tools::AnalyticModelSet());
  std::vector<uint8_t> network = std::vector<uint8_t>(64, 0x5A);
  AqcModelImage views[kAqcModelImageCount] = {
      {vad.data(), vad.size()}, {modelSet.data(), modelSet.size()}, {nullptr, 0}, {network.data(), network.size()}};
};

// The static object is built on the first call and lives until the process ends, so the views
// handed to AQCInitialize stay valid through every test.
const Images& TheImages() {
  static const Images images;
  return images;
}

// A signal without zero samples.
std::vector<uint8_t> Audio(uint32_t bytes) {
  // One sample more than bytes / 2 covers an odd byte count: 257 bytes need 129 samples, or 258
  // bytes, of which the resize drops the last. The magnitudes run from 700 to 999 with alternating
  // signs, so no sample is zero and the removal of leading zeros has nothing to cut.
  std::vector<int16_t> samples(bytes / 2 + 1);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 2 == 0 ? 1 : -1) * (700 + i % 300));
  std::vector<uint8_t> out = PcmBytes(samples);
  out.resize(bytes);
  return out;
}

// Writes `bytes` whole, or with the byte count `count` when given.
constexpr int32_t kWhole = INT32_MIN;
// A count of its own lets a test pass 0, -1 or -3200 along with a valid pointer, or write only the
// front of a longer vector. The default is INT32_MIN so that -1 stays usable as a real count.
int32_t Write(AqcInstance* instance, const std::vector<uint8_t>& bytes, int32_t status, int32_t count = kWhole) {
  const AqcAudioData data{bytes.data(), count == kWhole ? static_cast<int32_t>(bytes.size()) : count, 0, status};
  return AQCAudioWrite(instance, &data);
}

// TearDown destroys whatever global and instance still point to. A test that destroys its handles
// itself has to set both members to nullptr, and a test that uses handles of its own leaves them
// null.
class ApiTest : public ::testing::Test {
 protected:
  // The block has to be set before the first AQCInitialize, which answers 3 without one. It is a
  // member because the API is given its address and must find it there for the whole test.
  void SetUp() override {
    TestModules::Reset();
    block = host.Block();
    AqcSetInitBlock(&block);
  }
  // The instance goes before the global that made it. The host is asked last, when both are gone,
  // so a block that a test leaves behind shows up here as outstanding.
  void TearDown() override {
    if (instance != nullptr) {
      EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
    }
    if (global != nullptr) {
      EXPECT_EQ(AQCUninitialize(global), 0);
    }
    AqcSetInitBlock(nullptr);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    EXPECT_FALSE(host.UnknownFree());
  }
  // A global with `config` and an instance whose chain builds test modules.
  void Open(const char* config = "aqc_modules=AqcVadMod") {
    ASSERT_EQ(AQCInitialize(&global, TheImages().views, config), 0);
    ASSERT_EQ(AQCCreateInstance(global, &instance), 0);
    // The chain creates its modules during the first AQCStart, so the registrars have to be
    // swapped between the creation of the instance and that start.
    AqcModChainUseRegistrars(&instance->chain, TestModules::Registrars());
  }
  // The pieces that reached the chain: (bytes, status) of every Process,
  // and 'E' marks.
  static std::string Pieces() {
    // Only P and E events count, so Init, Reset and the others may stand in the log. The space
    // goes in front of each later entry: a last piece of 128 bytes with status 2 and its end mark
    // read "128/2 E".
    std::string out;
    for (const ModuleEvent& e : TestModules::Log()) {
      if (e.op == 'P') out += (out.empty() ? "" : " ") + std::to_string(e.curBytes) + "/" + std::to_string(e.curStatus);
      if (e.op == 'E') out += " E";
    }
    return out;
  }

  EngineTestHost host;
  EngineInitParam block{};
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
};

// Pieces are joined by single spaces with none at either end, to match the format of Pieces:
// Repeat("256/1", 2) gives "256/1 256/1".
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + piece;
  return out;
}

// 3200 bytes are 12 pieces of 256 and one of 128. Status 0 goes to the first piece only and status
// 2 to the last piece only; the others carry 1. A status outside 0 to 2 reaches the chain when the
// chunk fits one piece (200/7), while a longer chunk with it (300/7) answers 0 and passes nothing
// on.
TEST_F(ApiTest, WritesAreCutIntoPiecesOfAtMost256Bytes) {
  struct Case {
    int32_t bytes;
    int32_t status;
    int32_t answer;
    std::string pieces;
  };
  const Case cases[] = {
      {3200, 0, 0, "256/0 " + Repeat("256/1", 11) + " 128/1"},
      {3200, 2, 0, Repeat("256/1", 12) + " 128/2 E"},
      {3200, 1, 0, Repeat("256/1", 12) + " 128/1"},
      {512, 2, 0, "256/1 256/2 E"},
      {3072, 2, 0, Repeat("256/1", 11) + " 256/2 E"},
      {512, 0, 0, "256/0 256/1"},
      // The odd byte of a chunk that is not the last waits for the next one.
      {257, 0, 0, "256/0"},
      {1, 1, 0, ""},
      {300, 7, 0, ""},
      {300, -1, 0, ""},
      {200, 7, 0, "200/7"},
      {256, 2, 0, "256/2 E"},
      {256, 0, 0, "256/0"},
      {1, 2, 0, "1/2 E"},
      // Refused by the input path: nothing reaches the chain, End included.
      {0, 2, 3, ""},
      {-1, 0, 3, ""},
      {-3200, 2, 3, ""},
  };
  Open();
  const std::vector<uint8_t> audio = Audio(3200);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + "/" + std::to_string(c.status));
    // Each row runs in a session of its own, because a sticky error or a carried odd byte would
    // otherwise leak into the next row. The log is cleared as well, since the extra 100-byte write
    // at the end of a row leaves pieces in it.
    ASSERT_EQ(AQCStart(instance), 0);
    TestModules::Log().clear();
    EXPECT_EQ(Write(instance, audio, c.status, c.bytes), c.answer);
    EXPECT_EQ(Pieces(), c.pieces);
    // A failure sticks until the stop.
    EXPECT_EQ(Write(instance, audio, 1, 100), c.answer);
    // The stop answers 0 even after refused writes: the sticky code belongs to the session and is
    // not reported again here.
    EXPECT_EQ(AQCStop(instance), 0);
  }
}

// Chunks of odd byte counts: the buffer holds the caller's bytes in order,
// each sample from the two bytes written for it, the odd byte of a chunk
// carried into the next one (the last chunk's odd byte has no partner).
TEST_F(ApiTest, OddChunksKeepTheByteStream) {
  struct Step {
    int32_t bytes;
    int32_t status;
    std::string pieces;
  };
  // The carried byte joins the next chunk: 257 passes 256 and keeps 1, 1 + 100 passes 100 and
  // keeps 1, 1 + 1 passes 2, 3 passes 2 and keeps 1, and 1 + 511 passes two pieces of 256. The
  // last chunk keeps nothing back, so its 3 bytes pass as they are.
  const std::vector<Step> steps = {
      {257, 0, "256/0"}, {100, 1, "100/1"}, {1, 1, "2/1"}, {3, 1, "2/1"}, {511, 1, "256/1 256/1"}, {3, 2, "3/2 E"},
  };
  TestModules::Behaviour()[kAqcModVad].capture = true;
  Open();
  const std::vector<uint8_t> audio = Audio(3200);
  ASSERT_EQ(AQCStart(instance), 0);
  uint32_t at = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.bytes) + "/" + std::to_string(step.status));
    TestModules::Log().clear();
    const AqcAudioData data{audio.data() + at, step.bytes, 0, step.status};
    ASSERT_EQ(AQCAudioWrite(instance, &data), 0);
    EXPECT_EQ(Pieces(), step.pieces);
    // Each chunk starts where the one before it ended, so together they form one stretch of audio
    // and the captured samples can be compared with it in a single memcmp.
    at += static_cast<uint32_t>(step.bytes);
  }
  // 875 bytes written: 437 samples reach the modules, in order; the last
  // chunk's odd byte has no partner.
  const std::vector<int16_t>& captured = TestModules::Captured();
  ASSERT_EQ(instance->audio.input.totalSamples, 437u);
  ASSERT_EQ(captured.size(), 437u);
  EXPECT_EQ(std::memcmp(captured.data(), audio.data(), 874), 0);
  EXPECT_EQ(AQCStop(instance), 0);
  // A stop forgets a carried byte.
  ASSERT_EQ(AQCStart(instance), 0);
  // Three bytes make one sample and leave one byte over, which waits in carried for a partner.
  const AqcAudioData odd{audio.data(), 3, 0, 0};
  ASSERT_EQ(AQCAudioWrite(instance, &odd), 0);
  EXPECT_EQ(instance->carried, 1u);
  EXPECT_EQ(AQCStop(instance), 0);
  EXPECT_EQ(instance->carried, 0u);
}

// Code 331 means that the call does not fit the state and leaves no trace: the AQCSetParam after
// three such answers still gives 0. Codes 6 and 332 from AQCSetParam do stick, and then even valid
// calls repeat them until a start or a stop clears them.
TEST_F(ApiTest, StatesAndTheirCodes) {
  Open();
  const std::vector<uint8_t> audio = Audio(3200);
  AqcResult* result = nullptr;
  // Created: writes, results and stops are refused, without sticking.
  EXPECT_EQ(Write(instance, audio, 0), 331);
  EXPECT_EQ(AQCGetResult(instance, &result), 331);
  EXPECT_EQ(AQCStop(instance), 331);
  EXPECT_EQ(AQCSetParam(instance, "aqc_min_snr", "20"), 0);
  ASSERT_EQ(AQCStart(instance), 0);
  // Running: only aqc_time_len.
  EXPECT_EQ(AQCSetParam(instance, "aqc_time_len", "3000"), 0);
  EXPECT_EQ(instance->param.timeLenMs, 3000u);
  EXPECT_EQ(AQCSetParam(instance, "aqc_min_snr", "20"), 6);
  EXPECT_EQ(Write(instance, audio, 0), 6);
  EXPECT_EQ(AQCGetResult(instance, &result), 6);
  EXPECT_EQ(AQCSetParam(instance, "aqc_time_len", "3000"), 6);
  // A second start clears it and changes nothing else.
  EXPECT_EQ(AQCStart(instance), 0);
  EXPECT_EQ(Write(instance, audio, 0), 0);
  EXPECT_EQ(AQCSetParam(instance, "aqc_sample_rate", "8000"), 6);
  EXPECT_EQ(AQCStop(instance), 0);
  // aqc_time_len holds for one session only; the stop puts it back to 0.
  EXPECT_EQ(instance->param.timeLenMs, 0u);
  // Stopped: writes 331; every key but aqc_sample_rate.
  EXPECT_EQ(Write(instance, audio, 1), 331);
  EXPECT_EQ(AQCStop(instance), 331);
  EXPECT_EQ(AQCSetParam(instance, "aqc_sample_rate", "16000"), 6);
  EXPECT_EQ(AQCStart(instance), 0);
  EXPECT_EQ(Write(instance, audio, 0), 0);
  EXPECT_EQ(AQCStop(instance), 0);
  EXPECT_EQ(AQCSetParam(instance, "aqc_min_snr", "30"), 0);
  EXPECT_EQ(AQCSetParam(instance, "aqc_no_such_key", "1"), 332);
  // The key and the value are valid and were accepted two calls earlier; the 332 is the stuck
  // answer to the unknown key.
  EXPECT_EQ(AQCSetParam(instance, "aqc_min_snr", "30"), 332);
  EXPECT_EQ(AQCStart(instance), 0);
  EXPECT_EQ(AQCSetParam(instance, "aqc_time_len", "100"), 0);
  // Small values are raised to 200, so 100 becomes 200, while the 3000 set earlier was kept as
  // given.
  EXPECT_EQ(instance->param.timeLenMs, 200u);
  EXPECT_EQ(AQCStop(instance), 0);
  // The chain was built once; starts after stops reuse it.
  EXPECT_EQ(TestModules::Summary("I"), "V1I");
  // Resets come from the stop. Three stops succeeded, which gives three resets of the same module
  // object; the stops refused with 331 added none.
  EXPECT_EQ(TestModules::Summary("R"), "V1R V1R V1R");
}

// A null global gives 330 to AQCUninitialize and AQCCreateInstance but 3 to AQCDestoryInstance.
// Bad arguments to a running instance stick, which is why each of them gets its own start and
// stop.
TEST_F(ApiTest, NullAndBadHandles) {
  Open();
  AqcResult* result = nullptr;
  AqcInstance* i = nullptr;
  EXPECT_EQ(AQCInitialize(nullptr, TheImages().views, nullptr), 3);
  EXPECT_EQ(AQCUninitialize(nullptr), 330);
  EXPECT_EQ(AQCCreateInstance(nullptr, &i), 330);
  EXPECT_EQ(AQCCreateInstance(global, nullptr), 3);
  EXPECT_EQ(AQCDestoryInstance(nullptr, instance), 3);
  EXPECT_EQ(AQCDestoryInstance(global, nullptr), 3);
  EXPECT_EQ(AQCSetParam(nullptr, "aqc_min_snr", "1"), 3);
  EXPECT_EQ(AQCStart(nullptr), 3);
  EXPECT_EQ(AQCAudioWrite(nullptr, nullptr), 3);
  EXPECT_EQ(AQCGetResult(nullptr, &result), 3);
  EXPECT_EQ(AQCStop(nullptr), 3);
  ASSERT_EQ(AQCStart(instance), 0);
  EXPECT_EQ(AQCAudioWrite(instance, nullptr), 3);
  EXPECT_EQ(AQCStop(instance), 0);
  ASSERT_EQ(AQCStart(instance), 0);
  const AqcAudioData noData{nullptr, 100, 0, 0};
  EXPECT_EQ(AQCAudioWrite(instance, &noData), 3);
  EXPECT_EQ(AQCStop(instance), 0);
  ASSERT_EQ(AQCStart(instance), 0);
  EXPECT_EQ(AQCGetResult(instance, nullptr), 3);
  // This call is correct in itself; it answers 3 because the null result pointer of the call
  // before has stuck.
  EXPECT_EQ(AQCGetResult(instance, &result), 3);
  EXPECT_EQ(AQCStop(instance), 0);
  // Wrong magic: 3, but 334 at the stop.
  const uint32_t magic = instance->magic;
  instance->magic = 0x0C012F53;
  EXPECT_EQ(AQCStart(instance), 3);
  EXPECT_EQ(AQCStop(instance), 334);
  EXPECT_EQ(AQCSetParam(instance, "aqc_min_snr", "1"), 3);
  EXPECT_EQ(AQCGetResult(instance, &result), 3);
  EXPECT_EQ(AQCDestoryInstance(global, instance), 3);
  instance->magic = magic;
  global->magic = 0;
  EXPECT_EQ(AQCUninitialize(global), 3);
  EXPECT_EQ(AQCCreateInstance(global, &i), 3);
  EXPECT_EQ(AQCDestoryInstance(global, instance), 3);
  global->magic = kAqcGlobalMagic;
}

TEST_F(ApiTest, ResultsListReportedItemsInSlotOrderAndStayValidUntilTheStop) {
  Open("aqc_modules=AqcVadMod#AqcExpDtctMod");
  // The verdict module stores slots 10, 3 and 7 (7 not reported), the
  // other module slot 1.
  TestModules::Behaviour()[kAqcModExpDtct].itemsAtEnd = {
      {77, 10, 1010, -1, 12, 0}, {77, 3, 1000, -1, 45, 0}, {77, 7, 1007, 0, 80, 2}};
  TestModules::Behaviour()[kAqcModVad].itemsAtEnd = {{77, 1, 1001, -1, 8000, 0}};
  ASSERT_EQ(AQCStart(instance), 0);
  // This record is taken before any audio and kept, so that the check further down can tell
  // whether later calls reuse or change it.
  AqcResult* before = nullptr;
  ASSERT_EQ(AQCGetResult(instance, &before), 0);
  EXPECT_EQ(before->nCnt, 0);
  const std::vector<uint8_t> audio = Audio(3200);
  ASSERT_EQ(Write(instance, audio, 0), 0);
  // Status 2 makes the chain run its end step, and only there do the test modules store their
  // items.
  ASSERT_EQ(Write(instance, audio, 2), 0);
  AqcResult* first = nullptr;
  AqcResult* second = nullptr;
  ASSERT_EQ(AQCGetResult(instance, &first), 0);
  ASSERT_EQ(AQCGetResult(instance, &second), 0);
  // Reading does not use the items up: two calls in a row give two separate records with the same
  // content.
  for (AqcResult* r : {first, second}) {
    ASSERT_EQ(r->nCnt, 3);
    EXPECT_EQ(r->items[0]->slot, 1);
    EXPECT_EQ(r->items[0]->code, 1001);
    EXPECT_EQ(r->items[0]->value, 8000);
    EXPECT_EQ(r->items[1]->slot, 3);
    EXPECT_EQ(r->items[1]->value, 45);
    EXPECT_EQ(r->items[2]->slot, 10);
    EXPECT_EQ(r->items[2]->code, 1010);
    // The reserved word is not copied.
    EXPECT_EQ(r->items[2]->reserved, 0u);
  }
  // Every record since the start is still readable (the sanitizer would
  // catch a freed one).
  EXPECT_EQ(before->nCnt, 0);
  EXPECT_NE(first, second);
  // The records last only up to this stop, so before, first and second must not be read after it.
  EXPECT_EQ(AQCStop(instance), 0);
  // The new session starts without the items of the old one, though the instance and its modules
  // are the same.
  ASSERT_EQ(AQCStart(instance), 0);
  AqcResult* after = nullptr;
  ASSERT_EQ(AQCGetResult(instance, &after), 0);
  EXPECT_EQ(after->nCnt, 0);
  EXPECT_EQ(AQCStop(instance), 0);
}

TEST_F(ApiTest, TheInputPathThroughTheApi) {
  struct Case {
    const char* name;
    const char* config;
    std::vector<uint8_t> first;  // written as a first chunk, then 3200 bytes
    int32_t answer;
    uint64_t samples;  // appended
  };
  // The head and 3156 bytes of audio fill exactly 3200 bytes. The head is not counted as audio, so
  // this chunk adds 1578 samples and the next one 1600, or 3178 in all.
  std::vector<uint8_t> wav = WavHead(44, 1, 16000, 16, 6400);
  const std::vector<uint8_t> tail = Audio(3200 - 44);
  wav.insert(wav.end(), tail.begin(), tail.end());
  std::vector<uint8_t> stereo = wav;
  // Byte 22 of a WAV head is the low byte of the channel count. Two channels are refused with 21
  // and nothing is appended.
  stereo[22] = 2;
  // 4000 bytes are 2000 zero samples, followed by 400 samples of audio. With the removal switched
  // on, 400 of the zeros stay and 1600 are dropped, so the chunk adds 800 samples and not 2400.
  std::vector<uint8_t> zeros(4000, 0);
  const std::vector<uint8_t> after = Audio(800);
  zeros.insert(zeros.end(), after.begin(), after.end());
  const Case cases[] = {
      {"44-byte head", "aqc_modules=AqcVadMod", wav, 0, (3200 - 44) / 2 + 1600},
      {"stereo head", "aqc_modules=AqcVadMod", stereo, 21, 0},
      {"2000 leading zeros", "aqc_modules=AqcVadMod,aqc_remove_front_zero=1", zeros, 0, 400 + 400 + 1600},
      {"zeros kept", "aqc_modules=AqcVadMod", zeros, 0, 2400 + 1600},
  };
  const std::vector<uint8_t> more = Audio(3200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModules::Reset();
    Open(c.config);
    ASSERT_EQ(AQCStart(instance), 0);
    EXPECT_EQ(Write(instance, c.first, 0), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(Write(instance, more, 2), 0);
      EXPECT_EQ(instance->audio.input.totalSamples, c.samples);
    } else {
      // The refusal sticks, so a plain chunk without any head gets the same code.
      EXPECT_EQ(Write(instance, more, 2), c.answer);
    }
    EXPECT_EQ(AQCStop(instance), 0);
    EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
    EXPECT_EQ(AQCUninitialize(global), 0);
    // Both handles are gone already; left set, they would be destroyed a second time in TearDown.
    instance = nullptr;
    global = nullptr;
  }
}

// At 16000 samples of 2 bytes per second the buffer holds 64000 bytes, so the 21st write of 3200
// is the first without room and answers 4. With a consuming module all 30 writes pass, 96000 bytes
// in total, because space is given back as the audio is used.
TEST_F(ApiTest, AudioThatNoModuleConsumesFillsThe2SecondBuffer) {
  struct Case {
    const char* config;
    bool consume;
    int32_t writeThatFails;  // 1-based, 0: none of 30
  };
  // 2 seconds are 20 writes of 3200 bytes.
  const Case cases[] = {
      {"aqc_modules=AqcVadMod", false, 21},
      {"aqc_modules=AqcVadMod", true, 0},
      // No module at all consumes nothing either.
      {"aqc_modules=", false, 21},
      // An outside VAD: the chain never runs and the buffer grows.
      {"aqc_modules=AqcVadMod,aqc_use_external_vad=1", false, 0},
  };
  const std::vector<uint8_t> audio = Audio(3200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    TestModules::Reset();
    TestModules::Behaviour()[kAqcModVad].consume = c.consume;
    Open(c.config);
    ASSERT_EQ(AQCStart(instance), 0);
    int32_t failed = 0;
    // The loop ends at the first refusal, so failed holds the number of that write, or 0 when all
    // 30 were taken.
    for (int32_t n = 1; n <= 30 && failed == 0; ++n) {
      const int32_t answer = Write(instance, audio, n == 1 ? 0 : 1);
      if (answer != 0) {
        EXPECT_EQ(answer, 4);
        failed = n;
      }
    }
    EXPECT_EQ(failed, c.writeThatFails);
    if (failed != 0) {
      EXPECT_EQ(Write(instance, audio, 1), 4);
    }
    if (std::strstr(c.config, "external") != nullptr) {
      // No Process event at all shows that the writes passed because the chain was left out, not
      // because a module consumed the audio.
      EXPECT_EQ(TestModules::Summary("P"), "");
    }
    EXPECT_EQ(AQCStop(instance), 0);
    EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
    EXPECT_EQ(AQCUninitialize(global), 0);
    instance = nullptr;
    global = nullptr;
  }
}

TEST_F(ApiTest, TheChainSeesEveryPieceFilteredInOrder) {
  // The signal has 80077 samples, or 160154 bytes: 50 writes of 3200 and a short last one of 154.
  const std::vector<int16_t> signal = Testing::WhiteNoise(3, -3.0, 5 * 16000 + 77);
  const std::vector<uint8_t> bytes = PcmBytes(signal);
  std::vector<int16_t> filtered = signal;
  AqcHighPassState state{};
  AqcHighPassReset(&state);
  // The expected signal is filtered in one run. The chain gets the same samples only if the filter
  // state is carried over every piece and every write; a filter that started afresh at a boundary
  // would differ from there on.
  AqcHighPassRun(&state, filtered.data(), static_cast<uint32_t>(filtered.size()));
  for (const char* highPass : {"0", "1"}) {
    SCOPED_TRACE(highPass);
    TestModules::Reset();
    TestModules::Behaviour()[kAqcModVad].capture = true;
    // The temporary string is gone after this statement. That is enough, since AQCInitialize keeps
    // its own copy of the text.
    Open((std::string("aqc_modules=AqcVadMod,aqc_high_pass=") + highPass).c_str());
    ASSERT_EQ(AQCStart(instance), 0);
    for (size_t at = 0; at < bytes.size(); at += 3200) {
      const auto n = static_cast<int32_t>(std::min<size_t>(3200, bytes.size() - at));
      // The first chunk gets status 0, the one that reaches the end of the signal gets 2, and
      // those between get 1.
      const AqcAudioData data{bytes.data() + at, n, 0, at == 0 ? 0 : (at + static_cast<size_t>(n) == bytes.size() ? 2 : 1)};
      ASSERT_EQ(AQCAudioWrite(instance, &data), 0);
    }
    EXPECT_EQ(TestModules::Captured(), highPass[0] == '1' ? filtered : signal);
    EXPECT_EQ(AQCStop(instance), 0);
    EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
    EXPECT_EQ(AQCUninitialize(global), 0);
    instance = nullptr;
    global = nullptr;
  }
}

TEST_F(ApiTest, ModuleFailuresAtStartStopAndDestroy) {
  Open("aqc_modules=AqcVadMod#AqcRateMod");
  // A failing Init: the start fails, nothing of the session stays, and a
  // later start builds it afresh.
  const int64_t created = host.OutstandingBlocks();
  TestModules::Behaviour()[kAqcModRate].initAnswer = 12;
  EXPECT_EQ(AQCStart(instance), 12);
  EXPECT_EQ(instance->built, 0);
  EXPECT_EQ(instance->running, 0);
  EXPECT_EQ(host.OutstandingBlocks(), created);
  const std::vector<uint8_t> audio = Audio(3200);
  // The code of the failed start sticks: the write answers 12 and not the 331 of an instance that
  // was never started.
  EXPECT_EQ(Write(instance, audio, 0), 12);
  TestModules::Behaviour()[kAqcModRate].initAnswer = 0;
  ASSERT_EQ(AQCStart(instance), 0);
  // Each entry is the module letter, the running number of the object and the event. The second
  // Init fails, so R2 is released and destroyed first and then V1, in reverse order of creation.
  // The later start makes new objects, 3 and 4, and does not reuse the old ones.
  EXPECT_EQ(TestModules::Summary("ILD"), "V1I R2I R2L R2D V1L V1D V3I R4I");
  // A failing Reset: the stop fails and sticks, the instance keeps running.
  TestModules::Behaviour()[kAqcModVad].resetAnswer = 9;
  EXPECT_EQ(AQCStop(instance), 9);
  EXPECT_EQ(instance->running, -1);
  EXPECT_EQ(Write(instance, audio, 0), 9);
  TestModules::Behaviour()[kAqcModVad].resetAnswer = 0;
  // The failed stop left the session running, so the stop can simply be repeated once the module
  // lets it through.
  EXPECT_EQ(AQCStop(instance), 0);
  // A failing Release: its code, the instance stays without its session and
  // a second destroy frees it.
  TestModules::Behaviour()[kAqcModRate].releaseAnswer = 3;
  TestModules::Log().clear();
  EXPECT_EQ(AQCDestoryInstance(global, instance), 3);
  // The failure of one Release does not cut the teardown short: R4 is still destroyed after its L.
  // Here the order is that of creation, unlike after the failed start.
  EXPECT_EQ(TestModules::Summary(), "V3L V3D R4L R4D");
  EXPECT_EQ(host.OutstandingBlocks(), created);
  EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
  instance = nullptr;
}

TEST_F(ApiTest, DestroyedForeignAndWrongKindHandlesGiveTheirCodesOnEveryCall) {
  AqcSetInitBlock(nullptr);
  // This test hands destroyed handles back to the API, so its blocks come from a host of its own.
  // The handles are local too; the members of the fixture stay null and TearDown skips them.
  QuarantineHost quarantine;
  EngineInitParam kept = quarantine.Block();
  AqcSetInitBlock(&kept);
  AqcGlobal* g1 = nullptr;
  AqcGlobal* g2 = nullptr;
  AqcInstance* i1 = nullptr;
  AqcInstance* i2 = nullptr;
  ASSERT_EQ(AQCInitialize(&g1, TheImages().views, "aqc_modules=AqcVadMod"), 0);
  ASSERT_EQ(AQCInitialize(&g2, TheImages().views, "aqc_modules=AqcVadMod"), 0);
  ASSERT_EQ(AQCCreateInstance(g1, &i1), 0);
  ASSERT_EQ(AQCCreateInstance(g2, &i2), 0);
  AqcModChainUseRegistrars(&i1->chain, TestModules::Registrars());
  AqcModChainUseRegistrars(&i2->chain, TestModules::Registrars());
  ASSERT_EQ(AQCStart(i1), 0);
  ASSERT_EQ(AQCStart(i2), 0);

  // A foreign instance is refused by the other global, and stays intact.
  EXPECT_EQ(AQCDestoryInstance(g2, i1), 3);
  EXPECT_EQ(AQCDestoryInstance(g1, i2), 3);

  // Calls with each bad instance; the last column: a wrong kind.
  struct Call {
    const char* name;
    int32_t (*call)(AqcInstance*, AqcGlobal*);
  };
  // The lambdas below have to convert to plain function pointers and so cannot capture anything. A
  // static local can be used without a capture.
  static const std::vector<uint8_t> audio = Audio(512);
  const Call calls[] = {
      {"set", [](AqcInstance* i, AqcGlobal*) { return AQCSetParam(i, "aqc_time_len", "1000"); }},
      {"start", [](AqcInstance* i, AqcGlobal*) { return AQCStart(i); }},
      {"write", [](AqcInstance* i, AqcGlobal*) { return Write(i, audio, 0); }},
      {"result",
       [](AqcInstance* i, AqcGlobal*) {
         AqcResult* r = nullptr;
         return AQCGetResult(i, &r);
       }},
      {"stop", [](AqcInstance* i, AqcGlobal*) { return AQCStop(i); }},
      {"destroy", [](AqcInstance* i, AqcGlobal* g) { return AQCDestoryInstance(g, i); }},
  };
  // The codes stand in the order of calls. The stop is the one call that answers 334 for a bad
  // instance; the others answer 3.
  const int32_t expected[] = {3, 3, 3, 3, 334, 3};

  ASSERT_EQ(AQCStop(i1), 0);
  ASSERT_EQ(AQCDestoryInstance(g1, i1), 0);
  // The second round shows that a refused call changes nothing: the same bad handle gets the same
  // code again.
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < std::size(calls); ++k) {
      SCOPED_TRACE(calls[k].name);
      EXPECT_EQ(calls[k].call(i1, g1), expected[k]) << "destroyed instance";
      EXPECT_EQ(calls[k].call(reinterpret_cast<AqcInstance*>(g1), g1), expected[k]) << "a global as instance";
    }
  }
  AqcInstance* made = nullptr;
  EXPECT_EQ(AQCCreateInstance(reinterpret_cast<AqcGlobal*>(i2), &made), 3);
  EXPECT_EQ(AQCUninitialize(reinterpret_cast<AqcGlobal*>(i2)), 3);
  // The instance is a valid one here, so the 3 can only come from the first argument.
  EXPECT_EQ(AQCDestoryInstance(reinterpret_cast<AqcGlobal*>(i2), i2), 3);

  ASSERT_EQ(AQCUninitialize(g1), 0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(AQCUninitialize(g1), 3);
    EXPECT_EQ(AQCCreateInstance(g1, &made), 3);
    EXPECT_EQ(AQCDestoryInstance(g1, i2), 3);
  }
  // The live pair still works.
  EXPECT_EQ(Write(i2, audio, 2), 0);
  EXPECT_EQ(AQCStop(i2), 0);
  EXPECT_EQ(AQCDestoryInstance(g2, i2), 0);
  EXPECT_EQ(AQCUninitialize(g2), 0);
  EXPECT_EQ(quarantine.Outstanding(), 0);
  // kept and the quarantine host are locals, so the API is pointed back at the block of the
  // fixture before they go out of scope.
  AqcSetInitBlock(&block);
}

TEST_F(ApiTest, InitializeWithoutABlockOrWithBadArguments) {
  AqcSetInitBlock(nullptr);
  AqcGlobal* g = nullptr;
  EXPECT_EQ(AQCInitialize(&g, TheImages().views, nullptr), 3);
  EXPECT_EQ(g, nullptr);
  AqcSetInitBlock(&block);
  struct Case {
    const char* config;
    int32_t answer;
  };
  // An unknown key and a sample rate that is not supported give 332, while a value that is not a
  // number gives 3. A null text and an empty one both mean the defaults.
  const Case cases[] = {
      {"aqc_no_such_key=1", 332},
      {"aqc_sample_rate=11025", 332},
      {"aqc_min_snr=abc", 3},
      {nullptr, 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config != nullptr ? c.config : "null");
    // Setting g to null before each row makes the later check tell: a failed call must not leave a
    // handle in it.
    g = nullptr;
    EXPECT_EQ(AQCInitialize(&g, TheImages().views, c.config), c.answer);
    if (c.answer == 0) {
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(AQCUninitialize(g), 0);
    } else {
      EXPECT_EQ(g, nullptr);
    }
    // This holds for failed rows too: a text refused in the middle of AQCInitialize must give back
    // whatever was allocated up to then.
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
  EXPECT_EQ(AQCInitialize(&g, nullptr, nullptr), 3);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

TEST_F(ApiTest, TheCallersTextsAreCopied) {
  // The global's text and an instance's module list outlive the caller's
  // buffers.
  std::string config = "aqc_modules=AqcVadMod#AqcRateMod,aqc_min_snr=20";
  ASSERT_EQ(AQCInitialize(&global, TheImages().views, config.c_str()), 0);
  // Overwriting the buffer exposes a kept pointer at once: the text would read as a row of x.
  std::fill(config.begin(), config.end(), 'x');
  ASSERT_NE(global->configText, nullptr);
  EXPECT_STREQ(global->configText, "aqc_modules=AqcVadMod#AqcRateMod,aqc_min_snr=20");
  ASSERT_EQ(AQCCreateInstance(global, &instance), 0);
  AqcModChainUseRegistrars(&instance->chain, TestModules::Registrars());
  std::string modules = "AqcExpDtctMod#AqcVadMod";
  ASSERT_EQ(AQCSetParam(instance, "aqc_modules", modules.c_str()), 0);
  // A kept pointer would now see only separators and no module name, and the chain would come out
  // empty.
  std::fill(modules.begin(), modules.end(), '#');
  ASSERT_EQ(AQCStart(instance), 0);
  // The list set on the instance replaces the one of the global, and its order is the order of
  // creation: AqcExpDtctMod is object 1 and AqcVadMod object 2.
  EXPECT_EQ(TestModules::Summary("I"), "X1I V2I");
  EXPECT_EQ(AQCStop(instance), 0);
}

// The whole sequence with the k-th allocation failing, for every k until
// nothing fails: each call answers 0 or a documented code, and after the
// teardown nothing is outstanding.
TEST_F(ApiTest, AllocationFailureSweepOverTheSequence) {
  const std::set<int32_t> documented = {0, 5, 7};
  const std::vector<uint8_t> audio = Audio(3200);
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    TestModules::Reset();
    // The host counts calls over its whole life, so k is added to the present count to hit the
    // k-th allocation of this round.
    host.FailAllocationAt(host.AllocationCalls() + k);
    const int64_t callsBefore = host.AllocationCalls();
    AqcGlobal* g = nullptr;
    AqcInstance* i = nullptr;
    std::vector<int32_t> answers;
    int32_t answer = AQCInitialize(&g, TheImages().views, "aqc_modules=AqcVadMod#AqcExpDtctMod,aqc_high_pass=1");
    answers.push_back(answer);
    if (answer == 0) {
      answer = AQCCreateInstance(g, &i);
      answers.push_back(answer);
      if (answer == 0) {
        AqcModChainUseRegistrars(&i->chain, TestModules::Registrars());
        answers.push_back(AQCSetParam(i, "aqc_sample_rate", "16000"));
        // The calls go on without a look at the answers. After a failed start the writes, results
        // and stops still have to return a code, and the destroy below has to clean up from any
        // point of failure.
        answers.push_back(AQCStart(i));
        for (int n = 0; n < 4; ++n) answers.push_back(Write(i, audio, n == 0 ? 0 : (n == 3 ? 2 : 1)));
        AqcResult* r = nullptr;
        answers.push_back(AQCGetResult(i, &r));
        answers.push_back(AQCGetResult(i, &r));
        answers.push_back(AQCStop(i));
        answers.push_back(AQCStart(i));
        answers.push_back(Write(i, audio, 2));
        answers.push_back(AQCGetResult(i, &r));
        answers.push_back(AQCStop(i));
        // The teardown answers are checked on their own and must be 0 in every round, whichever
        // allocation failed before.
        EXPECT_EQ(AQCDestoryInstance(g, i), 0);
      }
      EXPECT_EQ(AQCUninitialize(g), 0);
    }
    // If the round made at least k allocations, the failing one was reached. If a full sequence
    // took 40, for example, k = 41 would be the first round without a failure and the last of the
    // loop.
    const bool failedOne = host.AllocationCalls() - callsBefore >= k;
    host.FailAllocationAt(0);
    // 331 and 6 are accepted besides the set because an earlier failure can leave the instance in
    // a state in which a later call is refused.
    for (int32_t a : answers) EXPECT_TRUE(documented.count(a) == 1 || a == 331 || a == 6) << a;
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    if (!failedOne) {
      // In the round without a failure every answer has to be 0, which proves that the sequence
      // itself is valid and the other codes came from the failed allocations.
      for (int32_t a : answers) EXPECT_EQ(a, 0);
      break;
    }
    // The limit keeps the sweep from running forever if the count of allocations never falls below
    // k.
    ASSERT_LT(k, 2000);
  }
}

}  // namespace
}  // namespace Corvane::Engines
