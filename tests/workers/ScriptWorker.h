// A worker for the tests of the worker frame: it reads its sound file chunk
// by chunk like a player, and a script chosen before the start makes its
// hooks fail, return chosen results at chosen steps, read short, pace
// itself, or read the sound over and over until it is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility::Testing {

class ScriptWorker : public SoundWorker {
 public:
  // Read by the worker thread: set it before the start, not during a run.
  struct Script {
    bool startResult = true;
    bool beginResult = true;
    bool endResult = true;
    bool stopResult = true;
    // Like the recorder: doStop makes the next step report the end of the
    // data. Otherwise doStop does nothing, like the player.
    bool stopEndsData = true;
    // At the end of the data the reading starts again from the beginning.
    bool endless = false;
    int stepSleepUs = 0;
    // Steps (counted from 0) that answer the given WorkResult without reading.
    std::map<int, int> resultAt;
    // Steps that read at most the given number of bytes.
    std::map<int, int> shortReadAt;
    // The step whose chunk is reported as the last one (kWorkLastChunk).
    int lastChunkAt = -1;
    // Pairs that doWorkEnd adds to the end text (JSON-like).
    std::u16string endPairs;
    // Runs inside doWorkBegin before it answers.
    std::function<void()> inWorkBegin;
    // Runs at the start of every step, with the step's number.
    std::function<void(int)> inStep;
  };

  explicit ScriptWorker(int32_t openMode = 0, std::u16string name = u"_SCRIPTWORKER_");
  ~ScriptWorker() override;

  Script script;

  // What the hooks saw and did.
  std::vector<int> StepLengths() const;  // the length each step received
  int StartCalls() const { return _startCalls; }
  int StopCalls() const { return _stopCalls; }
  int WorkEndCalls() const { return _workEndCalls; }

  WorkDataInfo& Record() { return WorkData(); }
  float StoredBegin() const { return _storedBegin; }
  float StoredEnd() const { return _storedEnd; }
  // The run's sound file, read under its lock: open, and its range.
  bool FileIsOpen();
  uint32_t FileRangeBegin();
  uint32_t FileRangeEnd();

 protected:
  bool doStart(WorkDataInfo* record) override;
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

 private:
  std::atomic<bool> _endData{false};
  int _step = 0;
  std::atomic<int> _startCalls{0};
  std::atomic<int> _stopCalls{0};
  std::atomic<int> _workEndCalls{0};
  mutable std::mutex _mutex;
  std::vector<int> _stepLengths;
};

}  // namespace Corvane::SoundUtility::Testing
