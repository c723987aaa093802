// Fixtures of the audio-checker tests: the checker with a recording double
// in place of the audio-quality engine, a host folder with or without the
// model files, and a run of a checker on a WAV file, waited for to its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TempDir.h"
#include "base/ModulePaths.h"
#include "base/TextConvert.h"
#include "workers/AudiocheckerImpl.h"
#include "workers/WorkerTestSupport.h"

namespace checktest {

using Corvane::SoundUtility::AudiocheckerImpl;
using Corvane::SoundUtility::Testing::Bytes;
namespace Engines = Corvane::Engines;

inline const char* const kModelFiles[] = {"AccousticModel_16k.bin", "hmmset_complex.or", "svmmodel.bin",
                                          "DNNModel_F.bin"};

// An item of a result the double hands out.
inline Engines::AqcResultItem Item(int32_t slot, int32_t code, int32_t value = 0, int32_t value2 = 0) {
  return Engines::AqcResultItem{0u, slot, code, -1, value, value2};
}

// The checker with every engine call recorded and answered as scripted:
// each call answers 0 unless its answer is set; the result is `items`.
class RecordingChecker : public AudiocheckerImpl {
 public:
  struct Write {
    int32_t bytes;
    int32_t status;
  };
  // Answers.
  int32_t initAnswer = 0, createAnswer = 0, setAnswer = 0, startAnswer = 0, writeAnswer = 0, resultAnswer = 0,
          stopAnswer = 0, destroyAnswer = 0, uninitAnswer = 0;
  std::vector<Engines::AqcResultItem> items;

  // What came: the names of the calls in order, the configuration text, the
  // model image sizes, the parameter set, every write and the bytes written.
  std::vector<std::string> calls;
  std::string config;
  std::vector<uint64_t> modelSizes;
  std::string setKey, setValue;
  std::vector<Write> writes;
  Bytes written;
  // Runs in the first write (on the worker thread), when set.
  std::function<void()> onFirstWrite;

 protected:
  int32_t EngineInitialize(Engines::AqcGlobal** out, const Engines::AqcModelImage* models,
                           const char* text) override {
    calls.push_back("initialize");
    config = text ? text : "";
    for (int i = 0; i < Engines::kAqcModelImageCount; ++i) modelSizes.push_back(models[i].bytes);
    if (initAnswer == 0) *out = &_global;
    return initAnswer;
  }
  int32_t EngineCreateInstance(Engines::AqcGlobal* global, Engines::AqcInstance** out) override {
    calls.push_back("create");
    EXPECT_EQ(global, &_global);
    if (createAnswer == 0) *out = &_instance;
    return createAnswer;
  }
  int32_t EngineSetParam(Engines::AqcInstance* instance, const char* key, const char* value) override {
    calls.push_back("setparam");
    EXPECT_EQ(instance, &_instance);
    setKey = key;
    setValue = value;
    return setAnswer;
  }
  int32_t EngineStart(Engines::AqcInstance*) override {
    calls.push_back("start");
    return startAnswer;
  }
  int32_t EngineAudioWrite(Engines::AqcInstance*, const Engines::AqcAudioData* data) override {
    if (writes.empty() && onFirstWrite) onFirstWrite();
    if (writes.empty()) calls.push_back("write");
    writes.push_back({data->bytes, data->status});
    const auto* p = static_cast<const uint8_t*>(data->data);
    written.insert(written.end(), p, p + data->bytes);
    return writeAnswer;
  }
  int32_t EngineGetResult(Engines::AqcInstance*, Engines::AqcResult** out) override {
    calls.push_back("result");
    _pointers.clear();
    for (Engines::AqcResultItem& item : items) _pointers.push_back(&item);
    _result.nCnt = static_cast<uint16_t>(_pointers.size());
    _result.items = _pointers.empty() ? nullptr : _pointers.data();
    *out = &_result;
    return resultAnswer;
  }
  int32_t EngineStop(Engines::AqcInstance*) override {
    calls.push_back("stop");
    return stopAnswer;
  }
  int32_t EngineDestroyInstance(Engines::AqcGlobal*, Engines::AqcInstance*) override {
    calls.push_back("destroy");
    return destroyAnswer;
  }
  int32_t EngineUninitialize(Engines::AqcGlobal* global) override {
    calls.push_back("uninitialize");
    EXPECT_EQ(global, &_global);
    return uninitAnswer;
  }

 private:
  Engines::AqcGlobal _global{};
  Engines::AqcInstance _instance{};
  Engines::AqcResult _result{};
  std::vector<Engines::AqcResultItem*> _pointers;
};

// Points the host executable's folder at a private folder whose "resource"
// folder holds the build's model files but `missing` (a file name, or
// empty); puts the old folder back at the end.
class HostFolder {
 public:
  explicit HostFolder(const std::string& missing = std::string()) {
    Corvane::Base::ModulePaths& paths = Corvane::Base::GetModulePaths();
    paths.Init(nullptr, "avuKit");
    _old = paths.exe_dir;
    std::filesystem::create_directories(_dir.path() + "/resource");
    for (const char* name : kModelFiles) {
      if (name == missing) continue;
      std::filesystem::copy_file(std::string(AVU_RESOURCE_DIR) + "/" + name, _dir.path() + "/resource/" + name);
    }
    paths.exe_dir = _dir.path() + "/";
  }
  ~HostFolder() { Corvane::Base::GetModulePaths().exe_dir = _old; }
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;
  std::string Folder() const { return _dir.path() + "/"; }
  std::string Path(const std::string& name) const { return _dir.path() + "/" + name; }

 private:
  TempDir _dir;
  std::string _old;
};

// One run of a checker: what its callbacks received.
struct CheckRun {
  bool started = false;
  int timeLen = 0;
  int begins = 0;
  int dataNotices = 0;
  int endCode = 0;
  std::string endText;
};

// Starts `checker` on the file and waits for its end notice and its thread.
// `onData`, when set, runs in the first data notice.
inline CheckRun RunChecker(AudiocheckerImpl& checker, const std::string& path,
                           const std::function<void()>& onData = nullptr) {
  CheckRun run;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  checker.SetBeginCallback([&](int, void*) { ++run.begins; });
  checker.SetDataCallback([&](const char*, int, void*) {
    if (run.dataNotices++ == 0 && onData) onData();
  });
  checker.SetNotifyCallback([&](int code, const std::u16string& text, void*) {
    std::lock_guard<std::mutex> lock(mutex);
    run.endCode = code;
    run.endText = Corvane::Base::WStringToString(text);
    done = true;
    ended.notify_all();
  });
  run.started = checker.Start(nullptr, Corvane::Base::StringToWString(path), &run.timeLen, nullptr);
  if (run.started) {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
  }
  EXPECT_TRUE(checker.AwaitRunEndFor(-1));
  checker.SetBeginCallback(nullptr);
  checker.SetDataCallback(nullptr);
  checker.SetNotifyCallback(nullptr);
  return run;
}

}  // namespace checktest
