#include "workers/SoundWorker.h"

#include <utility>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

SoundWorker::SoundWorker(std::u16string workerName, int32_t openMode)
    : _workerName(std::move(workerName)), _openMode(openMode), _callbacks(std::make_shared<CallbackSet>()) {}

SoundWorker::~SoundWorker() = default;

bool SoundWorker::Start(std::unique_ptr<WorkParam>, const std::u16string& fileName, int*, void*) {
  LogStream(LOG_LVL_ERR) << "SoundWorker::Start - " << _workerName
                         << " has no worker frame in this build, cannot run [" << fileName << "]!";
  return false;
}

bool SoundWorker::StartBinary(std::unique_ptr<WorkParam>, const std::u16string& type, const char*, int, int*,
                              void*) {
  LogStream(LOG_LVL_ERR) << "SoundWorker::StartBinary - " << _workerName
                         << " has no worker frame in this build, cannot run binary data " << type << "!";
  return false;
}

// Nothing ever runs, so there is never anything to stop: the idle worker's
// answer.
bool SoundWorker::Stop() { return true; }

void SoundWorker::RequestStop() {}

bool SoundWorker::Pause() { return false; }

bool SoundWorker::Continue() { return false; }

bool SoundWorker::SetRange(float, float) { return false; }

int32_t SoundWorker::GetState() const { return kWorkIdle; }

int SoundWorker::SetParam(const std::u16string& text) {
  LogStream(LOG_LVL_ERR) << "SoundWorker::SetParam - " << _workerName
                         << " has no worker frame in this build, parameter refused: " << text;
  return 1;
}

int SoundWorker::GetParam(const std::u16string& key, std::u16string*) {
  LogStream(LOG_LVL_ERR) << "SoundWorker::GetParam - " << _workerName
                         << " has no worker frame in this build, cannot read " << key;
  return 1;
}

template <typename Change>
void SoundWorker::ChangeCallbacks(Change change) {
  std::lock_guard<std::mutex> lock(_callbackMutex);
  auto next = std::make_shared<CallbackSet>(*_callbacks);
  change(*next);
  _callbacks = std::move(next);
}

void SoundWorker::SetBeginCallback(BeginCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.begin = std::move(callback); });
}

void SoundWorker::SetDataCallback(DataCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.data = std::move(callback);
    set.dataEx = nullptr;
  });
}

void SoundWorker::SetDataExCallback(DataExCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.dataEx = std::move(callback);
    set.data = nullptr;
  });
}

void SoundWorker::SetStereoDataCallback(StereoDataCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.stereoData = std::move(callback);
    set.stereoDataEx = nullptr;
  });
}

void SoundWorker::SetStereoDataExCallback(StereoDataExCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.stereoDataEx = std::move(callback);
    set.stereoData = nullptr;
  });
}

void SoundWorker::SetNotifyCallback(NotifyCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.notify = std::move(callback); });
}

void SoundWorker::SetPausedCallback(PausedCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.paused = std::move(callback); });
}

void SoundWorker::SetResumedCallback(ResumedCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.resumed = std::move(callback); });
}

std::shared_ptr<const SoundWorker::CallbackSet> SoundWorker::Callbacks() const {
  std::lock_guard<std::mutex> lock(_callbackMutex);
  return _callbacks;
}

}  // namespace Corvane::SoundUtility
