#include "workers/AudiocheckerImpl.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/ModulePaths.h"
#include "base/PathUtil.h"
#include "workers/AqcPresetTexts.h"
#include "workers/EngineBlockFill.h"
#include "workers/VadSetup.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_WAN;
using Base::LogStream;
using namespace Engines;

namespace {

constexpr char16_t kCheckModelKey[] = u"Audio_Check_Model";
constexpr char16_t kThresholdModelKey[] = u"Audio_Threshold_Model";
constexpr char16_t kCheckManual[] = u"Audio_Check_Model_Manual";
constexpr char16_t kCheckMachine[] = u"Audio_Check_Model_Machine";
constexpr char16_t kThresholdLoose[] = u"Audio_Threshold_Model_Loose";

// One tenth of a second of 16 kHz 16-bit mono audio, the unit of the run
// length; also the size of the pieces written to the engine.
constexpr uint64_t kBytesPerTenth = 3200;
// The capture buffer's capacity is a 32-bit count (about 37 hours of audio).
constexpr uint64_t kMaxCaptureBytes = UINT32_MAX;

// The model files in the order of the engine's model list, below the host
// executable's folder.
constexpr const char* kModelNames[kAqcModelImageCount] = {
    "resource/AccousticModel_16k.bin",
    "resource/hmmset_complex.or",
    "resource/svmmodel.bin",
    "resource/DNNModel_F.bin",
};

// The end-text key of each check slot that has one (the rate and length
// checks, slots 1 and 2, have none; their codes only take part in
// "err_code"). Slots 4 and 8 show their second value, a hundredfold ratio,
// divided by 100; the others their value.
struct SlotKey {
  int32_t slot;
  const char16_t* key;
  bool ratio;
};
constexpr SlotKey kSlotKeys[] = {
    {3, u"Aqc_NonSpeechErr", false},     {4, u"Aqc_CutRateErr", true},
    {5, u"Aqc_VoiceLowErr", false},      {6, u"Aqc_SpeechFrontCutErr", false},
    {7, u"Aqc_SpeechEndCutErr", false},  {8, u"Aqc_SnrLowErr", true},
    {9, u"Aqc_NonVoiceErr", false},      {10, u"Aqc_FrametoZero", false},
};
// The slot whose key gets -1000 when no item set it.
constexpr int32_t kSnrSlot = 8;

// The engine reads its creation block from a process-wide pointer. It is set
// only when it differs (once, unless someone else changed it), under a lock:
// two checks on two threads then never write it while the other's
// initialisation reads it.
void SetEngineBlock() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  EngineInitParam* block = FillAqcInitParam();
  if (AqcGetInitBlock() != block) AqcSetInitBlock(block);
}

}  // namespace

// The audio of one run, kept in the run record's worker slot.
struct AudiocheckerImpl::CaptureBuffer {
  struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  uint32_t capacity = 0;  // bytes
  std::unique_ptr<uint8_t, FreeBytes> bytes;  // null when the capacity is 0
  uint32_t filled = 0;    // bytes
};

struct AudiocheckerImpl::ModelImages {
  VadModelImage files[kAqcModelImageCount];
};

AudiocheckerImpl::AudiocheckerImpl()
    : ScanfileImpl(u"_AUDIOCHECKERIMPL_"),
      _thresholdTexts{{u"Audio_Threshold_Model_Strict", kAqcPresetStrict},
                      {u"Audio_Threshold_Model_Moderate", kAqcPresetModerate},
                      {kThresholdLoose, kAqcPresetLoose}},
      _checkCodes(ManualCodes()),
      _thresholdModel(kThresholdLoose),
      _checkModel(kCheckManual) {}

AudiocheckerImpl::~AudiocheckerImpl() { ReleaseCapture(&WorkData()); }

const std::vector<int32_t>& AudiocheckerImpl::ManualCodes() {
  static const std::vector<int32_t> codes = {1003, 1009, 1005, 1008, 1004, 1010, 1006, 1007, 1002};
  return codes;
}

const std::vector<int32_t>& AudiocheckerImpl::MachineCodes() {
  static const std::vector<int32_t> codes = {1001, 1003, 1009, 1002, 1010, 1004, 1008, 1005, 1006, 1007};
  return codes;
}

int AudiocheckerImpl::SetParam(const std::u16string& key, const std::u16string& value) {
  if (key == kCheckModelKey) {
    const std::vector<int32_t>* codes = nullptr;
    if (value == kCheckManual) codes = &ManualCodes();
    if (value == kCheckMachine) codes = &MachineCodes();
    if (codes == nullptr) {
      LogStream(LOG_LVL_ERR) << u"The values " << value << u" is invalid";
      return 1;
    }
    std::lock_guard<std::mutex> lock(_selectionLock);
    _checkModel = value;
    _checkCodes = *codes;
    return 0;
  }
  if (key == kThresholdModelKey) {
    if (GetState() == kWorkWorking) LogStream(LOG_LVL_WAN) << u"AudioChecking...设置将在下次调用时生效!";
    if (_thresholdTexts.count(value) == 0) {
      LogStream(LOG_LVL_ERR) << u"The values " << value << u" is invalid";
      return 1;
    }
    std::lock_guard<std::mutex> lock(_selectionLock);
    _thresholdModel = value;
    return 0;
  }
  return 1;
}

int AudiocheckerImpl::GetParam(const std::u16string& key, std::u16string* out) {
  std::lock_guard<std::mutex> lock(_selectionLock);
  if (key == kCheckModelKey) {
    if (out) *out = _checkModel;
    return 0;
  }
  if (key == kThresholdModelKey) {
    if (out) *out = _thresholdModel;
    return 0;
  }
  return 1;
}

void AudiocheckerImpl::ReleaseCapture(WorkDataInfo* record) {
  delete static_cast<CaptureBuffer*>(record->pWorkerState);
  record->pWorkerState = nullptr;
}

bool AudiocheckerImpl::doStart(WorkDataInfo* record) {
  if (!ScanfileImpl::doStart(record)) return false;
  // Only one channel can be judged: the engine reads every sample as one of
  // a mono signal. Other layouts than 16 kHz WAV reach this point converted
  // to mono; a 16 kHz stereo WAV does not.
  const int32_t channels = record->pSoundFile->_channels;
  if (channels != 1) {
    LogStream(LOG_LVL_ERR) << "AudiocheckerImpl::doStart - the sound has " << channels
                            << " channels; only mono sound is checked";
    return false;
  }
  ReleaseCapture(record);
  const int32_t tenths = std::max<int32_t>(record->timeLen, 0);
  const uint64_t capacity = static_cast<uint64_t>(tenths) * kBytesPerTenth;
  if (capacity > kMaxCaptureBytes) {
    LogStream(LOG_LVL_ERR) << "AudiocheckerImpl::doStart - a run of " << tenths
                            << " tenths of a second is too long to be checked";
    return false;
  }
  auto* capture = new (std::nothrow) CaptureBuffer;
  if (capture != nullptr && capacity > 0) {
    capture->bytes.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), 1)));
    if (!capture->bytes) {
      delete capture;
      capture = nullptr;
    } else {
      capture->capacity = static_cast<uint32_t>(capacity);
    }
  }
  if (capture == nullptr) {
    LogStream(LOG_LVL_ERR) << "AudiocheckerImpl::doStart - no memory for the " << capacity
                            << " bytes of the capture buffer";
    return false;
  }
  record->pWorkerState = capture;
  return true;
}

int AudiocheckerImpl::doWorking(WorkDataInfo* record, char** chunk, int* len) {
  const int result = ScanfileImpl::doWorking(record, chunk, len);
  if (result != kWorkChunk) return result;
  auto* capture = static_cast<CaptureBuffer*>(record->pWorkerState);
  if (capture != nullptr && capture->bytes && *len > 0) {
    const uint32_t room = capture->capacity - capture->filled;
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(*len), room);
    std::copy(*chunk, *chunk + count, reinterpret_cast<char*>(capture->bytes.get()) + capture->filled);
    capture->filled += count;
  }
  return kWorkChunk;
}

bool AudiocheckerImpl::doWorkEnd(WorkDataInfo* record) {
  std::unique_ptr<CaptureBuffer> capture(static_cast<CaptureBuffer*>(record->pWorkerState));
  record->pWorkerState = nullptr;
  if (!ScanfileImpl::doWorkEnd(record)) return false;
  if (!capture || !capture->bytes) return true;

  // The selections as they are now, once for the whole check.
  std::string config;
  std::vector<int32_t> codes;
  {
    std::lock_guard<std::mutex> lock(_selectionLock);
    config = _thresholdTexts.at(_thresholdModel);
    codes = _checkCodes;
  }
  ModelImages images;
  if (!LoadModels(&images)) return false;
  return RunCheck(record, *capture, images, config, codes);
}

bool AudiocheckerImpl::LoadModels(ModelImages* images) {
  const std::string folder = Base::GetModulePaths().exe_dir;
  for (int32_t i = 0; i < kAqcModelImageCount; ++i) {
    const std::string path = folder + kModelNames[i];
    if (!Base::FileExists(path)) {
      LogStream(LOG_LVL_ERR) << "AudiocheckerImpl::doWordEnd " << path << " Not Existed! file=" << folder;
      *images = ModelImages();
      return false;
    }
    if (LoadVadModelFile(path, &images->files[i]) != VadModelLoad::kLoaded) {
      LogStream(LOG_LVL_ERR) << "GetModel failed! file = " << path;
      *images = ModelImages();
      return false;
    }
  }
  return true;
}

bool AudiocheckerImpl::RunCheck(WorkDataInfo* record, const CaptureBuffer& capture, const ModelImages& images,
                                const std::string& config, const std::vector<int32_t>& codes) {
  AqcModelImage views[kAqcModelImageCount];
  for (int32_t i = 0; i < kAqcModelImageCount; ++i) {
    views[i].data = images.files[i].bytes.get();
    views[i].bytes = images.files[i].size;
  }
  SetEngineBlock();
  AqcGlobal* global = nullptr;
  int32_t ret = EngineInitialize(&global, views, config.c_str());
  if (ret != 0) {
    LogStream(LOG_LVL_ERR) << "AQCInitialize failed! nRet = " << ret;
    return false;
  }
  AqcInstance* instance = nullptr;
  ret = EngineCreateInstance(global, &instance);
  if (ret != 0) {
    LogStream(LOG_LVL_ERR) << "AQCCreateInstance failed!" << ret;
    ReleaseEngine(global, nullptr, false);
    return false;
  }
  ret = EngineSetParam(instance, "aqc_sample_rate", "16000");
  if (ret != 0) {
    LogStream(LOG_LVL_ERR) << "AQCSetParam aqc_sample_rate failed! " << ret;
    ReleaseEngine(global, instance, false);
    return false;
  }
  ret = EngineStart(instance);
  if (ret != 0) {
    LogStream(LOG_LVL_ERR) << "AQCStart failed! " << ret;
    ReleaseEngine(global, instance, false);
    return false;
  }
  if (!WriteCapture(instance, capture)) {
    ReleaseEngine(global, instance, true);
    return false;
  }
  AqcResult* result = nullptr;
  ret = EngineGetResult(instance, &result);
  // A recording that was not judged has no verdict: "all passed" is never
  // written for it.
  if (ret != 0 || result == nullptr || result->nCnt == 0 || result->items == nullptr) {
    LogStream(LOG_LVL_ERR) << "AQCGetResult failed! " << ret;
    if (ret == 0) LogStream(LOG_LVL_ERR) << "AudiocheckerImpl::doWordEnd - the result holds no item";
    ReleaseEngine(global, instance, true);
    return false;
  }
  WriteVerdicts(record, *result, codes);
  // The verdict stands once it is in the end text: a failed release is
  // logged, and the check still counts as done.
  ReleaseEngine(global, instance, true);
  return true;
}

bool AudiocheckerImpl::WriteCapture(AqcInstance* instance, const CaptureBuffer& capture) {
  // The whole capacity, the zeros after the audio included. The last piece
  // carries "last", also when it is the only one: without it the engine
  // never makes its decisions.
  const uint32_t total = capture.capacity;
  uint32_t at = 0;
  while (at < total) {
    const uint32_t count = std::min<uint32_t>(total - at, static_cast<uint32_t>(kBytesPerTenth));
    AqcAudioData piece;
    piece.data = capture.bytes.get() + at;
    piece.bytes = static_cast<int32_t>(count);
    piece.reserved = 0;
    piece.status = at + count == total ? kAqcPieceLast : (at == 0 ? kAqcPieceFirst : kAqcPieceMore);
    const int32_t ret = EngineAudioWrite(instance, &piece);
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "AQCAudioWrite failed! " << ret;
      return false;
    }
    at += count;
  }
  return true;
}

void AudiocheckerImpl::WriteVerdicts(WorkDataInfo* record, const AqcResult& result,
                                     const std::vector<int32_t>& codes) {
  record->notifyCode = kNotifyCodeFirst;
  Base::JsonParam param(record->endText);
  param.SetInt(u"agc_code", 1);
  LogStream(LOG_LVL_WAN) << "pResult->nCnt " << result.nCnt;
  bool snrSet = false;
  for (uint16_t i = 0; i < result.nCnt; ++i) {
    const AqcResultItem* item = result.items[i];
    if (item == nullptr) continue;
    for (const SlotKey& entry : kSlotKeys) {
      if (entry.slot != item->slot) continue;
      if (entry.ratio) {
        param.SetFloat(entry.key, static_cast<float>(item->value2) / 100.0f);
      } else {
        param.SetInt(entry.key, item->value);
      }
      snrSet = snrSet || entry.slot == kSnrSlot;
    }
  }
  bool matched = false;
  for (const int32_t code : codes) {
    for (uint16_t i = 0; i < result.nCnt && !matched; ++i) {
      matched = result.items[i] != nullptr && result.items[i]->code == code;
    }
    if (matched) {
      param.SetInt(u"err_code", code);
      break;
    }
  }
  if (!snrSet) param.SetInt(u"Aqc_SnrLowErr", -1000);
  if (!matched) param.SetInt(u"err_code", kAqcCheckPassed);
  record->endText = param.ToText();
}

bool AudiocheckerImpl::ReleaseEngine(AqcGlobal* global, AqcInstance* instance, bool started) {
  bool ok = true;
  if (instance != nullptr) {
    if (started) {
      const int32_t ret = EngineStop(instance);
      if (ret != 0) {
        LogStream(LOG_LVL_ERR) << "AQCStop failed! " << ret;
        ok = false;
      }
    }
    int32_t ret = EngineDestroyInstance(global, instance);
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "AQCDestoryInstance failed! " << ret;
      ok = false;
      // The first call released the session whatever it answered; the
      // second frees the instance itself.
      ret = EngineDestroyInstance(global, instance);
      if (ret != 0) LogStream(LOG_LVL_ERR) << "AQCDestoryInstance failed! " << ret;
    }
  }
  const int32_t ret = EngineUninitialize(global);
  if (ret != 0) {
    LogStream(LOG_LVL_ERR) << "AQCUninitialize failed! " << ret;
    ok = false;
  }
  return ok;
}

int32_t AudiocheckerImpl::EngineInitialize(AqcGlobal** out, const AqcModelImage* models, const char* config) {
  return AQCInitialize(out, models, config);
}

int32_t AudiocheckerImpl::EngineCreateInstance(AqcGlobal* global, AqcInstance** out) {
  return AQCCreateInstance(global, out);
}

int32_t AudiocheckerImpl::EngineSetParam(AqcInstance* instance, const char* key, const char* value) {
  return AQCSetParam(instance, key, value);
}

int32_t AudiocheckerImpl::EngineStart(AqcInstance* instance) { return AQCStart(instance); }

int32_t AudiocheckerImpl::EngineAudioWrite(AqcInstance* instance, const AqcAudioData* data) {
  return AQCAudioWrite(instance, data);
}

int32_t AudiocheckerImpl::EngineGetResult(AqcInstance* instance, AqcResult** out) {
  return AQCGetResult(instance, out);
}

int32_t AudiocheckerImpl::EngineStop(AqcInstance* instance) { return AQCStop(instance); }

int32_t AudiocheckerImpl::EngineDestroyInstance(AqcGlobal* global, AqcInstance* instance) {
  return AQCDestoryInstance(global, instance);
}

int32_t AudiocheckerImpl::EngineUninitialize(AqcGlobal* global) { return AQCUninitialize(global); }

}  // namespace Corvane::SoundUtility
