// The evaluation wrapper over a scripted stand-in for the engine (a table of
// ORVU functions that record their calls): the chunk limit, odd chunks, the
// reject threshold models, the statuses while feeding and at the end, the
// packages and the paper at the start, and the parameters. The expected
// values come from the thresholds and rules the wrapper is built to, never
// from running it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioTestSupport.h"
#include "base/JsonParam.h"
#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "tests/TempDir.h"
#include "workers/EvaluationEnd.h"
#include "workers/EvluationImpl.h"

namespace {

using namespace Corvane::SoundUtility;
using Corvane::Base::LOG_LVL_ERR;
using Corvane::Base::LOG_LVL_INF;
using Corvane::Evaluation::OrvuCode;
using Corvane::Evaluation::OrvuInstance;
using Corvane::Evaluation::OrvuScore;
using Corvane::Evaluation::OrvuUnitIndex;

// The expected log lines show these codes as signed 32-bit decimals: 0x80000001 appears as
// -2147483647 and 0x8000000F as -2147483633. Small statuses such as 24 read the same either way.
constexpr uint32_t kNoSuchState = 0x80000001u;
constexpr uint32_t kBadHandle = 0x80000002u;
constexpr uint32_t kBadArgument = 0x80000003u;
constexpr uint32_t kNoFunction = 0x8000000Bu;
constexpr uint32_t kMissing = 0x8000000Eu;
// This value arrives by two roads: the engine may answer it from a step or from the score call,
// and End returns it when the scores miss the selected thresholds.
constexpr uint32_t kReject = 0x8000000Fu;

// The stand-in engine. One at a time (the current one is a global, since
// the table's functions carry no context); its handle is its own address.
struct FakeEngine {
  // Codes of the calls (0: success).
  uint32_t createCode = 0, setParamCode = 0, grmBeginCode = 0, grmAppendCode = 0, grmEndCode = 0, startCode = 0,
           appendCode = 0, endAudioCode = 0, scoreCode = 0, destroyCode = 0;
  // Statuses of RunStep while being fed: taken in turn; when none is left
  // a step answers 19 (more audio). After the end of the audio: taken from
  // `afterEnd`, then 34.
  std::deque<uint32_t> steps;
  std::deque<uint32_t> afterEnd;
  OrvuScore score{};
  // Picks the queue RunStep reads. EndAudio sets it and the engine's Start clears it, so a second
  // run on the same handle reads `steps` again.
  bool audioEnded = false;

  // Names of the calls in the order they came. A call is entered before its code is returned, so
  // failing calls count too; only a Destroy on a null handle leaves no entry.
  std::vector<std::string> calls;
  std::vector<uint32_t> appendedCounts;
  // An append of zero samples adds nothing here though it does add to `appendedCounts`, so the two
  // lists match by index only while no append is empty.
  std::vector<int16_t> firstSamples;  // the first sample of each append, as given
  std::string appendedText;
  uint32_t paramId = 0, paramValue = 0;
  // The caller's pointer, not a copy. A test reads nSize through it after doStart, so the block
  // has to outlive the create call.
  const OrvuInitBlock* block = nullptr;
  OrvuResource resources[2]{};
  const void* startGrammar = nullptr;
  uint32_t startSize = 0;
  OrvuUnitIndex scoreIndex{};
  // Only its address and its size of 16 matter: GrmEnd hands them out and the tests expect them
  // back in Start.
  uint8_t grammar[16] = {1, 2, 3};

  // Returns a reference, so the fixture sets the current engine by assigning to the call. Create
  // alone reads it; the other functions get their engine from the handle.
  static FakeEngine*& Current() {
    static FakeEngine* current = nullptr;
    return current;
  }
  // Because the handle is the address, the object must stay in place while a wrapper holds it.
  // Resetting with `engine = FakeEngine()` keeps the address and replaces only the contents.
  OrvuInstance* Handle() { return reinterpret_cast<OrvuInstance*>(this); }
  static FakeEngine* Of(OrvuInstance* handle) { return reinterpret_cast<FakeEngine*>(handle); }
  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == call ? 1 : 0;
    return n;
  }

  // The handle is written only on success; with a failing createCode `*out` stays as the wrapper
  // left it, which lets StartFailures check that no engine is reported afterwards.
  static OrvuCode Create(const OrvuInitBlock* block, OrvuInstance** out) {
    FakeEngine* e = Current();
    e->calls.push_back("create");
    e->block = block;
    // Copies the two entries so their file handles can be compared later; a block with resources
    // must therefore list at least two.
    if (block && block->pResources) {
      e->resources[0] = block->pResources[0];
      e->resources[1] = block->pResources[1];
    }
    if (e->createCode == 0) *out = e->Handle();
    return e->createCode;
  }
  static OrvuCode SetParam(OrvuInstance* h, uint32_t id, uint32_t value) {
    Of(h)->calls.push_back("setParam");
    Of(h)->paramId = id;
    Of(h)->paramValue = value;
    return Of(h)->setParamCode;
  }
  static OrvuCode GrmBegin(OrvuInstance* h) {
    Of(h)->calls.push_back("grmBegin");
    return Of(h)->grmBeginCode;
  }
  // Takes the text by `size`, not up to a terminator, so a wrong length from the wrapper would
  // show in `appendedText`.
  static OrvuCode GrmAppend(OrvuInstance* h, const char* text, uint32_t size) {
    Of(h)->calls.push_back("grmAppend");
    Of(h)->appendedText.assign(text, size);
    return Of(h)->grmAppendCode;
  }
  static OrvuCode GrmEnd(OrvuInstance* h, const void** grammar, uint32_t* size) {
    Of(h)->calls.push_back("grmEnd");
    if (Of(h)->grmEndCode == 0) {
      *grammar = Of(h)->grammar;
      *size = sizeof Of(h)->grammar;
    }
    return Of(h)->grmEndCode;
  }
  // Clears the end-of-audio mark but not the scripted queues: statuses left over from one run
  // would be answered in the next.
  static OrvuCode Start(OrvuInstance* h, const void* grammar, uint32_t size) {
    Of(h)->calls.push_back("start");
    Of(h)->startGrammar = grammar;
    Of(h)->startSize = size;
    Of(h)->audioEnded = false;
    return Of(h)->startCode;
  }
  // Records the first sample, then overwrites all `count` samples with 0x55. For 1600 samples that
  // wipes 3200 bytes, so a wrapper that passed the caller's own buffer would be caught by the test
  // that compares the chunk before and after. The first sample has to be saved before the wipe.
  static OrvuCode AppendAudio(OrvuInstance* h, const int16_t* samples, uint32_t count) {
    Of(h)->calls.push_back("append");
    Of(h)->appendedCounts.push_back(count);
    if (count > 0) {
      Of(h)->firstSamples.push_back(samples[0]);
      // The engine works on the samples it is given.
      std::memset(const_cast<int16_t*>(samples), 0x55, count * sizeof(int16_t));
    }
    return Of(h)->appendCode;
  }
  // Each call uses up one scripted status. The answers for an empty queue, 19 while feeding and
  // the done status after the end, let a wrapper that steps in a loop come to a stop without every
  // test scripting a last status.
  static OrvuCode RunStep(OrvuInstance* h) {
    FakeEngine* e = Of(h);
    e->calls.push_back("step");
    std::deque<uint32_t>& queue = e->audioEnded ? e->afterEnd : e->steps;
    if (queue.empty()) return e->audioEnded ? Corvane::Evaluation::qvORVU_DONE : 19u;
    const uint32_t status = queue.front();
    queue.pop_front();
    return status;
  }
  static OrvuCode EndAudio(OrvuInstance* h) {
    Of(h)->calls.push_back("endAudio");
    Of(h)->audioEnded = true;
    return Of(h)->endAudioCode;
  }
  // The score is written whatever `scoreCode` says, so a test can give a rejecting verdict
  // together with real numbers and see which of the two the wrapper uses.
  static OrvuCode GetAllScore(OrvuInstance* h, const OrvuUnitIndex* index, OrvuScore* score) {
    Of(h)->calls.push_back("score");
    Of(h)->scoreIndex = *index;
    *score = Of(h)->score;
    return Of(h)->scoreCode;
  }
  // A null handle has to be answered before `Of(h)` is followed. Nothing is freed here, since the
  // engine object belongs to the fixture.
  static OrvuCode Destroy(OrvuInstance* h) {
    if (h == nullptr) return kBadHandle;
    Of(h)->calls.push_back("destroy");
    return Of(h)->destroyCode;
  }
};

// Filled by position, so the order must be that of the members of OrvuFunctions. GrmBegin,
// RunStep, EndAudio and Destroy have the same signature, and a swap among them would still
// compile.
const OrvuFunctions kFakeFunctions = {
    &FakeEngine::Create,   &FakeEngine::SetParam,    &FakeEngine::GrmBegin, &FakeEngine::GrmAppend,
    &FakeEngine::GrmEnd,   &FakeEngine::Start,       &FakeEngine::AppendAudio, &FakeEngine::RunStep,
    &FakeEngine::EndAudio, &FakeEngine::GetAllScore, &FakeEngine::Destroy,
};

// Opening for output empties an existing file, so a test can replace the fixture's paper by
// writing to the same path.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A host folder with (empty) packages in "resource/", a paper beside them,
// and a wrapper over the stand-in started on that paper.
class EvluationFakeTest : public ::testing::Test {
 protected:
  // Publishes the engine before any wrapper can call Create. `folder` keeps its closing slash
  // because the paths here, and the wrapper's folder argument, are built by plain appending.
  void SetUp() override {
    FakeEngine::Current() = &engine;
    folder = dir.path() + "/";
    ASSERT_EQ(::mkdir((folder + "resource").c_str(), 0755), 0);
    WriteFile(folder + "resource/qvORVU31_Model.qrf", "model");
    WriteFile(folder + "resource/qvORVU_TxtFE_EE.qrf", "dictionary");
    paper = folder + "paper.txt";
    WriteFile(paper, "The cat sat.");
  }
  // The engine is a member of the fixture and goes with it, so the global pointer must not outlast
  // the test.
  void TearDown() override { FakeEngine::Current() = nullptr; }

  // Uses EXPECT because the ASSERT macros return without a value and do not fit a function that
  // returns one. Tests that reset `engine` do so before this call, so the six start calls land in
  // the fresh record.
  std::unique_ptr<EvluationImpl> Started() {
    auto wrapper = std::make_unique<EvluationImpl>(&kFakeFunctions, folder);
    EXPECT_EQ(wrapper->doStart(paper), 0u);
    EXPECT_EQ(wrapper->Start(), 0u);
    return wrapper;
  }
  // Passes the addresses of two locals, so whatever the wrapper does to the pointer or the length
  // is dropped; only writes into the samples themselves can reach the caller's vector.
  static uint32_t Feed(EvluationImpl& wrapper, std::vector<char>* chunk) {
    char* data = chunk->data();
    int len = static_cast<int>(chunk->size());
    return wrapper.doWorking(&data, &len);
  }

  TempDir dir;
  std::string folder;
  std::string paper;
  // Wrappers are locals of the test bodies and are gone before this member, so their handle stays
  // valid for as long as they live.
  FakeEngine engine;
  AudioTest::LogCapture log;
};

TEST_F(EvluationFakeTest, TheStartOpensBothPackagesSetsTheTimeOutAndCompilesThePaper) {
  auto wrapper = Started();
  // The first five calls come from doStart and the last from Start. The full list is compared, so
  // an extra or reordered call fails as well.
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"create", "setParam", "grmBegin", "grmAppend", "grmEnd", "start"}));
  ASSERT_NE(engine.block, nullptr);
  EXPECT_EQ(engine.block->nSize, sizeof(OrvuInitBlock));
  EXPECT_NE(engine.resources[0].hFile, nullptr);
  EXPECT_NE(engine.resources[1].hFile, nullptr);
  // Different handles show that each package was opened on its own and not one of them twice.
  EXPECT_NE(engine.resources[0].hFile, engine.resources[1].hFile);
  EXPECT_EQ(engine.paramId, 1u);  // the response time-out
  EXPECT_EQ(engine.paramValue, 200000u);
  EXPECT_EQ(engine.appendedText, "The cat sat.");
  // Compares addresses: the compiled grammar must be passed on where the engine put it, not as a
  // copy.
  EXPECT_EQ(engine.startGrammar, static_cast<const void*>(engine.grammar));
  EXPECT_EQ(engine.startSize, sizeof engine.grammar);
  EXPECT_EQ(wrapper->Destroy(), 0u);
  EXPECT_FALSE(wrapper->HasEngine());
  // Without an engine the engine's invalid-handle code comes back, logged.
  EXPECT_EQ(wrapper->Destroy(), kBadHandle);
  // This is 0x80000002 written as a signed number.
  EXPECT_TRUE(log.Has("OrvuDestroy failed! return -2147483646"));
}

// Of each run chunks 1 to 299 reach the engine; chunk 300 and later return
// 0 and touch nothing; the next Start counts from 1 again.
TEST_F(EvluationFakeTest, ChunkThreeHundredAndLaterStayAwayFromTheEngineUntilTheNextStart) {
  auto wrapper = Started();
  std::vector<char> chunk(3200, 1);
  for (int i = 1; i <= 320; ++i) {
    SCOPED_TRACE(i);
    const size_t stepsBefore = engine.Count("step");
    ASSERT_EQ(Feed(*wrapper, &chunk), 0u);
    // The record grows with the chunk up to i = 299; at i = 300 it stays at 299, and the step
    // count stays with it.
    EXPECT_EQ(engine.appendedCounts.size(), static_cast<size_t>(i < 300 ? i : 299));
    EXPECT_EQ(engine.Count("step"), stepsBefore + (i < 300 ? 1 : 0));
  }
  ASSERT_EQ(wrapper->Start(), 0u);
  EXPECT_EQ(wrapper->ChunksAppended(), 0u);
  ASSERT_EQ(Feed(*wrapper, &chunk), 0u);
  // `appendedCounts` runs on across both runs: 299 from the first and one after the new Start make
  // 300.
  EXPECT_EQ(engine.appendedCounts.size(), 300u);
}

TEST_F(EvluationFakeTest, ChunksGoAsHalfTheirByteCountInSamplesAndStayAsTheCallerHadThem) {
  const struct {
    int bytes;
    uint32_t samples;
  } cases[] = {{3200, 1600}, {3201, 1600}, {7, 3}, {2, 1}, {6400, 3200}};
  // One wrapper takes all the sizes in turn, so a chunk is also tried after a larger one (7 bytes
  // after 3201) and after smaller ones (6400 bytes at the end).
  auto wrapper = Started();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<char> chunk(static_cast<size_t>(c.bytes));
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 + 3);
    const std::vector<char> before = chunk;
    ASSERT_EQ(Feed(*wrapper, &chunk), 0u);
    // An odd last byte is left out by the integer halving: 3201 bytes give 1600 samples and 7
    // bytes give 3.
    EXPECT_EQ(engine.appendedCounts.back(), c.samples);
    // Little-endian: bytes 3 and 10.
    EXPECT_EQ(engine.firstSamples.back(), static_cast<int16_t>(3 | (10 << 8)));
    EXPECT_EQ(chunk, before);
  }
}

// Accepted exactly when pitch threshold < -nPitchDtwScore and rate threshold
// < nRateDtwScore, as single-precision numbers: Loose (-23347.2, 4096),
// Strict (-22528, 5734.4). The engine's own verdict does not count.
TEST_F(EvluationFakeTest, TheSelectedModelDecidesWithEqualityRejecting) {
  // Pitch 23347 passes Loose because -23347.2 < -23347, while 23348 does not. For Strict, 22528 is
  // an equality and rejects; rate 5735 passes because 5734.4 < 5735, and 5734 fails. Scores of
  // zero pass the pitch test (-22528 < 0) but fail on the rate. The rows with kReject as engine
  // code and 0 as result show that the engine's verdict is overruled.
  const struct {
    const char16_t* model;
    uint16_t pitch, rate;
    uint32_t engineCode;
    uint32_t result;
  } cases[] = {
      {u"Reject_Threshold_Model_Loose", 23347, 4097, 0, 0},
      {u"Reject_Threshold_Model_Loose", 23347, 4096, 0, kReject},
      {u"Reject_Threshold_Model_Loose", 23348, 4097, 0, kReject},
      {u"Reject_Threshold_Model_Loose", 22600, 5000, kReject, 0},
      {u"Reject_Threshold_Model_Strict", 22528, 6000, 0, kReject},
      {u"Reject_Threshold_Model_Strict", 22527, 5735, 0, 0},
      {u"Reject_Threshold_Model_Strict", 22527, 5734, 0, kReject},
      {u"Reject_Threshold_Model_Strict", 22527, 5735, kReject, 0},
      {u"Reject_Threshold_Model_Strict", 23347, 4097, 0, kReject},
      {u"Reject_Threshold_Model_Strict", 0, 0, kReject, kReject},
  };
  auto wrapper = Started();
  for (const auto& c : cases) {
    SCOPED_TRACE(Corvane::Base::WStringToString(c.model) + " " + std::to_string(c.pitch) + " " +
                 std::to_string(c.rate));
    Corvane::Base::JsonParam param;
    param.SetString(u"Reject_Threshold_Model", c.model);
    // The model is changed on a wrapper that is already started; the selection then serves the run
    // begun by the following Start.
    ASSERT_EQ(wrapper->SetParam(param.ToText()), 0);
    ASSERT_EQ(wrapper->Start(), 0u);
    engine.score = OrvuScore{11, 22, 33, 44, 55, c.pitch, c.rate};
    engine.scoreCode = c.engineCode;
    log.Clear();
    // Filled with ones so that an End that left the scores unwritten would fail the comparison
    // below.
    OrvuScore score{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(wrapper->End(&score), c.result);
    EXPECT_TRUE(log.Has(c.result == 0 ? "OrvuGetAllScore qvORVU_OK" : "OrvuGetAllScore qvORVU_REJECT"));
    // The whole item is asked for and the scores stay, rejected or not.
    EXPECT_EQ(engine.scoreIndex.chapter & engine.scoreIndex.sentence & engine.scoreIndex.word &
                  engine.scoreIndex.phone,
              0xFFFF);
    EXPECT_EQ(std::memcmp(&score, &engine.score, sizeof score), 0);
    std::pair<float, float> thresholds;
    // The static helpers must reach the same decision as End for the same scores, so both are held
    // to the one table.
    ASSERT_TRUE(EvluationImpl::ModelThresholds(c.model, &thresholds));
    EXPECT_EQ(EvluationImpl::Accepts(thresholds, engine.score), c.result == 0);
  }
}

// What RunStep answers after a chunk, and what follows: the chunk's result,
// whether the next chunk reaches the engine, and the road End takes.
TEST_F(EvluationFakeTest, StatusesWhileFeeding) {
  // Only the done and reject statuses close the run: the chunk returns 0, later chunks stay away
  // from the engine and End goes straight to the scores. A time-out, a full queue or a failure is
  // returned by its chunk, yet the next chunk is still appended and End still ends the audio.
  const struct {
    const char* what;
    std::deque<uint32_t> steps;
    uint32_t result;
    bool laterChunksPass;
    // End: the end of the audio and its steps are skipped.
    bool endSkipsAudioEnd;
    const char* line;  // logged by the chunk
  } cases[] = {
      {"more audio", {19}, 0, true, false, "OrvuRunStep return qvORVU_BUFFEREMPTY"},
      {"events, then more audio", {0, 21, 22, 23, 26, 27, 19}, 0, true, false, "OrvuRunStep return qvORVU_LOWVOICE"},
      {"done", {21, 34}, 0, false, true, "OrvuRunStep return qvORVU_DONE"},
      {"rejected", {0x8000000Fu}, 0, false, true, nullptr},
      {"response time-out", {24}, 24, true, false, "OrvuRunStep return qvORVU_RESPONSETIMEOUT"},
      {"queue full", {17}, 17, true, false, "OrvuRunStep return qvORVU_BUFFERFULL"},
      {"failure", {kNoSuchState}, kNoSuchState, true, false, "OrvuRunStep failed, return -2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the calls and scripts of the previous case, so the counts below start from nothing.
    engine = FakeEngine();
    auto wrapper = Started();
    // Set after Started, which must not step the engine, so the whole script is left for the first
    // chunk.
    engine.steps = c.steps;
    std::vector<char> chunk(3200, 0);
    log.Clear();
    EXPECT_EQ(Feed(*wrapper, &chunk), c.result);
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line));
    }
    // One chunk has to use up its whole script: the wrapper steps on past the event statuses until
    // it meets one that stops it. The second case takes seven steps for a single chunk.
    EXPECT_TRUE(engine.steps.empty());
    // With the script used up a step answers 19, so this chunk returns 0 even after a case whose
    // first chunk failed.
    EXPECT_EQ(Feed(*wrapper, &chunk), 0u);
    EXPECT_EQ(engine.Count("append"), c.laterChunksPass ? 2u : 1u);
    // These scores pass the default Strict model, as -22528 < -20000 and 5734.4 < 8000, so the 0
    // from End depends on the road taken and not on the thresholds.
    engine.score = OrvuScore{1, 2, 3, 4, 5, 20000, 8000};
    OrvuScore score{};
    EXPECT_EQ(wrapper->End(&score), 0u);
    EXPECT_EQ(engine.Count("endAudio"), c.endSkipsAudioEnd ? 0u : 1u);
    EXPECT_EQ(engine.Count("score"), 1u);
    EXPECT_EQ(score.nPitchDtwScore, 20000);
    // The next run feeds again.
    ASSERT_EQ(wrapper->Start(), 0u);
    EXPECT_EQ(Feed(*wrapper, &chunk), 0u);
    EXPECT_EQ(engine.Count("append"), c.laterChunksPass ? 3u : 2u);
  }
}

TEST_F(EvluationFakeTest, AFailingAppendIsReturnedWithoutASteps) {
  auto wrapper = Started();
  engine.appendCode = kBadArgument;
  std::vector<char> chunk(3200, 0);
  EXPECT_EQ(Feed(*wrapper, &chunk), kBadArgument);
  EXPECT_TRUE(log.Has("OrvuAppendAudio failed, return -2147483645"));
  // An append that fails must end the chunk before any step is run.
  EXPECT_EQ(engine.Count("step"), 0u);
}

// A rejecting step after the end of the audio returns at once and the scores are not asked for,
// unlike a rejection by the thresholds, which needs them. From the score call itself, kNoFunction
// is passed on, whereas a kReject there only gives way to the thresholds.
TEST_F(EvluationFakeTest, FailuresAtTheEnd) {
  const struct {
    const char* what;
    uint32_t endAudioCode;
    std::deque<uint32_t> afterEnd;
    uint32_t scoreCode;
    uint32_t result;
    const char* line;
    bool scoreAsked;
  } cases[] = {
      {"end of audio refused", kNoSuchState, {}, 0, kNoSuchState, "OrvuEndAudio failed, return -2147483647", false},
      {"rejected while finishing", 0, {22, kReject}, 0, kReject, "RunStepTillDone failed, return -2147483633", false},
      {"time-out while finishing", 0, {24}, 0, 24, "RunStepTillDone failed, return 24", false},
      {"no score slot", 0, {}, kNoFunction, kNoFunction, "OrvuGetAllScore failed, return -2147483637", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine = FakeEngine();
    auto wrapper = Started();
    engine.endAudioCode = c.endAudioCode;
    engine.afterEnd = c.afterEnd;
    engine.scoreCode = c.scoreCode;
    log.Clear();
    OrvuScore score{};
    EXPECT_EQ(wrapper->End(&score), c.result);
    EXPECT_TRUE(log.Has(c.line));
    EXPECT_EQ(engine.Count("score"), c.scoreAsked ? 1u : 0u);
  }
}

// Each failing step of doStart: its code, its line, and how far it got.
TEST_F(EvluationFakeTest, StartFailures) {
  const std::string modelPath = folder + "resource/qvORVU31_Model.qrf";
  const std::string dictPath = folder + "resource/qvORVU_TxtFE_EE.qrf";
  const struct {
    const char* what;
    bool model, dict, paper;
    // Names the engine code to make fail, as a pointer to member; null where a missing file is the
    // cause.
    uint32_t FakeEngine::*code;
    uint32_t result;
    std::string line;
    // Counts the failing call too. The row without a paper expects 3, which fixes that the paper
    // is looked for after grmBegin and before grmAppend.
    size_t calls;
  } cases[] = {
      {"no model", false, true, true, nullptr, kMissing, "\\resource\\qvORVU31_Model.qrf Not Existed! file=" + modelPath,
       0},
      {"no dictionary", true, false, true, nullptr, kMissing,
       "\\resource\\qvORVU_TxtFE_EE.qrf Not Existed! file=" + dictPath, 0},
      {"create", true, true, true, &FakeEngine::createCode, kBadArgument, "OrvuCreate failed, return -2147483645", 1},
      {"time-out", true, true, true, &FakeEngine::setParamCode, kBadArgument, "OrvuSetParam failed, return -2147483645",
       2},
      {"grammar begin", true, true, true, &FakeEngine::grmBeginCode, 0x80000007u,
       "OrvuGrmBegin failed, return -2147483641", 3},
      {"no paper", true, true, false, nullptr, kMissing, "Evluation paper file is not exist!", 3},
      {"grammar append", true, true, true, &FakeEngine::grmAppendCode, kBadArgument,
       "OrvuGrmAppend failed, return -2147483645", 4},
      {"grammar end", true, true, true, &FakeEngine::grmEndCode, kNoSuchState, "OrvuGrmEnd failed, return -2147483647",
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine = FakeEngine();
    // The injected code is also the expected result, so each row checks that doStart hands the
    // engine's code back unchanged.
    if (c.code) engine.*c.code = c.result;
    ::unlink(modelPath.c_str());
    ::unlink(dictPath.c_str());
    // Both packages are removed and written anew for each row, since an earlier row may have left
    // one out.
    if (c.model) WriteFile(modelPath, "model");
    if (c.dict) WriteFile(dictPath, "dictionary");
    EvluationImpl wrapper(&kFakeFunctions, folder);
    log.Clear();
    EXPECT_EQ(wrapper.doStart(c.paper ? paper : folder + "no-paper.txt"), c.result);
    EXPECT_TRUE(log.Has(c.line)) << c.line;
    EXPECT_EQ(engine.calls.size(), c.calls);
    // A failing create (one call) leaves no engine. From the second call on the engine exists even
    // though doStart failed, and the Destroy below gives it back.
    EXPECT_EQ(wrapper.HasEngine(), c.calls > 1);
    wrapper.Destroy();
  }
}

// A paper that is valid UTF-8 but holds a character GB18030 (as glibc has
// it) cannot write: the start fails with the byte where it stands.
TEST_F(EvluationFakeTest, APaperThatCannotBeConvertedFailsTheStartWithItsOffset) {
  // "ab " fills bytes 0 to 2, so the character starts at byte 3. The space after \x8D also ends
  // the escape; without it the letters c and d would be read as further hex digits.
  WriteFile(paper, "ab \xEE\x9E\x8D cd");  // U+E78D
  EvluationImpl wrapper(&kFakeFunctions, folder);
  EXPECT_EQ(wrapper.doStart(paper), kBadArgument);
  bool found = false;
  for (const std::string& line : log.Texts(LOG_LVL_ERR)) found |= line.find("at byte 3") != std::string::npos;
  EXPECT_TRUE(found);
  // The conversion has to fail before any part of the paper reaches the engine.
  EXPECT_EQ(engine.Count("grmAppend"), 0u);
}

// The rows run in order on one wrapper and build on each other: a refused value leaves the earlier
// selection in place, an unknown key is ignored with 0, and names are compared with their case. No
// engine has been created yet, so parameters must work before doStart.
TEST_F(EvluationFakeTest, Parameters) {
  EvluationImpl wrapper(&kFakeFunctions, folder);
  const struct {
    std::u16string text;
    int result;
    const char16_t* selected;
    const char* line;
  } cases[] = {
      {u"{\"Reject_Threshold_Model\":\"Reject_Threshold_Model_Loose\"}", 0, u"Reject_Threshold_Model_Loose", nullptr},
      {u"{\"Reject_Threshold_Model\":\"Audio_Threshold_Model_Moderate\"}", 1, u"Reject_Threshold_Model_Loose",
       "The values Audio_Threshold_Model_Moderate is invalid"},
      {u"{\"other\":\"Reject_Threshold_Model_Strict\"}", 0, u"Reject_Threshold_Model_Loose", nullptr},
      {u"{\"Reject_Threshold_Model\":\"Reject_Threshold_Model_Strict\"}", 0, u"Reject_Threshold_Model_Strict",
       nullptr},
      {u"{\"Reject_Threshold_Model\":\"reject_threshold_model_loose\"}", 1, u"Reject_Threshold_Model_Strict",
       "The values reject_threshold_model_loose is invalid"},
  };
  std::u16string out;
  EXPECT_EQ(wrapper.GetParam(u"Reject_Threshold_Model", &out), 0);
  EXPECT_EQ(out, u"Reject_Threshold_Model_Strict");
  for (const auto& c : cases) {
    SCOPED_TRACE(Corvane::Base::WStringToString(c.text));
    log.Clear();
    EXPECT_EQ(wrapper.SetParam(c.text), c.result);
    EXPECT_EQ(wrapper.GetParam(u"Reject_Threshold_Model", &out), 0);
    EXPECT_EQ(out, c.selected);
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line));
    }
  }
  // A key that is not known, or differs only in case, gives 1 and leaves the output string as it
  // was.
  for (const char16_t* key : {u"paper_file", u"reject_threshold_model", u""}) {
    out = u"kept";
    EXPECT_EQ(wrapper.GetParam(key, &out), 1);
    EXPECT_EQ(out, u"kept");
  }
  // The selection survives Destroy and a new start.
  ASSERT_EQ(wrapper.SetParam(u"{\"Reject_Threshold_Model\":\"Reject_Threshold_Model_Loose\"}"), 0);
  wrapper.Destroy();
  ASSERT_EQ(wrapper.doStart(paper), 0u);
  EXPECT_EQ(wrapper.GetParam(u"Reject_Threshold_Model", &out), 0);
  EXPECT_EQ(out, u"Reject_Threshold_Model_Loose");
}

TEST_F(EvluationFakeTest, ThePackagesAreLookedForBesideTheHostExecutable) {
  EvluationImpl wrapper;
  char self[4096] = {};
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string exe(self, static_cast<size_t>(n));
  // The cut keeps the last slash, the form the wrapper's folder has to have for names to be
  // appended to it.
  EXPECT_EQ(wrapper.HostFolder(), exe.substr(0, exe.rfind('/') + 1));
}

// The owners' end text: an evaluation that failed before the end (a
// time-out 0x18, a full queue 0x11) is not ended and has no scores; an end
// that rejects keeps the scores.
TEST_F(EvluationFakeTest, TheEndTextOfARun) {
  // The rejected row has pitch 26526, and -22528 < -26526 is false, so the thresholds reject
  // although the engine's score code is 0. The row without a score slot is ended but gets no
  // scores, as the score call itself failed.
  const struct {
    const char* what;
    int32_t readCodeBefore;
    uint32_t scoreCode;
    OrvuScore score;
    std::string text;
    bool ended;
  } cases[] = {
      {"accepted", 0, 0, {1, 2, 3, 4, 5, 100, 8192},
       "{\"score\":\"nOralScore:1,nCorrectScore:2,nFluencyScore:3,nRateScore:4,nRhythmDtwScore:5,"
       "nPitchDtwScore:100,nRateDtwScore:8192\",\"read_code\":\"0x0\"}",
       true},
      {"rejected", 0, 0, {65535, 0, 0, 0, 0, 26526, 0},
       "{\"score\":\"nOralScore:65535,nCorrectScore:0,nFluencyScore:0,nRateScore:0,nRhythmDtwScore:0,"
       "nPitchDtwScore:26526,nRateDtwScore:0\",\"read_code\":\"0x8000000f\"}",
       true},
      {"time-out", 0x18, 0, {}, "{\"read_code\":\"0x18\"}", false},
      {"queue full", 0x11, 0, {}, "{\"read_code\":\"0x11\"}", false},
      {"no score slot", 0, kNoFunction, {}, "{\"read_code\":\"0x8000000b\"}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine = FakeEngine();
    auto wrapper = Started();
    engine.score = c.score;
    engine.scoreCode = c.scoreCode;
    int32_t readCode = c.readCodeBefore;
    Corvane::Base::JsonParam text;
    log.Clear();
    // `readCode` goes in with the code of the feeding: a code other than 0 skips End and is
    // written out as it stands, while 0 lets the result of End take its place.
    AddEvaluationEnd(wrapper.get(), &readCode, &text);
    EXPECT_EQ(Corvane::Base::WStringToString(text.ToText()), c.text);
    EXPECT_EQ(engine.Count("endAudio"), c.ended ? 1u : 0u);
    // Cuts the hex digits out of the expected text: the 4 stands for "0x" and the closing quote
    // and brace, so a text ending in 0x18 and those two characters gives "18". The line must be
    // logged exactly once.
    EXPECT_EQ(log.Count("read_code:0x" + c.text.substr(c.text.rfind("0x") + 2, c.text.size() - c.text.rfind("0x") - 4)),
              1u);
  }
}

}  // namespace
