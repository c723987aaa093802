// Fixtures of the worker-frame tests: sound images made in code, the
// process's thread count, and a test base with a scripted worker, its
// journal and the captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RunJournal.h"
#include "ScriptWorker.h"
#include "soundfile/SoundTestSupport.h"

namespace Corvane::SoundUtility::Testing {

// A 16 kHz 16-bit WAV image of `pcm` with one or two channels.
Bytes WavImage(const Bytes& pcm, uint16_t channels = 1);
// `tenths` tenths of a second of speech-like mono PCM (3200 bytes a tenth).
Bytes MonoPcm(int tenths, uint32_t seed = 1);

// Threads of this process, counted in /proc/self/task.
int ThreadCount();
// Waits until the process has at most `count` threads; false after the time-out.
bool WaitForThreadCount(int count, int timeoutMs = 10000);

// UTF-8 of a wide text, for messages and comparisons.
std::string U8(const std::u16string& text);

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a run of `worker` on an image of `pcm` (mono unless `channels`).
  bool StartOn(const Bytes& pcm, uint16_t channels = 1, int timeLenIn = 0);
  // Waits for the end notice of the run and for the run's thread to end.
  void WaitRunEnded(int endNotices = 1);
  // The text of the last end notice, "" when none came.
  std::string LastEndText() const;
  bool LogHas(const std::string& part) const { return log.Contains(part); }

  int baselineThreads = 0;
  LogCapture log;
  RunJournal journal;
  Bytes image;  // kept for the runs' lifetime
  std::unique_ptr<ScriptWorker> worker;
};

}  // namespace Corvane::SoundUtility::Testing
