// The run loop: how runs end and what their end notice says, the chunks and
// their lengths, manual close, the stereo form, and the data of a whole run
// against an outside decoder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "base/NumberText.h"
#include "base/TextConvert.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Two seconds: 20 chunks of 3200 bytes.
constexpr int kTenths = 20;
// Has to change together with kTenths, since a mono chunk holds a tenth of a second: 1600 samples
// of 2 bytes at 16 kHz make 3200 bytes, and 2 s make 64000.
constexpr int kChunks = 20;

// One row of the table below: `script` changes the worker's script before the start, and the other
// fields say what must be observed once the run is over. `begins` and `workEndCalls` are both 0
// when doWorkBegin fails, because a run that never began sends no begin notice and has no
// doWorkEnd to call. A run that fails later has both.
struct EndingCase {
  const char* name;
  std::function<void(ScriptWorker::Script&)> script;
  const char* endText;
  int32_t finalState;
  int begins;
  int dataNotices;
  int workEndCalls;
};

class RunEndingTest : public WorkerTest, public ::testing::WithParamInterface<EndingCase> {};

// The script has to be in place before StartOn, because the run reads it on its own thread. The
// results are read only after WaitRunEnded, when the journal, the state and the file no longer
// change. The end notice must be the last one as well as the only one, so a data notice that
// arrived after it would fail the test.
TEST_P(RunEndingTest, EndsWithOneEndNoticeAndItsFileClosed) {
  const EndingCase& c = GetParam();
  c.script(worker->script);
  ASSERT_TRUE(StartOn(MonoPcm(kTenths)));
  WaitRunEnded();
  const std::vector<Notice> notices = journal.Notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().kind, Notice::kEnd) << journal.Sequence();
  EXPECT_EQ(journal.Count(Notice::kEnd), 1);
  EXPECT_EQ(notices.back().code, kNotifyCodeEnd);
  EXPECT_EQ(LastEndText(), c.endText);
  EXPECT_EQ(worker->GetState(), c.finalState);
  EXPECT_EQ(journal.Count(Notice::kBegin), c.begins);
  EXPECT_EQ(journal.Count(Notice::kData), c.dataNotices);
  EXPECT_EQ(worker->WorkEndCalls(), c.workEndCalls);
  EXPECT_FALSE(worker->FileIsOpen());
}

// Steps are numbered from 0, which gives the data counts: an error at step 2 leaves the chunks of
// steps 0 and 1, so 2, and a quit at step 3 leaves 3. A last chunk reported at step 4 is itself
// delivered, so that row expects 5.
INSTANTIATE_TEST_SUITE_P(
    Endings, RunEndingTest,
    ::testing::Values(
        EndingCase{"ReachesTheEndOfItsData", [](ScriptWorker::Script&) {}, "{\"media_stop\":0}", kWorkIdle, 1,
                   kChunks, 1},
        EndingCase{"FailsInDoWorkBegin", [](ScriptWorker::Script& s) { s.beginResult = false; },
                   "{\"err_code\":39169,\"media_stop\":0}", kWorkIdle, 0, 0, 0},
        EndingCase{"FailsInAStep", [](ScriptWorker::Script& s) { s.resultAt = {{2, kWorkError}}; },
                   "{\"err_code\":39169,\"media_stop\":0}", kWorkIdle, 1, 2, 1},
        // A failed doWorkEnd still closes the file and tells the host.
        EndingCase{"FailsInDoWorkEnd", [](ScriptWorker::Script& s) { s.endResult = false; },
                   "{\"err_code\":39169,\"media_stop\":0}", kWorkFailed, 1, kChunks, 1},
        EndingCase{"FailsInAStepAndInDoWorkEnd",
                   [](ScriptWorker::Script& s) {
                     // The first step fails, so the begin notice is out but no chunk follows.
                     // doWorkEnd is still called, and its failure decides the final state:
                     // kWorkFailed, where a failed step alone leaves kWorkIdle. The error code
                     // still appears only once in the end text.
                     s.resultAt = {{0, kWorkError}};
                     s.endResult = false;
                   },
                   "{\"err_code\":39169,\"media_stop\":0}", kWorkFailed, 1, 0, 1},
        EndingCase{"QuitsQuietly", [](ScriptWorker::Script& s) { s.resultAt = {{3, kWorkQuit}}; },
                   "{\"media_stop\":0}", kWorkIdle, 1, 3, 1},
        EndingCase{"ReportsItsLastChunk", [](ScriptWorker::Script& s) { s.lastChunkAt = 4; }, "{\"media_stop\":0}",
                   kWorkIdle, 1, 5, 1},
        // Steps without a chunk deliver nothing and lose nothing.
        EndingCase{"StepsAgainWithoutAChunk",
                   [](ScriptWorker::Script& s) { s.resultAt = {{0, kWorkNoChunkYet}, {5, kWorkNoChunkYet}}; },
                   "{\"media_stop\":0}", kWorkIdle, 1, kChunks, 1},
        EndingCase{"CompletesTheEndTextInDoWorkEnd", [](ScriptWorker::Script& s) { s.endPairs = u"{\"score\":87}"; },
                   "{\"score\":87,\"media_stop\":0}", kWorkIdle, 1, kChunks, 1},
        EndingCase{"FailsInAStepWithAWorkerText",
                   [](ScriptWorker::Script& s) {
                     // Fixes the order of the end text when both sources write to it: the error
                     // code first, then the worker's own pairs, then media_stop. Step 1 fails, so
                     // one chunk was delivered.
                     s.resultAt = {{1, kWorkError}};
                     s.endPairs = u"{\"score\":0}";
                   },
                   "{\"err_code\":39169,\"score\":0,\"media_stop\":0}", kWorkIdle, 1, 1, 1}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Compares the whole sequence, so any additional notice, of whatever kind, fails here, including
// kinds that the table above does not count.
TEST_F(WorkerTest, AFailedBeginSendsExactlyTheEndNotice) {
  worker->script.beginResult = false;
  ASSERT_TRUE(StartOn(MonoPcm(kTenths)));
  WaitRunEnded();
  EXPECT_EQ(journal.Sequence(), "end");
  EXPECT_EQ(LastEndText(), "{\"err_code\":39169,\"media_stop\":0}");
}

// A mono run reports the error through the log; the stereo counterpart further down expects the
// same text on standard output and none in the log.
TEST_F(WorkerTest, AStepsErrorIsLoggedInTheMonoForm) {
  worker->script.resultAt = {{0, kWorkError}};
  ASSERT_TRUE(StartOn(MonoPcm(kTenths)));
  WaitRunEnded();
  EXPECT_EQ(log.Count("出错啦，抓紧时间看看！"), 1);
}

TEST_F(WorkerTest, AFailedDoWorkEndIsLoggedAndTheRunEndsFailed) {
  worker->script.endResult = false;
  ASSERT_TRUE(StartOn(MonoPcm(kTenths)));
  WaitRunEnded();
  EXPECT_EQ(log.Count("SoundWorker::run_work - doWorkEnd failed！"), 1);
  EXPECT_EQ(worker->GetState(), kWorkFailed);
  // A failed worker stops without a join and can start again.
  EXPECT_TRUE(worker->Stop());
  // The script belongs to the worker and outlives the run, so the failure has to be switched off
  // or the second run would fail in the same way.
  worker->script.endResult = true;
  // Drops the first run's notices, so that the end text checked below can only come from the
  // second run.
  journal.Clear();
  ASSERT_TRUE(StartOn(MonoPcm(2)));
  WaitRunEnded();
  EXPECT_EQ(LastEndText(), "{\"media_stop\":0}");
}

// One variable serves two purposes here: its address is passed both as the place for the measured
// length and as the user pointer, which each notice must hand back unchanged.
TEST_F(WorkerTest, TheBeginNoticeCarriesTheLengthThatDoStartMeasured) {
  int timeLen = 300;  // what a caller passes in is replaced by doStart
  image = WavImage(MonoPcm(35));
  ASSERT_TRUE(worker->StartBinary(nullptr, u".WAV", reinterpret_cast<const char*>(image.data()),
                                  static_cast<int>(image.size()), &timeLen, &timeLen));
  // Read before waiting for the run: the length is in place as soon as the start returns. It
  // counts tenths of a second, so 35 stands for 3.5 s.
  EXPECT_EQ(timeLen, 35);
  WaitRunEnded();
  const std::vector<Notice> notices = journal.Notices();
  ASSERT_EQ(notices.front().kind, Notice::kBegin);
  EXPECT_EQ(notices.front().value, 35);
  for (const Notice& notice : notices) EXPECT_EQ(notice.user, &timeLen) << KindName(notice.kind);
}

// Each step may fill the whole buffer, whatever the step before delivered.
TEST_F(WorkerTest, AShortReadDoesNotShortenTheStepsAfterIt) {
  journal.keepBytes = true;
  // Step 1 yields 1000 bytes and step 4 yields 2. The other 62998 of the 64000 bytes then need 20
  // more chunks, the last of 2198 bytes. StepLengths holds the room offered to each step, not what
  // it delivered, so even the short steps must show the full chunk size.
  worker->script.shortReadAt = {{1, 1000}, {4, 2}};
  const Bytes pcm = MonoPcm(kTenths);
  ASSERT_TRUE(StartOn(pcm));
  WaitRunEnded();
  const std::vector<int> lengths = worker->StepLengths();
  ASSERT_FALSE(lengths.empty());
  for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], kMonoChunkBytes) << "step " << i;
  const std::vector<char> bytes = journal.Bytes();
  EXPECT_EQ(bytes.size(), pcm.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(pcm.data())));
}

TEST_F(WorkerTest, DataWithCodeCarriesCodeOneFirstThenNone) {
  // Binds the worker again, with the data callback that also carries a code and a text. Chunks
  // then arrive as kDataEx, which is why the count of kData at the end must be 0.
  journal.Bind(*worker, RunJournal::DataForm::kWithCode);
  ASSERT_TRUE(StartOn(MonoPcm(5)));
  WaitRunEnded();
  std::vector<int> codes;
  std::vector<std::string> texts;
  for (const Notice& notice : journal.Notices()) {
    if (notice.kind != Notice::kDataEx) continue;
    codes.push_back(notice.code);
    texts.push_back(U8(notice.text));
  }
  EXPECT_EQ(codes, (std::vector<int>{1, 0x4200, 0x4200, 0x4200, 0x4200}));
  // The progress after each chunk, as the player reports it.
  EXPECT_EQ(texts.front(), U8(Base::FloatToWString(0.2f)));
  // Progress is the share of the sound delivered so far: with five chunks the first reports 1/5
  // and the fifth 5/5. The expected text goes through the same number conversion, so the test does
  // not depend on how a float is written out.
  EXPECT_EQ(texts.back(), U8(Base::FloatToWString(1.0f)));
  EXPECT_EQ(journal.Count(Notice::kData), 0);
}

TEST_F(WorkerTest, AStereoRunDeliversStereoChunksOnlyAndNoPauseNotices) {
  // At 20 ms a step the ten steps take about 200 ms, so the run is still going when Pause and
  // Continue are called after the second chunk.
  worker->script.stepSleepUs = 20000;
  // One second of stereo: 10 chunks of 6400 bytes.
  ASSERT_TRUE(StartOn(StereoRampPcm(16000), 2));
  ASSERT_TRUE(journal.WaitForCount(Notice::kStereo, 2));
  ASSERT_TRUE(worker->Pause());
  ASSERT_TRUE(worker->Continue());
  WaitRunEnded();
  EXPECT_EQ(journal.Count(Notice::kStereo), 10);
  EXPECT_EQ(journal.Count(Notice::kData), 0);
  EXPECT_EQ(journal.Count(Notice::kPaused), 0);
  EXPECT_EQ(journal.Count(Notice::kResumed), 0);
  for (const Notice& notice : journal.Notices()) {
    if (notice.kind == Notice::kStereo) {
      EXPECT_EQ(notice.value, kStereoChunkBytes);
    }
  }
  for (int length : worker->StepLengths()) EXPECT_EQ(length, kStereoChunkBytes);
}

TEST_F(WorkerTest, AStereoStepsErrorGoesToStandardOutput) {
  worker->script.resultAt = {{1, kWorkError}};
  // Capturing has to begin before the start, because the message is printed from the run; it is
  // read only after the run has ended.
  StdoutCapture out;
  ASSERT_TRUE(StartOn(StereoRampPcm(16000), 2));
  WaitRunEnded();
  const std::string printed = out.Finish();
  EXPECT_NE(printed.find("出错啦，抓紧时间看看！\n"), std::string::npos) << printed;
  EXPECT_EQ(log.Count("出错啦，抓紧时间看看！"), 0);
  EXPECT_EQ(LastEndText(), "{\"err_code\":39169,\"media_stop\":0}");
}

// ---------------------------------------------------------------------------
// Manual close.

class ManualCloseTest : public WorkerTest {
 protected:
  // The base SetUp comes first because it provides the worker used here. The form with a code is
  // needed because the end of the data is announced by a null chunk whose meaning is in its text.
  // SetParam answers 0 on success.
  void SetUp() override {
    WorkerTest::SetUp();
    journal.Bind(*worker, RunJournal::DataForm::kWithCode);
    ASSERT_EQ(worker->SetParam(u"{\"manual_close\":1}"), 0);
  }
  // The notices with a null chunk and their texts, in order.
  std::vector<std::string> EndOfDataTexts() const {
    std::vector<std::string> texts;
    for (const Notice& notice : journal.Notices()) {
      // A null chunk marks the end of the data and must have length 0. Its text tells which end
      // was reached: "2" for the end of the sound, "-2" for the end of a range that stops earlier.
      if (notice.kind == Notice::kDataEx && notice.nullData) {
        EXPECT_EQ(notice.value, 0);
        texts.push_back(U8(notice.text));
      }
    }
    return texts;
  }
};

TEST_F(ManualCloseTest, TheRunPausesAtTheEndOfItsDataUntilPauseAndContinue) {
  ASSERT_TRUE(StartOn(MonoPcm(kTenths)));
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 1));
  EXPECT_EQ(EndOfDataTexts(), std::vector<std::string>{"2"});
  // The 20 chunks of sound plus the null chunk that marks their end.
  EXPECT_EQ(journal.Count(Notice::kDataEx), kChunks + 1);
  EXPECT_EQ(worker->GetState(), kWorkWorking);
  // The manual close closes the gate without a Pause.
  EXPECT_FALSE(worker->Continue());
  EXPECT_TRUE(LogHas("SoundWorker::Continue false"));
  EXPECT_EQ(journal.Count(Notice::kResumed), 0);

  // Pause succeeds although the run is already waiting, and it is what makes the following
  // Continue acceptable; without it Continue is refused, as just seen.
  ASSERT_TRUE(worker->Pause());
  ASSERT_TRUE(worker->Continue());
  // Resumed, the step reports the end again and the run pauses again.
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 2));
  EXPECT_EQ(journal.Count(Notice::kResumed), 1);
  EXPECT_EQ(EndOfDataTexts(), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(worker->GetState(), kWorkWorking);
  EXPECT_EQ(journal.Count(Notice::kEnd), 0);

  // Stop also ends a run that waits at its closed gate. The end notice comes only now, and the
  // state is kWorkStopped rather than the kWorkIdle of a run that ends by itself.
  ASSERT_TRUE(worker->Stop());
  EXPECT_EQ(journal.Count(Notice::kEnd), 1);
  EXPECT_EQ(worker->GetState(), kWorkStopped);
}

TEST_F(ManualCloseTest, ARangeSetDuringTheRunEndsWithMinusTwo) {
  ASSERT_TRUE(StartOn(MonoPcm(kTenths)));
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 1));
  // Taken while the run is paused, so the notices from this index on belong to the range set next.
  const size_t before = journal.Notices().size();
  // Setting a range wakes the paused run by itself: the second pause arrives without a Pause or
  // Continue from the host.
  ASSERT_TRUE(worker->SetRange(0.5f, 0.75f));
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 2));
  EXPECT_EQ(EndOfDataTexts(), (std::vector<std::string>{"2", "-2"}));
  // The range holds bytes 32000 to 48000: five chunks.
  int bytes = 0;
  const std::vector<Notice> notices = journal.Notices();
  for (size_t i = before; i < notices.size(); ++i) {
    if (notices[i].kind == Notice::kDataEx && !notices[i].nullData) bytes += notices[i].value;
  }
  EXPECT_EQ(bytes, 16000);
  // A range without an end inside 0..1 is the rest of the sound: "2" again.
  ASSERT_TRUE(worker->SetRange(0.9f, 1.5f));
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 3));
  EXPECT_EQ(EndOfDataTexts(), (std::vector<std::string>{"2", "-2", "2"}));
  ASSERT_TRUE(worker->Stop());
}

// The manual close set in SetUp still holds for the first start, which pauses at the end of its
// data. The second start brings its own record that turns it off, so that run ends by itself with
// neither a pause nor a null chunk.
TEST_F(ManualCloseTest, AStartWithoutParameterRecordKeepsTheSetting) {
  ASSERT_TRUE(StartOn(MonoPcm(3)));
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 1));
  ASSERT_TRUE(worker->Stop());
  journal.Clear();
  // A record given to the start is applied through SetParam.
  auto param = std::make_unique<SoundWorker::WorkParam>();
  param->paramText = u"{\"manual_close\":0}";
  image = WavImage(MonoPcm(3));
  int timeLen = 0;
  ASSERT_TRUE(worker->StartBinary(std::move(param), u".wav", reinterpret_cast<const char*>(image.data()),
                                  static_cast<int>(image.size()), &timeLen, nullptr));
  WaitRunEnded();
  EXPECT_EQ(journal.Count(Notice::kPaused), 0);
  EXPECT_EQ(EndOfDataTexts(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// A whole run from a file, against the outside decoder.

TEST_F(WorkerTest, AWholeRunDeliversTheSamplesThatSoxDecodes) {
  if (!HaveTool("sox") || !HaveTool("soxi")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  const std::string wav = dir.File("speech.wav");
  // 1.37 s: the last chunk is short.
  ASSERT_TRUE(WriteFileBytes(wav, WavImage(SpeechLikePcm(21920, 7))));
  // Asks for headerless signed 16-bit little-endian samples, the form in which the worker delivers
  // its chunks, so the two can be compared byte by byte.
  ASSERT_EQ(RunTool({"sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", dir.File("sox.raw")}), 0);
  const Bytes decoded = ReadFileBytes(dir.File("sox.raw"));
  ASSERT_EQ(RunTool({"soxi", "-s", wav}, dir.File("samples.txt")), 0);
  const Bytes samplesText = ReadFileBytes(dir.File("samples.txt"));
  // soxi prints the number followed by a line break; stol stops at the first character that is not
  // a digit.
  const long samples = std::stol(std::string(samplesText.begin(), samplesText.end()));

  journal.keepBytes = true;
  int timeLen = 0;
  ASSERT_TRUE(worker->Start(nullptr, Base::StringToWString(wav), &timeLen, nullptr));
  WaitRunEnded();
  // The length is cut to whole tenths, not rounded: 21920 * 10 / 16000 is 13.7 and gives 13,
  // although the run delivers 14 chunks.
  EXPECT_EQ(timeLen, samples * 10 / 16000);
  const std::vector<char> bytes = journal.Bytes();
  ASSERT_EQ(bytes.size(), decoded.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(decoded.data())));
  std::vector<int> lengths;
  for (const Notice& notice : journal.Notices()) {
    if (notice.kind == Notice::kData) lengths.push_back(notice.value);
  }
  ASSERT_EQ(lengths.size(), 14u);
  // 21920 samples are 43840 bytes; 13 full chunks take 41600 and leave 2240 for the last.
  EXPECT_EQ(lengths.back(), 43840 - 13 * 3200);
}

// A source that the worker cannot read as it is goes through a temporary
// 16 kHz copy, which lives as long as the worker holds it.
TEST_F(WorkerTest, AConvertedSourceLivesUntilTheNextConvertingStartOrTheWorkersEnd) {
  if (!HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
  TempDir dir;
  const std::string source = dir.File("narrow.wav");
  WavFields fields;
  // The 8 kHz rate is what forces the conversion. The 8000 samples last one second, hence the
  // length of 10 tenths expected below.
  fields.sampleRate = 8000;
  ASSERT_TRUE(WriteFileBytes(source, MakeWavImage(fields, SpeechLikePcm(8000, 3))));
  const std::u16string sourceName = Base::StringToWString(source);
  int timeLen = 0;
  ASSERT_TRUE(worker->Start(nullptr, sourceName, &timeLen, nullptr));
  WaitRunEnded();
  EXPECT_EQ(timeLen, 10);
  ASSERT_TRUE(worker->Record().pTempFile);
  const std::string first = worker->Record().pTempFile->Path();
  EXPECT_NE(first, source);
  EXPECT_TRUE(FileExistsOnDisk(first));

  // A start that reads its source directly leaves the copy alone.
  journal.Clear();
  ASSERT_TRUE(StartOn(MonoPcm(2)));
  WaitRunEnded();
  EXPECT_TRUE(FileExistsOnDisk(first));

  // A converting start replaces it.
  journal.Clear();
  ASSERT_TRUE(worker->Start(nullptr, sourceName, &timeLen, nullptr));
  WaitRunEnded();
  // Kept as a string of its own, because the record that holds the path goes away with the worker
  // before the last check.
  const std::string second = worker->Record().pTempFile->Path();
  EXPECT_NE(second, first);
  EXPECT_FALSE(FileExistsOnDisk(first));
  EXPECT_TRUE(FileExistsOnDisk(second));
  // Destroying the worker releases its hold on the copy, which removes the file from disk.
  worker.reset();
  EXPECT_FALSE(FileExistsOnDisk(second));
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
