// Records every notice of a worker's runs (begin, data in its four forms,
// paused, resumed, end) in order, with a way to wait for what a test
// expects. An action set in `onNotice` runs inside the callback, on the
// worker thread, after the notice is recorded: that is how the tests call
// back into the worker from inside its callbacks.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility::Testing {

struct Notice {
  enum Kind { kBegin, kData, kDataEx, kStereo, kStereoEx, kPaused, kResumed, kEnd };
  Kind kind;
  int value = 0;  // timeLen (begin, paused, resumed), length (data forms), code (end)
  int code = 0;   // the code of the forms with a code
  std::u16string text;
  bool nullData = false;
  void* user = nullptr;
};

std::string KindName(Notice::Kind kind);

class RunJournal {
 public:
  enum class DataForm { kPlain, kWithCode };

  // Binds all callbacks of `worker` to this journal; the data callbacks in
  // the chosen form. The journal must outlive the worker's runs.
  void Bind(SoundWorker& worker, DataForm form = DataForm::kPlain);

  std::vector<Notice> Notices() const;
  int Count(Notice::Kind kind) const;
  // The kinds in order, as "begin data data end".
  std::string Sequence() const;
  // The bytes of every data notice, in order (when `keepBytes` is on).
  std::vector<char> Bytes() const;
  void Clear();

  // Waits until `done` holds for the notices so far; false after the time-out.
  bool WaitUntil(const std::function<bool(const std::vector<Notice>&)>& done, int timeoutMs = 10000) const;
  bool WaitForCount(Notice::Kind kind, int count, int timeoutMs = 10000) const;

  // Set these before a run starts; the worker thread reads them.
  std::function<void(const Notice&)> onNotice;
  bool keepBytes = false;

 private:
  void Add(Notice notice, const char* data);

  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<Notice> _notices;
  std::vector<char> _bytes;
};

}  // namespace Corvane::SoundUtility::Testing
