/*
 * Plays sound in steps that share one output device. doStart reads the sound's head and applies a
 * stored range, doWorkBegin opens the device for one or two channels, each doWorking reads,
 * scales, if needed mixes, and queues one chunk, and doWorkEnd closes the device. Settings made
 * meanwhile reach the run through atomics that doWorking reads at each chunk; _deviceMono holds
 * the mode in use and _wantMono the one asked for, and a difference between them reopens the
 * device for a stereo sound.
 */
#include "workers/PlayerImpl.h"

#include <algorithm>
#include <utility>

#include "api/ChunkAnalysis.h"
#include "audio/SoundOut.h"
#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/NumberText.h"
#include "workers/PcmScale.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

PlayerImpl::PlayerImpl() : PlayerImpl(DeviceChoice::Default()) {}

PlayerImpl::PlayerImpl(DeviceChoice choice)
    : SoundWorker(u"_PLAYERIMPL_", 0),
      _pSoundOut(std::make_unique<SoundOut>(std::move(choice))),
      _mixBuffer(static_cast<size_t>(kMonoChunkBytes), 0) {}

PlayerImpl::~PlayerImpl() = default;

void PlayerImpl::GetMixPlay(uint8_t* out) {
  if (out) *out = WorkData().mixPlay.load();
}

void PlayerImpl::SetMixRate(int left, int right) {
  _leftMixRate = std::clamp(left, 0, 100);
  _rightMixRate = std::clamp(right, 0, 100);
}

void PlayerImpl::GetMixRate(int* left, int* right) {
  if (left) *left = _leftMixRate.load();
  if (right) *right = _rightMixRate.load();
}

void PlayerImpl::SetZoom(int32_t percent) { _zoom = percent; }

int32_t PlayerImpl::GetZoom() const { return _zoom.load(); }

void PlayerImpl::SetDeviceNotifyCallback(NotifyCallback callback) {
  std::lock_guard<std::mutex> lock(_notifyLock);
  _deviceNotify = std::move(callback);
}

// The callback is copied under the lock and given to the device after the lock is released, so
// _notifyLock is not held during a device call. The device gets its own copy: a callback set later
// reaches it only when this runs again.
void PlayerImpl::HandNotifyToDevice() {
  NotifyCallback notify;
  {
    std::lock_guard<std::mutex> lock(_notifyLock);
    notify = _deviceNotify;
  }
  if (!notify) {
    _pSoundOut->SetNotify(nullptr);
    return;
  }
  _pSoundOut->SetNotify([notify](int32_t code, const std::u16string& text, void* user) { notify(code, text, user); });
}

int PlayerImpl::PlayData(const char* data, int len) {
  // The device takes an unsigned length, and -1 would turn into 4294967295.
  if (len < 0) {
    LogStream(LOG_LVL_ERR) << "PlayerImpl::PlayData - the length " << len << " is negative, nothing played";
    return 1;
  }
  HandNotifyToDevice();
  return _pSoundOut->PlayData(data, static_cast<uint32_t>(len)) ? 0 : 1;
}

void PlayerImpl::ClearStoredRange() {
  // A negative begin is the mark for "no range": doStart then skips SetRange.
  _storedBegin = -1.0f;
  _storedEnd = -1.0f;
}

int PlayerImpl::SetParam(const std::u16string& text) {
  const int base = SoundWorker::SetParam(text);
  if (base != 0) return base;
  const Base::JsonParam param(text);
  if (!param.Has(u"mix_play")) {
    LogStream(LOG_LVL_ERR) << "The parameter not support!";
    return 1;
  }
  int32_t value = -1;
  if (!Base::ReadDecimalInt32(param.GetString(u"mix_play"), &value) || (value != 0 && value != 1)) {
    LogStream(LOG_LVL_ERR) << "The value is not 0 or 1.";
    return 1;
  }
  // Two places need the value: the record's mixPlay decides how the next run opens the device,
  // while _wantMono is what a running play compares at its next chunk.
  WorkData().mixPlay = static_cast<uint8_t>(value);
  _wantMono = value;
  return 0;
}

bool PlayerImpl::doStart(WorkDataInfo* record) {
  int timeLen = 0;
  if (!record->pSoundFile || !record->pSoundFile->ReadHead(&timeLen)) {
    LogStream(LOG_LVL_ERR) << "PlayerImpl::data->pSoundFile->ReadHead(timeLen) failure!";
    record->ResetState(false);
    return false;
  }
  record->timeLen = timeLen;
  record->pDevice = _pSoundOut.get();
  const float begin = _storedBegin;
  const float end = _storedEnd;
  // A stored range serves one start: after 0.25 and 0.5 have been passed on, both are set back to
  // -1 and the following start sets no range.
  if (begin >= 0.0f && end <= 1.0f) {
    record->pSoundFile->SetRange(begin, end);
    _storedBegin = -1.0f;
    _storedEnd = -1.0f;
  }
  return true;
}

bool PlayerImpl::doStop(WorkDataInfo* record) {
  record->pEvent->Reset();
  // Only a request; the device is closed by doWorkEnd.
  _pSoundOut->RequestStop();
  return true;
}

bool PlayerImpl::OpenDevice(bool mono, const char* failure) {
  const bool opened = mono ? _pSoundOut->Start() : _pSoundOut->Start_Stereo();
  if (!opened) LogStream(LOG_LVL_ERR) << failure;
  return opened;
}

bool PlayerImpl::doWorkBegin(WorkDataInfo* record) {
  HandNotifyToDevice();
  const bool stereo = record->pSoundFile && record->pSoundFile->_channels == 2;
  bool opened;
  // A sound that is not stereo opens one channel whatever "mix_play" says.
  if (!stereo) {
    opened = OpenDevice(true, "PlayerImpl::pdev->Start() failed");
  } else if (record->mixPlay) {
    opened = OpenDevice(true, "PlayerImpl::pdev->Start()1");
  } else {
    opened = OpenDevice(false, "PlayerImpl::pdev->Start_Stereo()");
  }
  if (!opened) {
    record->ResetState(false);
    return false;
  }
  _deviceMono = 0;
  _wantMono = 0;
  // Makes the first doWorking replace the two zeros above with the mode in record->mixPlay.
  _modeInit = true;
  return true;
}

int PlayerImpl::doWorking(WorkDataInfo* record, char** chunk, int* len) {
  const bool stereo = record->pSoundFile->_channels == 2;
  if (_modeInit) {
    _deviceMono = record->mixPlay ? 1 : 0;
    _wantMono = _deviceMono;
    _modeInit = false;
  }
  // Read once, so the comparison, the new _deviceMono and the reopening agree even if SetParam
  // writes meanwhile.
  const int32_t wantMono = _wantMono;
  if (stereo && wantMono != _deviceMono) {
    // The host switched "mix_play" during the play: the device changes its
    // channel count at this chunk.
    _deviceMono = wantMono;
    _pSoundOut->Close();
    const bool opened = wantMono ? OpenDevice(true, "PlayerImpl::pdev->Start()1")
                                 : OpenDevice(false, "PlayerImpl::pdev->Start_Stereo()");
    if (!opened) return kWorkError;
  }

  uint8_t* buffer = reinterpret_cast<uint8_t*>(*chunk);
  int readLen = *len;
  bool ok;
  // The progress is needed only as text for the extended callbacks, so the plain read serves when
  // neither is set.
  if (Callbacks()->dataEx || Callbacks()->stereoDataEx) {
    float progress = 0.0f;
    ok = record->pSoundFile->ReadDataEx(buffer, &readLen, &progress);
    if (ok) record->dataText = Base::FloatToWString(progress);
  } else {
    ok = record->pSoundFile->ReadData(buffer, &readLen);
  }
  // A failed read and an empty one both end the run as a normal end, not as an error.
  if (!ok || readLen <= 0) return kWorkEnd;
  // One read for the test and the scaling. The volume is applied before the mix, so it acts on
  // both channels alike.
  const int32_t zoom = _zoom;
  if (zoom != 100) ApplyVolumePercent(*chunk, readLen, zoom);

  bool played;
  if (stereo && _deviceMono) {
    // A stereo frame has 4 bytes and a mixed one 2: 6400 bytes give 1600 frames and 3200 mixed
    // bytes. The result must fit the kMonoChunkBytes of _mixBuffer, as MixFrames checks no bound.
    const int frames = readLen / 4;
    PcmScale::MixFrames(*chunk, frames, _leftMixRate, _rightMixRate, _mixBuffer.data());
    played = _pSoundOut->PlayData(_mixBuffer.data(), static_cast<uint32_t>(frames * 2));
  } else {
    played = _pSoundOut->PlayData(*chunk, static_cast<uint32_t>(readLen));
  }
  if (!played) return kWorkError;
  *len = readLen;
  // The caller's chunk holds the scaled sound in its own channel count, even when a mix was
  // played, because the mix went to _mixBuffer; *len counts the chunk's bytes, not the mixed ones.
  return kWorkChunk;
}

bool PlayerImpl::doWorkEnd(WorkDataInfo*) {
  _pSoundOut->Close();
  return true;
}

}  // namespace Corvane::SoundUtility
