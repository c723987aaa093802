// The control operations on the host thread: Stop, Pause, Continue,
// SetRange, the starts that fail, the frame's parameter, and the workers
// of this build on the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "WorkerTestSupport.h"
#include "base/TextConvert.h"
#include "workers/AudiocheckerImpl.h"
#include "workers/AutogainImpl.h"
#include "workers/GainfileImpl.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// A run that keeps delivering chunks until it is stopped.
class LiveRunTest : public WorkerTest {
 protected:
  // Returns once two chunks have arrived, so a test acts on a loop that is already delivering.
  // Endless reading keeps the sound from running out, and the sleep of 1 ms in each step limits
  // how fast notices pile up. A failed ASSERT leaves only this helper, not the test that called
  // it.
  void StartLive(bool stopEndsData = true) {
    worker->script.endless = true;
    worker->script.stepSleepUs = 1000;
    worker->script.stopEndsData = stopEndsData;
    ASSERT_TRUE(StartOn(MonoPcm(20)));
    ASSERT_TRUE(journal.WaitForCount(Notice::kData, 2));
  }
};

TEST_F(WorkerTest, StopOnAWorkerThatNeverRanSucceedsWithoutChange) {
  EXPECT_TRUE(worker->Stop());
  EXPECT_TRUE(LogHas("SoundWorker::Stop state error"));
  EXPECT_EQ(worker->GetState(), kWorkIdle);
  // Stop answers true here without reaching the doStop hook; the logged state error is the sign
  // that it found no run.
  EXPECT_EQ(worker->StopCalls(), 0);
  EXPECT_EQ(ThreadCount(), baselineThreads);
}

// A second Stop used to leave the worker "stopping", and a SetRange or a
// Pause afterwards waited for a run that never came.
TEST_F(LiveRunTest, ASecondStopChangesNothingAndLeavesNoRunToWaitFor) {
  StartLive();
  ASSERT_TRUE(worker->Stop());
  EXPECT_EQ(worker->GetState(), kWorkStopped);
  EXPECT_TRUE(worker->Stop());
  EXPECT_EQ(worker->GetState(), kWorkStopped);
  EXPECT_TRUE(LogHas("SoundWorker::Stop state error"));
  EXPECT_EQ(worker->StopCalls(), 1);
  EXPECT_FALSE(worker->Pause());
  EXPECT_FALSE(worker->SetRange(0.2f, 0.4f));
  // With no run to move, SetRange answers false but still keeps the range. The stored pair shows
  // that the call took this path instead of waiting for a run.
  EXPECT_FLOAT_EQ(worker->StoredBegin(), 0.2f);
  EXPECT_FLOAT_EQ(worker->StoredEnd(), 0.4f);
  EXPECT_EQ(journal.Count(Notice::kEnd), 1);
}

// One way for a run to end under Stop. The end text tells whether the data ran out or the run was
// told to end, and joinTimedOut whether the log must show that the first join step ran out.
struct StopCase {
  const char* name;
  bool stopEndsData;  // recorder-like; otherwise player-like
  const char* endText;
  bool joinTimedOut;
};

// Joins the live-run fixture with a parameter, so each case has its own fixture object and its own
// run.
class StopTest : public LiveRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, ReturnsAfterTheThreadEndedAndTellsHowTheRunEnded) {
  StartLive(GetParam().stopEndsData);
  ASSERT_TRUE(worker->Stop());
  // Joined: the run's thread is gone when Stop returns.
  EXPECT_EQ(ThreadCount(), baselineThreads);
  EXPECT_EQ(journal.Count(Notice::kEnd), 1);
  EXPECT_EQ(LastEndText(), GetParam().endText);
  // Compares two truth values, so the line must be present in the one case and absent in the
  // other. A run whose data doStop ended leaves at its next step, about 1 ms later.
  EXPECT_EQ(LogHas("SoundWorker::Stop - Join thread!"), GetParam().joinTimedOut);
  EXPECT_TRUE(LogHas("SoundWorker::Stop - Exit thread !"));
  EXPECT_EQ(worker->GetState(), kWorkStopped);
  // The count above proves that there is an end notice, so back() has an element. Nothing may
  // follow the end.
  EXPECT_EQ(journal.Notices().back().kind, Notice::kEnd);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopTest,
                         ::testing::Values(
                             // The data ends by doStop, long before the first join step times out.
                             StopCase{"DataEndedByDoStop", true, "{\"media_stop\":0}", false},
                             // Only the reset run event ends the loop.
                             StopCase{"LoopEndedByTheRunEvent", false, "{\"media_stop\":1}", true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(LiveRunTest, AFailedDoStopFailsTheStopWithoutAJoin) {
  // Set before StartLive, because the script must not change while a run reads it.
  worker->script.stopResult = false;
  // A failed doStop leaves the data going (else the run could end on its
  // own data before the stop request, as "media_stop":0).
  StartLive(false);
  EXPECT_FALSE(worker->Stop());
  EXPECT_TRUE(LogHas("SoundWorker::Stop - doStop return false!"));
  EXPECT_FALSE(LogHas("SoundWorker::_pThread is null"));
  // The failed Stop did not join, so the thread is still delivering. It has to be ended here, and
  // the end text then shows that the request ended it and not the data.
  worker->RequestStop();
  WaitRunEnded();
  EXPECT_EQ(LastEndText(), "{\"media_stop\":1}");
}

TEST_F(LiveRunTest, RequestStopEndsTheRunWithoutWaiting) {
  StartLive(false);
  worker->RequestStop();
  WaitRunEnded();
  EXPECT_EQ(LastEndText(), "{\"media_stop\":1}");
  // A run ended by RequestStop leaves the worker idle, while one ended by Stop leaves it stopped.
  // The Stop that follows finds no run and succeeds.
  EXPECT_EQ(worker->GetState(), kWorkIdle);
  EXPECT_TRUE(worker->Stop());  // nothing is left to stop
}

TEST_F(WorkerTest, PauseAndContinueAnswerOnlyInTheirState) {
  // Idle: nothing to pause, nothing to continue.
  EXPECT_FALSE(worker->Pause());
  // Pause has two ways to answer false: on an idle worker it logs nothing, on a run already paused
  // it logs this line. The absence has to be checked before the second case writes it.
  EXPECT_FALSE(LogHas("SoundWorker::Pause false"));
  EXPECT_FALSE(worker->Continue());
  EXPECT_TRUE(LogHas("SoundWorker::Continue false"));

  worker->script.endless = true;
  worker->script.stepSleepUs = 1000;
  ASSERT_TRUE(StartOn(MonoPcm(20)));
  ASSERT_TRUE(worker->Pause());
  // Pause may return before the worker thread has come to rest. Waiting for the notice makes sure
  // that the chunk count taken below is final.
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 1));
  EXPECT_FALSE(worker->Pause());
  EXPECT_TRUE(LogHas("SoundWorker::Pause false"));
  // Paused, the run delivers nothing.
  const int chunks = journal.Count(Notice::kData);
  // Long enough for many steps of 1 ms, so a run that had not really paused would add chunks in
  // this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(journal.Count(Notice::kData), chunks);
  // Pausing is no state of its own: a paused run still counts as working.
  EXPECT_EQ(worker->GetState(), kWorkWorking);

  ASSERT_TRUE(worker->Continue());
  ASSERT_TRUE(journal.WaitForCount(Notice::kResumed, 1));
  EXPECT_FALSE(worker->Continue());
  // Two chunks beyond the count taken during the pause show that delivery goes on. More may have
  // come by then, which the wait accepts.
  ASSERT_TRUE(journal.WaitForCount(Notice::kData, chunks + 2));
  const std::vector<Notice> notices = journal.Notices();
  for (const Notice& notice : notices) {
    if (notice.kind == Notice::kPaused || notice.kind == Notice::kResumed) {
      // Both notices carry the length of the whole sound, 20 for MonoPcm(20), and not the position
      // where the run paused.
      EXPECT_EQ(notice.value, 20);
    }
  }
  ASSERT_TRUE(worker->Stop());
}

TEST_F(WorkerTest, StopEndsAPausedRun) {
  worker->script.endless = true;
  worker->script.stepSleepUs = 1000;
  ASSERT_TRUE(StartOn(MonoPcm(20)));
  ASSERT_TRUE(worker->Pause());
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 1));
  ASSERT_TRUE(worker->Stop());
  // The tail "paused resumed end" has 6 + 1 + 7 + 1 + 3 = 18 characters. Only the tail is compared
  // because the number of chunks before the pause varies. It also shows that a paused run reports
  // its resumption before it ends.
  EXPECT_EQ(journal.Sequence().substr(journal.Sequence().size() - 18), "paused resumed end");
}

// ---------------------------------------------------------------------------
// SetRange.

struct IdleRangeCase {
  const char* name;
  float begin;
  float end;
  // A value of -1 marks a case whose range is refused, since a new worker holds -1 in both fields.
  float storedBegin;
  float storedEnd;
};

class IdleRangeTest : public WorkerTest, public ::testing::WithParamInterface<IdleRangeCase> {};

TEST_P(IdleRangeTest, StoresAValidRangeOnceAndAnswersFalse) {
  const IdleRangeCase& c = GetParam();
  // The answer is false for valid and refused ranges alike, because no run is there to move. Only
  // the stored values tell the two apart.
  EXPECT_FALSE(worker->SetRange(c.begin, c.end));
  EXPECT_FLOAT_EQ(worker->StoredBegin(), c.storedBegin);
  EXPECT_FLOAT_EQ(worker->StoredEnd(), c.storedEnd);
  // A second call before the next start changes nothing.
  EXPECT_FALSE(worker->SetRange(0.3f, 0.9f));
  // After a stored 0.2 to 0.6, the call with 0.3 and 0.9 must leave 0.2 and 0.6 in place. After a
  // refused range nothing blocks the second call, so the stored values are not checked then.
  if (c.storedBegin >= 0) {
    EXPECT_FLOAT_EQ(worker->StoredBegin(), c.storedBegin);
    EXPECT_FLOAT_EQ(worker->StoredEnd(), c.storedEnd);
  }
  EXPECT_EQ(worker->GetState(), kWorkIdle);
}

// The begin decides whether a range is accepted; an end of 2.0 is stored unchanged. NaN has its
// own case because every ordered comparison with it is false, so a test for "below 0 or above 1"
// would let it through.
INSTANTIATE_TEST_SUITE_P(
    Ranges, IdleRangeTest,
    ::testing::Values(IdleRangeCase{"BeginAboveOne", 1.5f, 0.5f, -1.0f, -1.0f},
                      IdleRangeCase{"NegativeBegin", -0.1f, 0.5f, -1.0f, -1.0f},
                      IdleRangeCase{"NaNBegin", std::numeric_limits<float>::quiet_NaN(), 0.5f, -1.0f, -1.0f},
                      IdleRangeCase{"ValidRange", 0.2f, 0.6f, 0.2f, 0.6f},
                      IdleRangeCase{"EndOutsideIsStoredAsGiven", 0.0f, 2.0f, 0.0f, 2.0f}),
    [](const ::testing::TestParamInfo<IdleRangeCase>& info) { return std::string(info.param.name); });

struct LiveRangeCase {
  const char* name;
  float begin;
  float end;
  bool result;
  uint32_t rangeBegin;  // bytes of the 64000 of the sound
  // For a refused range neither byte position is used: the test compares with the range read
  // before the call.
  uint32_t rangeEnd;
  // 1 when the end lies inside the sound and limits the run, 0 when the range goes to the end of
  // the data.
  uint8_t rangeEndSet;
};

class LiveRangeTest : public WorkerTest, public ::testing::WithParamInterface<LiveRangeCase> {};

TEST_P(LiveRangeTest, MovesTheRangeOfTheWorkingRun) {
  const LiveRangeCase& c = GetParam();
  // With manual close the run rests at the end of its data, still working.
  ASSERT_EQ(worker->SetParam(u"{\"manual_close\":1}"), 0);
  ASSERT_TRUE(StartOn(MonoPcm(20)));
  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 1));
  // Read only after the paused notice, when the run rests and the range no longer moves by itself.
  const uint32_t beginBefore = worker->FileRangeBegin();
  const uint32_t endBefore = worker->FileRangeEnd();
  EXPECT_EQ(worker->SetRange(c.begin, c.end), c.result);
  if (c.result) {
    EXPECT_EQ(worker->FileRangeBegin(), c.rangeBegin);
    EXPECT_EQ(worker->FileRangeEnd(), c.rangeEnd);
    // The accepted range wakes the run, which plays it and rests again; the second paused notice
    // marks that. Without this wait the checks below could meet a run still on its way.
    ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 2));
  } else {
    EXPECT_EQ(worker->FileRangeBegin(), beginBefore);
    EXPECT_EQ(worker->FileRangeEnd(), endBefore);
    // A refused range must not wake the resting run.
    EXPECT_EQ(journal.Count(Notice::kResumed), 0);
  }
  EXPECT_EQ(worker->Record().rangeEndSet.load(), c.rangeEndSet);
  // Resting at the end of the data sends a paused notice but does not set the flag checked here.
  EXPECT_EQ(worker->Record().paused.load(), 0);
  // On a working run the range goes straight to the file, and nothing is kept for a later start.
  EXPECT_FLOAT_EQ(worker->StoredBegin(), -1.0f);
  ASSERT_TRUE(worker->Stop());
  EXPECT_EQ(worker->Record().rangeEndSet.load(), 0);
}

// The positions are shares of 64000 bytes: 0.25 gives 16000, 0.5 gives 32000 and 0.75 gives 48000.
// An end above 1 or below 0 becomes 64000 with rangeEndSet at 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, LiveRangeTest,
    ::testing::Values(LiveRangeCase{"EndAboveOneMeansTheWholeRest", 0.25f, 2.0f, true, 16000, 64000, 0},
                      LiveRangeCase{"NegativeEndMeansTheWholeRest", 0.25f, -1.0f, true, 16000, 64000, 0},
                      LiveRangeCase{"EndInside", 0.5f, 0.75f, true, 32000, 48000, 1},
                      LiveRangeCase{"BeginAboveOneChangesNothing", 1.5f, 0.5f, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<LiveRangeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Starts that fail.

struct StartFailureCase {
  const char* name;
  int32_t openMode;
  // Starts `worker` in `dir`; answers the start's result.
  std::function<bool(ScriptWorker& worker, TempDir& dir)> start;
  std::string logPart;  // "<dir>" stands for the folder's path
};

class StartFailureTest : public WorkerTest, public ::testing::WithParamInterface<StartFailureCase> {};

bool StartFile(ScriptWorker& worker, const std::string& path) {
  int timeLen = 0;
  return worker.Start(nullptr, Base::StringToWString(path), &timeLen, nullptr);
}

// For empty data the pointer may be null and the length is 0, which is the input of the
// NoBinaryData case.
bool StartData(ScriptWorker& worker, const std::u16string& type, const Bytes& data) {
  int timeLen = 0;
  return worker.StartBinary(nullptr, type, reinterpret_cast<const char*>(data.data()),
                            static_cast<int>(data.size()), &timeLen, nullptr);
}

TEST_P(StartFailureTest, FailsWithStateFailedAndNoThread) {
  const StartFailureCase& c = GetParam();
  // The open mode is given to the constructor, so the fixture's worker is replaced. The new one
  // must be bound again, or the check for an empty sequence would pass without having listened to
  // it.
  worker = std::make_unique<ScriptWorker>(c.openMode);
  journal.Bind(*worker);
  TempDir dir;
  EXPECT_FALSE(c.start(*worker, dir));
  std::string part = c.logPart;
  // The folder's path exists only at run time, so the table holds a mark of 5 characters. One
  // replacement is enough, as no case has the mark twice.
  const size_t at = part.find("<dir>");
  if (at != std::string::npos) part.replace(at, 5, dir.Path());
  EXPECT_TRUE(LogHas(part)) << part;
  EXPECT_EQ(worker->GetState(), kWorkFailed);
  EXPECT_EQ(ThreadCount(), baselineThreads);
  // A failed start leaves no thread, so Stop succeeds at once with a state error and without the
  // join line.
  EXPECT_TRUE(worker->Stop());
  EXPECT_TRUE(LogHas("SoundWorker::Stop state error"));
  EXPECT_FALSE(LogHas("SoundWorker::Stop - Join thread!"));
  EXPECT_EQ(journal.Sequence(), "");
  // This matters most for DoStartRefuses, where the sound was already open when the hook said no.
  EXPECT_FALSE(worker->FileIsOpen());
}

// The cases fail at different depths of the start. A missing file gets the same message as an
// unknown extension. The 400 equal bytes come with a known type but no WAV header, so the content
// is checked as well as the type.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartFailureTest,
    ::testing::Values(
        StartFailureCase{"UnknownExtension", 0,
                         [](ScriptWorker& w, TempDir& dir) {
                           WriteFileBytes(dir.File("sound.xyz"), WavImage(MonoPcm(2)));
                           return StartFile(w, dir.File("sound.xyz"));
                         },
                         "SoundWorker::start - Unknown file format [<dir>/sound.xyz]!"},
        StartFailureCase{"MissingFile", 0,
                         [](ScriptWorker& w, TempDir& dir) { return StartFile(w, dir.File("none.wav")); },
                         "SoundWorker::start - Unknown file format [<dir>/none.wav]!"},
        StartFailureCase{"UnknownBinaryType", 0,
                         [](ScriptWorker& w, TempDir&) { return StartData(w, u".abc", WavImage(MonoPcm(2))); },
                         "SoundWorker::start - Unknown binary format .abc"},
        StartFailureCase{"BinaryDataThatIsNoWav", 0,
                         [](ScriptWorker& w, TempDir&) { return StartData(w, u".wav", Bytes(400, 0x5a)); },
                         "SoundWorker::start - Unknown binary format .wav"},
        StartFailureCase{"NoBinaryData", 0, [](ScriptWorker& w, TempDir&) { return StartData(w, u".wav", Bytes()); },
                         "SoundWorker::start - Unknown binary format .wav"},
        StartFailureCase{"FileThatCannotBeOpened", 1,
                         [](ScriptWorker& w, TempDir& dir) {
                           ::mkdir(dir.File("folder.wav").c_str(), 0700);
                           // The folder exists and its name has a known extension, so the start
                           // passes the format step and fails at the open.
                           return StartFile(w, dir.File("folder.wav"));
                         },
                         "SoundWorker::start - Open file failure. [<dir>/folder.wav]!"},
        StartFailureCase{"DoStartRefuses", 0,
                         [](ScriptWorker& w, TempDir&) {
                           // Set before the start because doStart reads it during the call.
                           w.script.startResult = false;
                           return StartData(w, u".wav", WavImage(MonoPcm(2)));
                         },
                         "SoundWorker::start - doStart return false!"}),
    [](const ::testing::TestParamInfo<StartFailureCase>& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, ANewStartAfterAFailedOneRuns) {
  EXPECT_FALSE(StartData(*worker, u".abc", WavImage(MonoPcm(2))));
  ASSERT_TRUE(StartOn(MonoPcm(2)));
  WaitRunEnded();
  // Begins with "begin" and holds no trace of the failed start, which sent no notice. The two
  // tenths of sound arrive as two chunks.
  EXPECT_EQ(journal.Sequence(), "begin data data end");
  EXPECT_EQ(worker->GetState(), kWorkIdle);
}

// ---------------------------------------------------------------------------
// The frame's parameter and its events.

TEST_F(WorkerTest, SetParamReadsManualCloseOnly) {
  struct Row {
    const char16_t* text;
    uint8_t manualClose;
  };
  // The rows run in order on one worker, so each starts from the value the row before it left.
  // {"zoom":5} and the bare word expect 1 because they leave the 1 of the first row alone. The
  // value 2 and the text "yes" turn a 1 into 0, while the quoted "1" counts as 1.
  const Row rows[] = {
      {u"{\"manual_close\":1}", 1},      {u"{\"zoom\":5}", 1},          {u"manual_close", 1},
      {u"{\"manual_close\":0}", 0},      {u"{\"manual_close\":\"1\"}", 1}, {u"{\"manual_close\":2}", 0},
      {u"{\"a\":1,\"manual_close\":1}", 1}, {u"{\"manual_close\":\"yes\"}", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(worker->SetParam(row.text), 0) << U8(row.text);
    EXPECT_EQ(worker->Record().manualClose.load(), row.manualClose) << U8(row.text);
  }
  // A preset text shows that GetParam leaves its output alone although it answers 0; an empty
  // string could not show this.
  std::u16string out = u"untouched";
  EXPECT_EQ(worker->GetParam(u"manual_close", &out), 0);
  EXPECT_EQ(out, u"untouched");
}

TEST_F(WorkerTest, EachWorkerHasItsOwnNamedEvents) {
  ScriptWorker other;
  const std::u16string gate = worker->Record().pWorkingEvent->Name();
  const std::u16string run = worker->Record().pEvent->Name();
  // rfind with position 0 looks only at the front of the text, so this tests for a prefix. It
  // includes the opening brace.
  EXPECT_EQ(gate.rfind(u"_SCRIPTWORKER__WORKING_EVENT_{", 0), 0u) << U8(gate);
  EXPECT_EQ(run.rfind(u"_SCRIPTWORKER__EVENT_{", 0), 0u) << U8(run);
  // The brace belongs to the 38 characters counted here, since the prefix in this line leaves it
  // out.
  EXPECT_EQ(gate.size(), std::u16string(u"_SCRIPTWORKER__WORKING_EVENT_").size() + 38);
  // Both workers carry the same worker name, so only the tail can keep their events apart.
  EXPECT_NE(gate, other.Record().pWorkingEvent->Name());
  EXPECT_NE(run, other.Record().pEvent->Name());
  // A new worker: the gate closed, the run event set, nothing stored.
  EXPECT_FALSE(worker->Record().pWorkingEvent->IsSet());
  EXPECT_TRUE(worker->Record().pEvent->IsSet());
  EXPECT_FLOAT_EQ(worker->StoredBegin(), -1.0f);
  EXPECT_FLOAT_EQ(worker->StoredEnd(), -1.0f);
  EXPECT_EQ(worker->OpenMode(), 0);
}

// Every worker carries its own name and open mode; the audio checker,
// which needs the audio-quality engine, refuses to run: the start fails
// after the frame opened the sound, and no thread is made.
TEST_F(WorkerTest, TheWorkersCarryTheirNamesAndTheCheckerRefusesStereo) {
  struct Row {
    std::unique_ptr<SoundWorker> worker;
    const char16_t* name;
    int32_t openMode;
  };
  // Filled by push_back because a unique_ptr cannot be copied out of an initializer list.
  std::vector<Row> rows;
  rows.push_back({std::make_unique<PlayerImpl>(), u"_PLAYERIMPL_", 0});
  rows.push_back({std::make_unique<RecorderImpl>(), u"_RECORDERIMPL_", 1});
  rows.push_back({std::make_unique<ScanfileImpl>(), u"_SCANFILEIMPL_", 0});
  rows.push_back({std::make_unique<AudiocheckerImpl>(), u"_AUDIOCHECKERIMPL_", 0});
  rows.push_back({std::make_unique<AutogainImpl>(), u"_AUTOGAINIMPL_", 1});
  rows.push_back({std::make_unique<GainfileImpl>(), u"_GAINFILEIMPL_", 0});
  for (Row& row : rows) {
    SCOPED_TRACE(U8(row.name));
    EXPECT_EQ(row.worker->WorkerName(), row.name);
    EXPECT_EQ(row.worker->OpenMode(), row.openMode);
  }
  TempDir dir;
  const std::string input = dir.File("in.wav");
  ASSERT_TRUE(WriteFileBytes(input, WavImage(MonoPcm(2), 2)));
  AudiocheckerImpl checker;
  int timeLen = 0;
  EXPECT_FALSE(checker.Start(nullptr, Base::StringToWString(input), &timeLen, nullptr));
  // Only the front of the line is compared, so the reason that follows it may be worded freely.
  EXPECT_TRUE(LogHas("AudiocheckerImpl::doStart - "));
  EXPECT_EQ(checker.GetState(), kWorkFailed);
  EXPECT_EQ(ThreadCount(), baselineThreads);
  // A failed start does not close the worker to parameters, and the Stop after it succeeds as for
  // other failed starts.
  EXPECT_EQ(checker.SetParam(u"{\"manual_close\":1}"), 0);
  EXPECT_TRUE(checker.Stop());
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
