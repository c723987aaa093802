#include "workers/RecorderImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/SoundIn.h"
#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/NumberText.h"
#include "base/TextConvert.h"
#include "workers/Cache4RecData.h"
#include "workers/EvaluationEnd.h"
#include "workers/EvluationImpl.h"
#include "workers/VadImpl.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LOG_LVL_WAN;
using Base::LogStream;
using Recorder2Impl::Cache4RecData;

namespace {

// The voice-activity events that travel with a block's data notice.
constexpr int32_t kSpeechTooLongCode = 0x4250;
constexpr int32_t kSilenceTooLongCode = 0x4252;

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Whether a file at `path` can be opened for writing, found out without
// creating or truncating anything that stays: an existing file must be a
// regular one and is opened for writing (not truncated) and closed again;
// where nothing is, a file is created and removed at once (only the one
// this check created). No open waits: O_NONBLOCK makes a FIFO that appears
// meanwhile fail at once instead of waiting for a reader.
bool CanWriteFileAt(const std::string& path, std::string* outReason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *outReason = "it is not a regular file";
      return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *outReason = ErrnoText(errno);
      return false;
    }
    ::close(fd);
    return true;
  }
  if (errno != ENOENT) {
    *outReason = ErrnoText(errno);
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *outReason = ErrnoText(errno);
    return false;
  }
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

}  // namespace

RecorderImpl::RecorderImpl() : RecorderImpl(u"_RECORDERIMPL_", DeviceChoice::Default()) {}

RecorderImpl::RecorderImpl(DeviceChoice choice) : RecorderImpl(u"_RECORDERIMPL_", std::move(choice)) {}

RecorderImpl::RecorderImpl(std::u16string workerName) : RecorderImpl(std::move(workerName), DeviceChoice::Default()) {}

RecorderImpl::RecorderImpl(std::u16string workerName, DeviceChoice choice)
    : SoundWorker(std::move(workerName), 1),
      _pSoundIn(std::make_unique<SoundIn>(std::move(choice))),
      _pCache(std::make_unique<Cache4RecData>()),
      _pEvaluation(std::make_unique<EvluationImpl>()),
      _pVad(std::make_unique<VadImpl>()) {}

bool RecorderImpl::DeviceReady() const { return _pSoundIn && _pSoundIn->IsReady(); }

// The capture device is stopped before the cache it writes into goes.
RecorderImpl::~RecorderImpl() {
  WorkData().paperFile.reset();
  _pVad.reset();
  _pEvaluation.reset();
  _pSoundIn.reset();
  _pCache.reset();
}

void RecorderImpl::ResetCaptureGate() { _pSoundIn->PauseGate().Reset(); }

void RecorderImpl::SetCaptureGate() { _pSoundIn->PauseGate().Set(); }

void RecorderImpl::SetDeviceNotifyCallback(NotifyCallback callback) {
  std::lock_guard<std::mutex> lock(_notifyLock);
  _deviceNotify = std::move(callback);
}

int64_t RecorderImpl::LimitBytes(const WorkDataInfo& record) {
  const int64_t units = record.timeLen;
  return units <= 0 ? 0 : units * Cache4RecData::kDefaultBufferSize;
}

int RecorderImpl::SetParam(const std::u16string& text) {
  const int base = SoundWorker::SetParam(text);
  if (base != 0) return base;
  const Base::JsonParam param(text);
  // A run that is starting or stopping uses the engines as much as one
  // that works: both switches are refused in either state.
  const int32_t state = GetState();
  const bool busy = state == kWorkStarting || state == kWorkWorking;
  WorkDataInfo& rec = WorkData();
  if (param.Has(u"paper_file")) {
    if (busy) {
      LogStream(LOG_LVL_WAN) << "Recording...Not open or close Utter Inspection!";
      return 1;
    }
    return SetPaperFile(_pEvaluation.get(), param.GetString(u"paper_file"), &rec.paperFile);
  }
  if (param.Has(u"vad_check")) {
    if (busy) {
      LogStream(LOG_LVL_WAN) << "Recording...Not Open or Close VAD!";
      return 1;
    }
    int32_t value = -1;
    if (!Base::ReadDecimalInt32(param.GetString(u"vad_check"), &value) || (value != 0 && value != 1)) {
      LogStream(LOG_LVL_ERR) << "The values is not 0 or 1.";
      return 1;
    }
    rec.vadCheck = static_cast<uint8_t>(value);
    return 0;
  }
  if (param.Has(u"vad_speech_time") || param.Has(u"vad_slience_time")) return _pVad->SetParam(text) ? 1 : 0;
  if (param.Has(u"Reject_Threshold_Model")) return _pEvaluation->SetParam(text);
  return 0;
}

int RecorderImpl::GetParam(const std::u16string& key, std::u16string* out) {
  WorkDataInfo& rec = WorkData();
  if (key == u"paper_file") {
    if (out) *out = rec.paperFile ? Base::StringToWString(*rec.paperFile) : std::u16string();
    return 0;
  }
  if (key == u"vad_check") {
    if (out) *out = rec.vadCheck ? u"1" : u"0";
    return 0;
  }
  if (key == u"vad_speech_time" || key == u"vad_slience_time") return _pVad->GetParam(key, out);
  if (key == u"Reject_Threshold_Model") return _pEvaluation->GetParam(key, out);
  return 1;
}

bool RecorderImpl::doStart(WorkDataInfo* record) {
  record->pDevice = _pSoundIn.get();
  record->pCache = _pCache.get();
  _pCache->ClearNoBuffer();
  record->byteCount = 0;
  if (record->vadCheck == 1 && !_pVad->Init()) record->vadCheck = 0;
  return true;
}

bool RecorderImpl::OpenAtStart(SoundFileIO& file) {
  _openPending = false;
  if (file.FileName().empty()) return file.Open();
  std::string reason;
  if (!CanWriteFileAt(file.FileName(), &reason)) {
    LogStream(LOG_LVL_ERR) << "RecorderImpl::OpenAtStart - the file " << file.FileName()
                           << " cannot be written: " << reason;
    return false;
  }
  _openPending = true;
  return true;
}

bool RecorderImpl::doWorkBegin(WorkDataInfo* record) {
  _pCache->Reset();
  readCode = 0;
  _writeFailed = false;
  NotifyCallback notify;
  {
    std::lock_guard<std::mutex> lock(_notifyLock);
    notify = _deviceNotify;
  }
  if (notify) {
    _pSoundIn->SetNotify(
        [notify](int32_t code, const std::u16string& text, void* user) { notify(code, text, user); },
        record->pUser);
  } else {
    _pSoundIn->SetNotify(nullptr, record->pUser);
  }
  if (!_pSoundIn->Start(&Cache4RecData::OnCapture, _pCache.get())) {
    LogStream(LOG_LVL_ERR) << "RecorderImpl::doWorkBegin - the capture device did not start";
    if (_openPending) {
      // The file was never opened, so the path keeps what it held, and
      // there is nothing for the frame to close.
      _openPending = false;
      record->pSoundFile.reset();
    }
    record->ResetState(false);
    return false;
  }
  if (_openPending) {
    _openPending = false;
    if (!record->pSoundFile->Open()) {
      LogStream(LOG_LVL_ERR) << "RecorderImpl::doWorkBegin - the file " << record->pSoundFile->FileName()
                             << " could not be opened for writing";
      _pSoundIn->Stop();
      record->pSoundFile.reset();
      record->ResetState(false);
      return false;
    }
  }
  if (record->paperFile) {
    const uint32_t started = _pEvaluation->Start();
    if (started != 0) readCode = static_cast<int32_t>(started);
  }
  if (record->vadCheck == 1 && !_pVad->Start()) vadActive = 0;
  return true;
}

int RecorderImpl::doWorking(WorkDataInfo* record, char** chunk, int* len) {
  // The block is counted once it has been read: a step that only finds the
  // run paused must not use up the length.
  if (static_cast<int64_t>(record->byteCount) + Cache4RecData::kDefaultBufferSize > LimitBytes(*record)) {
    return kWorkEnd;
  }
  int got = 0;
  // A pause closes the run's gate: the wait for a block ends, and the
  // loop waits at the gate instead, so a pause never ends the recording.
  const Cache4RecData::ReadResult result =
      _pCache->Read(chunk, &got, [record] { return !record->pWorkingEvent->IsSet(); });
  if (result == Cache4RecData::ReadResult::kRetry) return kWorkNoChunkYet;
  if (result != Cache4RecData::ReadResult::kBlock || got == 0) {
    LogStream(LOG_LVL_WAN) << "Recorder->doWorking pCache->Read failed, the size is zero.";
    const int32_t state = record->GetState();
    if (state != kWorkWorking) {
      LogStream(LOG_LVL_WAN) << "Recorder->doWorking was stoped.";
      return kWorkEnd;
    }
    if (record->paused) {
      // A pause that came after the last poll: the loop waits at its gate.
      LogStream(LOG_LVL_WAN) << "Recorder->doWorking was paused.";
      return kWorkNoChunkYet;
    }
    LogStream(LOG_LVL_ERR) << "Recorder->doWorking error!";
    return kWorkError;
  }
  record->byteCount += got;
  // A block that did not reach the file is lost, and so would be all that
  // follows: the recording ends here, as when the device fails.
  if (!WriteBlock(record, *chunk, got, "RecorderImpl::doWorking")) return kWorkError;
  // Once the evaluation has failed, the engine gets no more of this run.
  if (record->paperFile && readCode == 0) {
    const uint32_t worked = _pEvaluation->doWorking(chunk, &got);
    if (worked != 0) {
      LogStream(LOG_LVL_ERR) << "_pEvaluation->doWorking return " << static_cast<int32_t>(worked);
      readCode = static_cast<int32_t>(worked);
    }
  }
  if (record->vadCheck == 1 && vadActive) {
    std::string report;
    const int vad = _pVad->doWorking(*chunk, got, &report);
    if (vad == VadImpl::kSilenceTooLong || vad == VadImpl::kSpeechTooLong) {
      record->notifyCode = vad == VadImpl::kSilenceTooLong ? kSilenceTooLongCode : kSpeechTooLongCode;
      record->dataText = Base::StringToWString(report);
    } else if (vad == VadImpl::kEngineFailed) {
      LogStream(LOG_LVL_ERR) << "_pVad->doWorking return " << vad;
      vadActive = 0;
    }
  }
  *len = got;
  return kWorkChunk;
}

bool RecorderImpl::doWorkEnd(WorkDataInfo* record) {
  _pSoundIn->Stop();
  // Blocks that the capture delivered but the loop did not read (the run
  // was stopped while paused, or a Stop's join step ended the loop) still
  // go into the file, within the length limit.
  std::vector<char> block(static_cast<size_t>(Cache4RecData::kDefaultBufferSize));
  char* out = block.data();
  while (!_writeFailed &&
         static_cast<int64_t>(record->byteCount) + Cache4RecData::kDefaultBufferSize <= LimitBytes(*record) &&
         _pCache->Unread() > 0) {
    int got = 0;
    if (_pCache->Read(&out, &got) != Cache4RecData::ReadResult::kBlock) break;
    record->byteCount += got;
    if (!WriteBlock(record, out, got, "RecorderImpl::doWorkEnd")) break;
  }
  // The header is written after a failed write too: it describes what
  // reached the file. A header that fails, or that finds that buffered
  // audio did not reach the file, fails the run as a failed block does.
  int timeLen = 0;
  const bool headWritten = record->pSoundFile->WriteHead(&timeLen);
  if (!headWritten) {
    LogStream(LOG_LVL_ERR) << "RecorderImpl::doWorkEnd - the header of " << record->pSoundFile->FileName()
                           << " could not be written, or audio before it did not reach the file";
  }
  Base::JsonParam param(record->endText);
  // The code comes before the duration, where a failure in the loop puts it.
  if ((_writeFailed || !headWritten) && !param.Has(u"err_code")) param.SetInt(u"err_code", kWorkErrorCode);
  param.SetInt(u"time_len", timeLen);
  if (record->paperFile) AddEvaluationEnd(_pEvaluation.get(), &readCode, &param);
  if (record->vadCheck == 1) {
    if (vadActive && !_pVad->Stop()) vadActive = 0;
    LogStream(LOG_LVL_INF) << "vad_code:" << static_cast<int>(vadActive.load());
    param.SetInt(u"vad_code", vadActive);
  }
  record->endText = param.ToText();
  return true;
}

bool RecorderImpl::WriteBlock(WorkDataInfo* record, const char* block, int len, const char* where) {
  if (_writeFailed) return false;
  if (record->pSoundFile->WriteData(reinterpret_cast<const uint8_t*>(block), len)) return true;
  _writeFailed = true;
  LogStream(LOG_LVL_ERR) << where << " - a block could not be written to " << record->pSoundFile->FileName()
                         << " (is the disk full?); the recording ends";
  return false;
}

bool RecorderImpl::doStop(WorkDataInfo* record) {
  if (record->paused) {
    // The capture gate opens so that the capture thread can see its stop;
    // the run's own gate was opened by the frame.
    _pSoundIn->PauseGate().Set();
    Continue();
    record->paused = 1;
  }
  _pSoundIn->Stop();
  return true;
}

}  // namespace Corvane::SoundUtility
