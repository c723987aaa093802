// The host events of an instance and the callback members that its workers,
// its device monitor and its devices call.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "api/AvuKitComponents.h"
#include "api/AvuKitImpl.h"
#include "api/AvuSpeexStream.h"
#include "api/ChunkAnalysis.h"
#include "audio/HardwareMonitorImpl.h"
#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/TextConvert.h"
#include "workers/AudiocheckerImpl.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

namespace {

std::u16string TimeLenText(int timeLen) {
  Base::JsonParam param;
  param.SetInt(u"time_len", timeLen);
  return param.ToText();
}

// Standard output is one for the process, and notices arrive from several
// threads (workers, monitor, devices) of several instances at once: the two
// lines of a notice stay together.
std::mutex& ConsoleMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void AvuKitImpl::NoteCallbackFailure() {
  try {
    Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl - a callback member failed: out of memory or internal error";
  } catch (...) {
  }
}

void AvuKitImpl::NotifyHost(int code, const std::u16string& text, void* user) {
  AvuNotifyCallback notify = _pNotify.load();
  if (notify) notify(code, text.c_str(), user);
}

void AvuKitImpl::OnNotify(int code, const std::u16string& text, void* user) {
  {
    const std::string line = "type:" + std::to_string(code) + "\nmsgValue:" + Base::WStringToString(text) + "\n";
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  NotifyHost(code, text, user);
}

void AvuKitImpl::OnPlayBegin(int timeLen, void* user) {
  NotifyHost(AVU_EVENT_PLAY_BEGIN, TimeLenText(timeLen), user);
}

void AvuKitImpl::OnPlayDataEx(const char* data, int len, int, const std::u16string& text, void* user) {
  OnData(data, len, user);
  // The flag is read again: the host may have switched the positions off
  // while the chunk was analysed and streamed.
  if (_notifyCurPlayPos.load()) NotifyHost(AVU_EVENT_PLAY_POS, text, user);
}

void AvuKitImpl::OnPlayStereoDataEx(const char* data, int len, int, const std::u16string& text, void* user,
                                    int) {
  OnDataStereo(data, len, user);
  if (_notifyCurPlayPos.load()) NotifyHost(AVU_EVENT_PLAY_POS, text, user);
}

void AvuKitImpl::EndActivity(int code, const std::u16string& text, void* user) {
  // Idle first: the host that receives the end event may start the next
  // activity at once. From the moment the state is idle, the host's thread
  // may also destroy the instance, which then does not wait for this thread
  // (a run sending its end notice is left to finish on its own). So the
  // host's callback is read before, and nothing of the instance is touched
  // after.
  const AvuNotifyCallback notify = _pNotify.load();
  SetState(kActivityIdle);
  if (notify) notify(code, text.c_str(), user);
}

void AvuKitImpl::OnPlayEnd(int, const std::u16string& text, void* user) {
  EndActivity(AVU_EVENT_PLAY_END, text, user);
}

void AvuKitImpl::OnRecordBegin(int, void* user) { NotifyHost(AVU_EVENT_RECORD_BEGIN, std::u16string(), user); }

void AvuKitImpl::OnPaused(void* user, int timeLen) { NotifyHost(AVU_EVENT_PAUSED, TimeLenText(timeLen), user); }

void AvuKitImpl::OnResumed(void* user, int timeLen, int) {
  NotifyHost(AVU_EVENT_CONTINUED, TimeLenText(timeLen), user);
}

void AvuKitImpl::OnRecordDataEx(const char* data, int len, int code, const std::u16string& text, void* user) {
  if (code > AVU_EVENT_NONE) NotifyHost(code, text, user);
  OnData(data, len, user);
}

void AvuKitImpl::OnRecordEnd(int, const std::u16string& text, void* user) {
  EndActivity(AVU_EVENT_RECORD_END, text, user);
}

void AvuKitImpl::OnScanBegin(int timeLen, void* user) {
  NotifyHost(AVU_EVENT_SCAN_BEGIN, TimeLenText(timeLen), user);
}

void AvuKitImpl::OnStereoChunk(const char* data, int len, void* user, int) { OnDataStereo(data, len, user); }

void AvuKitImpl::OnScanEnd(int, const std::u16string& text, void* user) {
  EndActivity(AVU_EVENT_SCAN_END, text, user);
}

void AvuKitImpl::OnCheckBegin(int, void* user) { NotifyHost(AVU_EVENT_CHECK_BEGIN, std::u16string(), user); }

void AvuKitImpl::OnChunk(const char* data, int len, void* user) { OnData(data, len, user); }

void AvuKitImpl::OnCheckEnd(int, const std::u16string& text, void* user) {
  EndActivity(AVU_EVENT_CHECK_END, text, user);
}

void AvuKitImpl::ResetLevelTone() {
  std::lock_guard<std::mutex> lock(_toneLock);
  _tone = LevelToneState();
}

LevelToneState AvuKitImpl::LevelTone() const {
  std::lock_guard<std::mutex> lock(_toneLock);
  return _tone;
}

void AvuKitImpl::OnData(const char* data, int len, void* user) {
  std::vector<char> filtered;
  _components->Analysis().AnalyseMono(*this, data, len, user, &filtered);
  if (!filtered.empty() && filtered.size() == static_cast<size_t>(len)) {
    StreamChunk(filtered.data(), len, user);
  } else {
    StreamChunk(data, len, user);
  }
}

void AvuKitImpl::StreamChunk(const char* data, int len, void* user) {
  AvuDataStreamCallback stream = _pDataStream.load();
  if (stream == nullptr) return;
  if (_dataStreamType.load() != 1) {
    stream(data, len, user);
    return;
  }
  // Five 74-byte records per 3200 bytes of PCM: len * 640 / 148 bytes leave
  // room to spare. Computed in 64 bits, so no chunk length can wrap it.
  if (len < 0) return;
  const size_t capacity = static_cast<size_t>(len) * 640u / 148u;
  std::vector<char> records(capacity);
  int written = static_cast<int>(capacity);
  if (_speex->PcmToSpeex(data, len, records.data(), &written) != 0) {
    Base::LogStream(Base::LOG_LVL_ERR) << "pcm to spx failed!";
    return;
  }
  stream(records.data(), written, user);
}

void AvuKitImpl::OnDataStereo(const char* data, int len, void* user) {
  _components->Analysis().AnalyseStereo(*this, data, len, user);
  AvuDataStreamCallback stream = _pDataStream.load();
  if (stream) stream(data, len, user);
}

void AvuKitImpl::BindPlayCallbacks(bool withPauseResume) {
  _player->SetBeginCallback(Bound(&AvuKitImpl::OnPlayBegin));
  _player->SetDataCallback(Bound(&AvuKitImpl::OnChunk));
  _player->SetStereoDataCallback(Bound(&AvuKitImpl::OnStereoChunk));
  _player->SetNotifyCallback(Bound(&AvuKitImpl::OnPlayEnd));
  if (withPauseResume) {
    _player->SetPausedCallback(Bound(&AvuKitImpl::OnPaused));
    _player->SetResumedCallback(Bound(&AvuKitImpl::OnResumed));
  }
  _playBound = true;
}

void AvuKitImpl::RebindPlayer() {
  if (_notifyCurPlayPos.load()) {
    _player->SetDataExCallback(Bound(&AvuKitImpl::OnPlayDataEx));
    _player->SetStereoDataExCallback(Bound(&AvuKitImpl::OnPlayStereoDataEx));
  } else {
    _player->SetDataCallback(Bound(&AvuKitImpl::OnChunk));
    _player->SetStereoDataCallback(Bound(&AvuKitImpl::OnStereoChunk));
  }
  _player->SetBeginCallback(Bound(&AvuKitImpl::OnPlayBegin));
  _player->SetNotifyCallback(Bound(&AvuKitImpl::OnPlayEnd));
  _playBound = true;
}

void AvuKitImpl::BindRecordCallbacks() {
  _recorder->SetBeginCallback(Bound(&AvuKitImpl::OnRecordBegin));
  _recorder->SetDataExCallback(Bound(&AvuKitImpl::OnRecordDataEx));
  _recorder->SetNotifyCallback(Bound(&AvuKitImpl::OnRecordEnd));
  _recorder->SetPausedCallback(Bound(&AvuKitImpl::OnPaused));
  _recorder->SetResumedCallback(Bound(&AvuKitImpl::OnResumed));
  _recordBound = true;
}

void AvuKitImpl::BindDeviceNotifyCallbacks() {
  _player->SetDeviceNotifyCallback(Bound(&AvuKitImpl::OnNotify));
  _recorder->SetDeviceNotifyCallback(Bound(&AvuKitImpl::OnNotify));
}

void AvuKitImpl::BindScanCallbacks() {
  ScanfileImpl& scanner = _components->ScanWorker();
  scanner.SetBeginCallback(Bound(&AvuKitImpl::OnScanBegin));
  scanner.SetDataCallback(Bound(&AvuKitImpl::OnChunk));
  scanner.SetStereoDataCallback(Bound(&AvuKitImpl::OnStereoChunk));
  scanner.SetNotifyCallback(Bound(&AvuKitImpl::OnScanEnd));
  _scanBound = true;
}

void AvuKitImpl::BindCheckCallbacks() {
  _checker->SetBeginCallback(Bound(&AvuKitImpl::OnCheckBegin));
  _checker->SetDataCallback(Bound(&AvuKitImpl::OnChunk));
  _checker->SetNotifyCallback(Bound(&AvuKitImpl::OnCheckEnd));
  _checkBound = true;
}

}  // namespace Corvane::SoundUtility
