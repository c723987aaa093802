// Fixtures of the worker and action tests: what a run hands its callbacks,
// collected in order, and the fake audio system the devices run on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TempDir.h"
#include "audio/AudioTestSupport.h"
#include "audio/DeviceChoice.h"
#include "base/TextConvert.h"
#include "platform/FakeAudioSystem.h"
#include "workers/SoundWorker.h"

namespace ActionTest {

using Corvane::SoundUtility::SoundWorker;

// One callback of a run.
struct Notice {
  std::string kind;  // "begin", "data", "dataEx", "stereo", "paused", "resumed", "end"
  // The time length for begin, paused and resumed notices, the byte count as passed for the data
  // kinds, and 0 for the end.
  int len = 0;
  int code = 0;
  std::string text;
  // Copied during the callback, so it stays valid after the worker reuses its buffer; empty when
  // the data was null or its length not positive.
  std::vector<uint8_t> bytes;
};

// Binds every callback of a worker and records what arrives.
class RunLog {
 public:
  // The callbacks capture this log by address, so it must outlive the worker's use of them.
  // `withCode` chooses which of the two data callbacks is bound, and so whether data arrives as
  // "dataEx" or "data".
  void BindTo(SoundWorker& worker, bool withCode) {
    worker.SetBeginCallback([this](int timeLen, void*) { Add({"begin", timeLen, 0, "", {}}); });
    if (withCode) {
      worker.SetDataExCallback([this](const char* data, int len, int code, const std::u16string& text, void*) {
        Add({"dataEx", len, code, Corvane::Base::WStringToString(text), Copy(data, len)});
      });
    } else {
      worker.SetDataCallback(
          [this](const char* data, int len, void*) { Add({"data", len, 0, "", Copy(data, len)}); });
    }
    worker.SetStereoDataCallback(
        [this](const char* data, int len, void*, int) { Add({"stereo", len, 0, "", Copy(data, len)}); });
    worker.SetPausedCallback([this](void*, int timeLen) { Add({"paused", timeLen, 0, "", {}}); });
    worker.SetResumedCallback([this](void*, int timeLen, int) { Add({"resumed", timeLen, 0, "", {}}); });
    worker.SetNotifyCallback([this](int code, const std::u16string& text, void*) {
      Add({"end", 0, code, Corvane::Base::WStringToString(text), {}});
    });
  }
  // Returns a copy made under the lock, so Count, Data and EndText can walk it while a run is
  // still adding notices.
  std::vector<Notice> Notices() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _notices;
  }
  int Count(const std::string& kind) const {
    int n = 0;
    for (const Notice& notice : Notices()) n += notice.kind == kind ? 1 : 0;
    return n;
  }
  // The data of every data notice of these kinds, joined.
  std::vector<uint8_t> Data(const std::string& kind = "data") const {
    std::vector<uint8_t> all;
    for (const Notice& notice : Notices()) {
      if (notice.kind == kind) all.insert(all.end(), notice.bytes.begin(), notice.bytes.end());
    }
    return all;
  }
  // Counts from the start of the log, so notices that came before the call satisfy it too; false
  // means the time ran out. The predicate runs with the mutex held and counts for itself, since
  // Count would lock the same mutex again.
  bool WaitFor(const std::string& kind, int count = 1, int timeoutMs = 10000) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      int n = 0;
      for (const Notice& notice : _notices) n += notice.kind == kind ? 1 : 0;
      return n >= count;
    });
  }
  // The first end notice's text; empty both when no end has come and when it came without text.
  std::string EndText() const {
    for (const Notice& notice : Notices()) {
      if (notice.kind == "end") return notice.text;
    }
    return std::string();
  }

 private:
  static std::vector<uint8_t> Copy(const char* data, int len) {
    if (data == nullptr || len <= 0) return {};
    return std::vector<uint8_t>(data, data + len);
  }
  void Add(Notice notice) {
    std::lock_guard<std::mutex> lock(_mutex);
    _notices.push_back(std::move(notice));
    _changed.notify_all();
  }
  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<Notice> _notices;
};

// A fake audio system with one capture and one playback device, and the
// device choice on it (no ini file).
struct FakeDevices {
  // Members are initialised before this body runs, so `system` already exists here although it is
  // declared further down.
  FakeDevices() {
    system->AddDevice(Corvane::Platform::AudioDirection::kPlayback, {"Speakers", "speakers", "mixer"});
    system->AddDevice(Corvane::Platform::AudioDirection::kCapture, {"Microphone", "mic", "mixer"});
  }
  Corvane::SoundUtility::DeviceChoice Choice() const {
    return Corvane::SoundUtility::DeviceChoice(system, dir.path() + "/avuKit.ini");
  }
  TempDir dir;
  std::shared_ptr<Corvane::Platform::FakeAudioSystem> system =
      std::make_shared<Corvane::Platform::FakeAudioSystem>();
};

// Gives an empty result for a file that cannot be opened as well as for an empty one.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

inline bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose writes out what is still buffered, so its result counts as well. It stands first so
  // that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

// Writes 16-bit samples low byte first: 1000 (0x03E8) becomes E8 03, and -2 (0xFFFE) becomes FE
// FF.
inline std::vector<uint8_t> Constant16(size_t samples, int16_t value) {
  std::vector<uint8_t> out(samples * 2);
  for (size_t i = 0; i < samples; ++i) {
    out[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
  }
  return out;
}

}  // namespace ActionTest
