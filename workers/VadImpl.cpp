/*
 * Recorded PCM is cut into pieces and written to the voice-activity engine; after each piece the
 * newly decided frame statuses are read and both output streams are drained. TakeStatus turns the
 * statuses into two marks, speech start and speech end, and doWorking compares the distance from
 * those marks to the frame count with the limits. The engine handle lives from Init to UnInit and
 * the instance from Start to Stop, so an instance has to go before its engine. Failures are logged
 * here and passed on as return values.
 */
#include "workers/VadImpl.h"

#include <algorithm>
#include <new>

#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "workers/EngineBlockFill.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;
using namespace Engines;

namespace {

// The recorder's chunks are one piece; longer input goes in pieces of 100 ms.
constexpr int kPieceBytes = 3200;

}  // namespace

VadImpl::VadImpl()
    : _pInitParam(std::make_unique<EngineInitParam>()),
      _pAudioData(std::make_unique<VadAudioData>()),
      _pReadDesc(std::make_unique<VadReadDesc>()),
      _pWriteResult(std::make_unique<VadWriteResult>()) {}

// An instance still made (a run whose Stop was not called because the VAD
// had failed before) goes before the engine it belongs to.
VadImpl::~VadImpl() {
  if (_hVadInst != nullptr) Stop();
  UnInit();
}

// Each of the three stages has its own guard, so a repeated call resumes at the first one not yet
// done. When the engine call alone failed, the next Init keeps the loaded model and tries just
// that call again.
bool VadImpl::Init() {
  if (!_pReadBuffer) {
    _pReadBuffer.reset(new (std::nothrow) uint8_t[kVadReadBufferBytes]);
    if (!_pReadBuffer) {
      LogStream(LOG_LVL_ERR) << "New pReadBuffer failed!";
      return false;
    }
    _pReadDesc->buffer = _pReadBuffer.get();
    _pReadDesc->bytes = kVadReadBufferBytes;
  }
  if (!_modelReady) {
    const std::string path = VadModelPath();
    if (!Base::FileExists(path)) {
      LogStream(LOG_LVL_ERR) << "VadImpl::AccousticModel_16k.bin Not Existed! file=" << path;
      return false;
    }
    FillEngineInitParam(_pInitParam.get());
    if (LoadVadModelFile(path, &_pModel) != VadModelLoad::kLoaded) {
      LogStream(LOG_LVL_ERR) << "Read VADModle failed!";
      return false;
    }
    _modelReady = true;
  }
  if (_hVadGlobal == nullptr) {
    VadGlobal* global = nullptr;
    const int32_t ret = scVADInitialize(&global, _pInitParam.get(), _pModel.bytes.get(), _pModel.size, kVadConfigText);
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "scVADInitialize failed! nRet = " << static_cast<int64_t>(ret);
      return false;
    }
    _hVadGlobal = global;
  }
  return true;
}

bool VadImpl::Start() {
  _nFrame = 0;
  _nStatus = 0;
  _nPrevStatus = 0;
  _nSpeechStart = 0;
  _nSpeechEnd = 0;
  _pAudioData->reserved = 0;
  _pAudioData->status = kVadChunkFirst;
  // With an instance still present, the counters restart at 0 but the same instance goes on being
  // used.
  if (_hVadGlobal == nullptr || _hVadInst != nullptr) return true;
  VadInstance* instance = nullptr;
  int32_t ret = scVADCreateInstance(_hVadGlobal, &instance);
  if (ret != 0) {
    LogStream(LOG_LVL_ERR) << "scVADCreateInstance failed! nRet = " << static_cast<int64_t>(ret);
    return false;
  }
  ret = scVADStart(instance);
  if (ret != 0) {
    LogStream(LOG_LVL_ERR) << "scVADStart failed! nRet = " << static_cast<int64_t>(ret);
    // The member is still null at this point, so Stop would not find this instance; it has to be
    // destroyed here.
    const int32_t destroyed = scVADDestroyInstance(_hVadGlobal, instance);
    if (destroyed != 0) {
      LogStream(LOG_LVL_ERR) << "scVADDestroyInstance failed! nRet = " << static_cast<int64_t>(destroyed);
    }
    return false;
  }
  _hVadInst = instance;
  return true;
}

// Marks move on a change of status only. For statuses 0, 0, 1, 1, 0 at frames 0 to 4, the start
// becomes 2 at frame 2 and the end becomes 3 at frame 4. Silence from the first frame on is no
// change, because Start sets the previous status to 0, so the end mark stays 0.
void VadImpl::TakeStatus(uint16_t status) {
  if (status != _nPrevStatus) {
    if (status == 1) {
      _nSpeechStart = _nFrame;
    } else {
      _nSpeechEnd = _nFrame - 1;
    }
  }
  _nStatus = status;
  _nPrevStatus = status;
  if (_statusProbe) _statusProbe(_nFrame, static_cast<int16_t>(status));
  _nFrame += 1;
}

void VadImpl::ReadStatuses() {
  // The loop advances because TakeStatus increments the frame index used for the next query. Any
  // nonzero return ends it without a log line, and the next piece resumes at the same index.
  for (;;) {
    int16_t status = 0;
    const int32_t ret = scVADGetStatus(_hVadInst, static_cast<int32_t>(_nFrame), &status);
    if (ret == 0) {
      TakeStatus(static_cast<uint16_t>(status));
      continue;
    }
    // The input has ended and every frame was read: a speech still running
    // ends at the last frame.
    if (ret == kVadNoMoreStatus && _nPrevStatus == 1) _nSpeechEnd = _nFrame - 1;
    return;
  }
}

int VadImpl::doWorking(const char* chunk, int len, std::string* outReport) {
  if (_hVadInst == nullptr) return kNothingToReport;
  _pReadDesc->bytes = kVadReadBufferBytes;
  // A 7000-byte chunk goes in as 3200, 3200 and 600 bytes. A full piece is 1600 samples, or ten
  // 10-ms frames. The limits are checked after the last piece, so one call gives at most one
  // report.
  for (int at = 0; at < len; at += kPieceBytes) {
    _pAudioData->data = chunk + at;
    _pAudioData->bytes = std::min(kPieceBytes, len - at);
    int32_t ret = scVADWriteData(_hVadInst, _pAudioData.get(), _pWriteResult.get());
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "scVADWriteData failed! nRet = " << static_cast<int64_t>(ret);
      return kEngineFailed;
    }
    // The first-chunk status set by Start goes with the run's first piece; after that write
    // succeeds, later pieces and later calls carry this value.
    _pAudioData->status = 1;
    ReadStatuses();
    // Both streams are read into the same buffer, and nothing here looks at its content.
    for (int16_t stream : {kVadStreamNonSpeech, kVadStreamSpeech}) {
      ret = scVADReadData(_hVadInst, _pReadDesc.get(), kVadReadBufferBytes, stream);
      if (ret != 0) {
        LogStream(LOG_LVL_ERR) << "scVADReadData failed! nRet = " << static_cast<int64_t>(ret);
        return kEngineFailed;
      }
    }
  }
  // Unsigned: every mark lies at or before the frame count.
  if (_nFrame - _nSpeechEnd > _nSilenceLimit.load() && _nStatus == 0 && _nPrevStatus == 0) {
    if (outReport != nullptr) *outReport = "[" + VadFrameTimeText(_nSpeechEnd) + "," + VadFrameTimeText(_nFrame) + "]";
    _nSpeechEnd = _nFrame;
    _nSpeechStart = _nFrame;
    return kSilenceTooLong;
  }
  if (_nFrame - _nSpeechStart > _nSpeechLimit.load() && _nStatus == 1 && _nPrevStatus == 1) {
    if (outReport != nullptr)
      *outReport = "[" + VadFrameTimeText(_nSpeechStart) + "," + VadFrameTimeText(_nFrame) + "]";
    // The end mark can stay behind, as the silence test needs status 0 and the change to 0 sets it
    // anew.
    _nSpeechStart = _nFrame;
    return kSpeechTooLong;
  }
  return kNothingToReport;
}

// A failed scVADStop is logged but does not change the result. The handle is cleared even when
// destroying failed, so the next Start makes a new instance.
bool VadImpl::Stop() {
  if (_hVadInst == nullptr) return true;
  const int32_t stopped = scVADStop(_hVadInst);
  if (stopped != 0) LogStream(LOG_LVL_ERR) << "scVADStop failed! nRet = " << static_cast<int64_t>(stopped);
  bool ok = true;
  if (_hVadGlobal != nullptr) {
    const int32_t destroyed = scVADDestroyInstance(_hVadGlobal, _hVadInst);
    if (destroyed != 0) {
      LogStream(LOG_LVL_ERR) << "scVADDestroyInstance failed! nRet = " << static_cast<int64_t>(destroyed);
      ok = false;
    }
  }
  _hVadInst = nullptr;
  return ok;
}

void VadImpl::UnInit() {
  if (_hVadGlobal == nullptr) return;
  const int32_t ret = scVADUnInitialize(_hVadGlobal);
  if (ret != 0) LogStream(LOG_LVL_ERR) << "scVADUnInitialize failed! nRet = " << static_cast<int64_t>(ret);
  _hVadGlobal = nullptr;
}

int VadImpl::GetParam(const std::u16string& key, std::u16string* out) const {
  uint32_t frames = 0;
  if (key == u"vad_speech_time") {
    frames = _nSpeechLimit.load();
  } else if (key == u"vad_slience_time") {
    frames = _nSilenceLimit.load();
  } else {
    return 1;
  }
  if (out != nullptr) {
    // The division is exact: the default 1000 frames give "100", and ApplyLimit stores multiples
    // of ten.
    const std::string digits = std::to_string(frames / 10);
    *out = std::u16string(digits.begin(), digits.end());
  }
  return 0;
}

bool VadImpl::ApplyLimit(const std::u16string& value, std::atomic<uint32_t>* limit) {
  // Decimal digits only (an empty value counts as 0), above 0; the limit is
  // kept in frames, ten per tenth of a second, and read back as a signed
  // 32-bit number.
  constexpr int64_t kLargest = INT32_MAX / 10;
  int64_t n = 0;
  for (char16_t c : value) {
    // Testing before n is updated keeps it at 214748364 or less, so ten times it is at most
    // 2147483640 and fits in 31 bits. "15" is stored as 150 frames.
    if (c < u'0' || c > u'9' || n * 10 + (c - u'0') > kLargest) {
      LogStream(LOG_LVL_ERR) << "The data is illegal digital!";
      return true;
    }
    n = n * 10 + (c - u'0');
  }
  if (n <= 0) {
    LogStream(LOG_LVL_ERR) << "The values <= 0";
    return true;
  }
  *limit = static_cast<uint32_t>(n * 10);
  return false;
}

bool VadImpl::SetParam(const std::u16string& text) {
  const Base::JsonParam param(text);
  if (param.Has(u"vad_speech_time")) return ApplyLimit(param.GetString(u"vad_speech_time"), &_nSpeechLimit);
  if (param.Has(u"vad_slience_time")) return ApplyLimit(param.GetString(u"vad_slience_time"), &_nSilenceLimit);
  return false;
}

}  // namespace Corvane::SoundUtility
