/*
 * Reads a sound file in chunks through the worker's hooks while a script decides where to fail,
 * shorten, delay or end. doStart resets the state of a run, doWorking numbers its calls and
 * applies the script in a fixed order, and doStop can raise a flag that a step turns into the end
 * of the data. The counters are atomic and the step lengths have a mutex, since the host thread
 * may read them during a run.
 */
#include "ScriptWorker.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "base/JsonParam.h"
#include "base/NumberText.h"

namespace Corvane::SoundUtility::Testing {

ScriptWorker::ScriptWorker(int32_t openMode, std::u16string name) : SoundWorker(std::move(name), openMode) {}

// A test that ends with a run still going would leave a thread on a
// destroyed worker; the tests stop their runs, and this makes sure.
ScriptWorker::~ScriptWorker() { Stop(); }

std::vector<int> ScriptWorker::StepLengths() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _stepLengths;
}

bool ScriptWorker::FileIsOpen() {
  std::lock_guard<std::mutex> lock(Record().fileLock);
  int tenths = 0;
  // ReadHead answers only while the file is open.
  return Record().pSoundFile && Record().pSoundFile->ReadHead(&tenths);
}

uint32_t ScriptWorker::FileRangeBegin() {
  std::lock_guard<std::mutex> lock(Record().fileLock);
  return Record().pSoundFile ? Record().pSoundFile->RangeBegin() : 0;
}

uint32_t ScriptWorker::FileRangeEnd() {
  std::lock_guard<std::mutex> lock(Record().fileLock);
  return Record().pSoundFile ? Record().pSoundFile->RangeEnd() : 0;
}

bool ScriptWorker::doStart(WorkDataInfo* record) {
  ++_startCalls;
  // The doStop of an earlier run may have left this set; uncleared, it would end the new run at
  // its first step.
  _endData = false;
  _step = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stepLengths.clear();
  }
  int tenths = 0;
  if (record->pSoundFile->ReadHead(&tenths)) record->timeLen = tenths;
  return script.startResult;
}

bool ScriptWorker::doStop(WorkDataInfo*) {
  ++_stopCalls;
  if (script.stopEndsData) _endData = true;
  return script.stopResult;
}

bool ScriptWorker::doWorkBegin(WorkDataInfo*) {
  if (script.inWorkBegin) script.inWorkBegin();
  return script.beginResult;
}

int ScriptWorker::doWorking(WorkDataInfo* record, char** chunk, int* len) {
  const int step = _step++;
  if (script.inStep) script.inStep(step);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stepLengths.push_back(*len);
  }
  if (script.stepSleepUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(script.stepSleepUs));
  // Looked at after the sleep, so a doStop during the pause still ends this step, ahead of any
  // scripted result.
  if (_endData) {
    *len = 0;
    return kWorkEnd;
  }
  auto scripted = script.resultAt.find(step);
  if (scripted != script.resultAt.end()) {
    *len = 0;
    return scripted->second;
  }
  int want = *len;
  auto shortRead = script.shortReadAt.find(step);
  // The smaller value wins, so a script cannot ask for more than the length the step received.
  if (shortRead != script.shortReadAt.end()) want = std::min(want, shortRead->second);
  SoundFileIO& file = *record->pSoundFile;
  float progress = 0;
  int got = want;
  bool ok = file.ReadDataEx(reinterpret_cast<uint8_t*>(*chunk), &got, &progress);
  // The failed read may have changed got, so it is set again. There is one retry only: a sound
  // without data still ends the run.
  if ((!ok || got <= 0) && script.endless) {
    file.SetRange(0.0f, 1.0f);
    got = want;
    ok = file.ReadDataEx(reinterpret_cast<uint8_t*>(*chunk), &got, &progress);
  }
  if (!ok || got <= 0) {
    *len = 0;
    return kWorkEnd;
  }
  record->dataText = Base::FloatToWString(progress);
  *len = got;
  // Steps count from 0, so the default of -1 matches none.
  return step == script.lastChunkAt ? kWorkLastChunk : kWorkChunk;
}

bool ScriptWorker::doWorkEnd(WorkDataInfo* record) {
  ++_workEndCalls;
  if (!script.endPairs.empty()) {
    Base::JsonParam text(record->endText);
    const Base::JsonParam pairs(script.endPairs);
    for (size_t i = 0; i < pairs.KeyOrder().size(); ++i) {
      const std::u16string& key = pairs.KeyOrder()[i];
      if (pairs.NumberFlags()[i]) {
        text.SetInt(key, pairs.GetInt(key));
      } else {
        text.SetString(key, pairs.GetString(key));
      }
    }
    record->endText = text.ToText();
  }
  return script.endResult;
}

}  // namespace Corvane::SoundUtility::Testing
