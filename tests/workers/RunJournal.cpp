/*
 * Turns the callbacks of a sound worker into one ordered list of notices that a test can read and
 * wait on. Bind installs lambdas that pack their arguments into a Notice for Add, which stores it
 * under the mutex, wakes the waiters and then runs the test's own action. The readers return
 * copies or results made from copies, so the host thread can look while a run still writes.
 */
#include "RunJournal.h"

#include <chrono>
#include <utility>

namespace Corvane::SoundUtility::Testing {

std::string KindName(Notice::Kind kind) {
  switch (kind) {
    case Notice::kBegin:
      return "begin";
    case Notice::kData:
      return "data";
    case Notice::kDataEx:
      return "dataEx";
    case Notice::kStereo:
      return "stereo";
    case Notice::kStereoEx:
      return "stereoEx";
    case Notice::kPaused:
      return "paused";
    case Notice::kResumed:
      return "resumed";
    case Notice::kEnd:
      return "end";
  }
  return "?";
}

void RunJournal::Bind(SoundWorker& worker, DataForm form) {
  worker.SetBeginCallback([this](int timeLen, void* user) {
    Add({Notice::kBegin, timeLen, 0, u"", false, user}, nullptr);
  });
  if (form == DataForm::kPlain) {
    worker.SetDataCallback([this](const char* data, int len, void* user) {
      Add({Notice::kData, len, 0, u"", data == nullptr, user}, data);
    });
    worker.SetStereoDataCallback([this](const char* data, int len, void* user, int) {
      Add({Notice::kStereo, len, 0, u"", data == nullptr, user}, data);
    });
  } else {
    worker.SetDataExCallback([this](const char* data, int len, int code, const std::u16string& text, void* user) {
      Add({Notice::kDataEx, len, code, text, data == nullptr, user}, data);
    });
    worker.SetStereoDataExCallback(
        [this](const char* data, int len, int code, const std::u16string& text, void* user, int) {
          Add({Notice::kStereoEx, len, code, text, data == nullptr, user}, data);
        });
  }
  worker.SetPausedCallback([this](void* user, int timeLen) {
    Add({Notice::kPaused, timeLen, 0, u"", false, user}, nullptr);
  });
  worker.SetResumedCallback([this](void* user, int timeLen, int) {
    Add({Notice::kResumed, timeLen, 0, u"", false, user}, nullptr);
  });
  worker.SetNotifyCallback([this](int code, const std::u16string& text, void* user) {
    // The end code goes into both value and code. It is no length here, and the null data pointer
    // keeps Add from using it as one.
    Add({Notice::kEnd, code, code, text, false, user}, nullptr);
  });
}

void RunJournal::Add(Notice notice, const char* data) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The bytes are copied now because the journal keeps no pointer to the worker's buffer. The
    // check on value keeps a zero or negative length from forming a range.
    if (keepBytes && data != nullptr && notice.value > 0) _bytes.insert(_bytes.end(), data, data + notice.value);
    _notices.push_back(notice);
  }
  _changed.notify_all();
  // Runs after the lock is released, so the action may call Count or Notices; under the held mutex
  // that would deadlock. A waiter may see the notice before the action has finished.
  if (onNotice) onNotice(notice);
}

std::vector<Notice> RunJournal::Notices() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _notices;
}

int RunJournal::Count(Notice::Kind kind) const {
  int n = 0;
  // Notices takes the lock itself, so this method must not hold it.
  for (const Notice& notice : Notices()) n += notice.kind == kind ? 1 : 0;
  return n;
}

std::string RunJournal::Sequence() const {
  std::string out;
  for (const Notice& notice : Notices()) {
    if (!out.empty()) out += ' ';
    out += KindName(notice.kind);
  }
  return out;
}

std::vector<char> RunJournal::Bytes() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _bytes;
}

void RunJournal::Clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _notices.clear();
  _bytes.clear();
}

bool RunJournal::WaitUntil(const std::function<bool(const std::vector<Notice>&)>& done, int timeoutMs) const {
  // The condition may depend on more than the notices (a flag that an
  // action inside a callback sets after its notice): it is looked at again
  // every few milliseconds, not only when a notice comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(_mutex);
  // The condition runs with the mutex held and must not call the journal's locking methods. It is
  // tested before the deadline, so one that already holds succeeds even with a time-out of 0.
  while (!done(_notices)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    _changed.wait_for(lock, std::chrono::milliseconds(5));
  }
  return true;
}

bool RunJournal::WaitForCount(Notice::Kind kind, int count, int timeoutMs) const {
  return WaitUntil(
      [kind, count](const std::vector<Notice>& notices) {
        int n = 0;
        for (const Notice& notice : notices) n += notice.kind == kind ? 1 : 0;
        return n >= count;
      },
      timeoutMs);
}

}  // namespace Corvane::SoundUtility::Testing
