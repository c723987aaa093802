#include "workers/ScanfileImpl.h"

#include <utility>

#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/TextConvert.h"
#include "soundfile/SoundFileFactory.h"
#include "workers/EvaluationEnd.h"
#include "workers/EvluationImpl.h"
#include "api/ChunkAnalysis.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_WAN;
using Base::LogStream;

ScanfileImpl::ScanfileImpl() : ScanfileImpl(u"_SCANFILEIMPL_") {}

ScanfileImpl::ScanfileImpl(std::u16string workerName)
    : SoundWorker(std::move(workerName), 0), _pEvaluation(std::make_unique<EvluationImpl>()) {}

ScanfileImpl::~ScanfileImpl() {
  WorkData().paperFile.reset();
  _pEvaluation.reset();
}

ScanfileImpl& ScanfileImpl::Instance() {
  static ScanfileImpl instance;
  return instance;
}

std::unique_ptr<ScanfileImpl::ScanTask> ScanfileImpl::MakeScanTask(const std::u16string& outputName,
                                                                   const std::u16string& paramText) {
  auto task = std::make_unique<ScanTask>();
  task->paramText = paramText;
  task->outputName = outputName;
  if (!outputName.empty()) {
    std::string path = Base::WStringToString(outputName);
    task->outputFile = CreateSoundFileIO(1, path, false);
    if (!task->outputFile) {
      LogStream(LOG_LVL_ERR) << "ScanfileImpl::MakeScanTask - no writer for the copy " << outputName;
    }
  }
  return task;
}

bool ScanfileImpl::StartExclusive(const void* owner, const std::function<bool()>& bindAndStart) {
  if (IsRunThread()) {
    {
      std::lock_guard<std::mutex> lock(_ownerLock);
      _owner = owner;
    }
    return bindAndStart();
  }
  std::lock_guard<std::mutex> lock(_exclusiveLock);
  // The earlier scan's thread is joined, not only waited for: it may still
  // release an instance when it ends (one destroyed from inside its
  // callbacks), and that release must find the thread still registered as
  // the scanner's own, not be joined from under this lock by the start.
  AwaitRunEndFor(-1);
  {
    std::lock_guard<std::mutex> ownerLock(_ownerLock);
    _owner = owner;
  }
  return bindAndStart();
}

bool ScanfileImpl::IsOwner(const void* owner) const {
  std::lock_guard<std::mutex> lock(_ownerLock);
  return owner != nullptr && _owner == owner;
}

bool ScanfileImpl::MayStopFor(const void* owner) const {
  // A scan that no owner bound (none was ever bound, or its owner has gone)
  // is nobody else's either.
  std::lock_guard<std::mutex> lock(_ownerLock);
  return _owner == nullptr || _owner == owner;
}

bool ScanfileImpl::StopFor(const void* owner) {
  if (IsRunThread()) {
    // From a callback of the running scan: a stop of that scan is only
    // requested, and the lock may be held by a start that waits for this
    // very thread.
    return MayStopFor(owner) ? Stop() : true;
  }
  std::lock_guard<std::mutex> lock(_exclusiveLock);
  return MayStopFor(owner) ? Stop() : true;
}

void ScanfileImpl::RequestStopFor(const void* owner) {
  if (MayStopFor(owner)) RequestStop();
}

void ScanfileImpl::Release(const void* owner) {
  if (!IsRunThread()) {
    std::lock_guard<std::mutex> lock(_exclusiveLock);
    if (!IsOwner(owner)) return;
    // Stop leaves a run alone whose state has ended but whose thread still
    // sends the end notice; the wait covers that thread too.
    Stop();
    AwaitRunEndFor(-1);
  } else if (IsOwner(owner)) {
    // On the scan's own thread: either the run has ended (a release at the
    // end of the thread) or only its stop can be asked for.
    RequestStop();
  }
  std::lock_guard<std::mutex> lock(_ownerLock);
  if (_owner != owner) return;
  _owner = nullptr;
  SetBeginCallback(nullptr);
  SetDataCallback(nullptr);
  SetStereoDataCallback(nullptr);
  SetNotifyCallback(nullptr);
}

void ScanfileImpl::SetZoom(int32_t percent) { _zoom = percent; }

int32_t ScanfileImpl::GetZoom() const { return _zoom.load(); }

int ScanfileImpl::SetParam(const std::u16string& text) {
  const int base = SoundWorker::SetParam(text);
  if (base != 0) return base;
  const Base::JsonParam param(text);
  WorkDataInfo& rec = WorkData();
  if (param.Has(u"paper_file")) {
    if (GetState() == kWorkWorking) {
      LogStream(LOG_LVL_WAN) << "Recording...Not open or close Utter Inspection!";
      return 1;
    }
    return SetPaperFile(_pEvaluation.get(), param.GetString(u"paper_file"), &rec.paperFile);
  }
  if (param.Has(u"Reject_Threshold_Model")) return _pEvaluation->SetParam(text);
  return 0;
}

int ScanfileImpl::GetParam(const std::u16string& key, std::u16string* out) {
  if (key == u"paper_file") {
    const WorkDataInfo& rec = WorkData();
    if (out) *out = rec.paperFile ? Base::StringToWString(*rec.paperFile) : std::u16string();
    return 0;
  }
  if (key == u"Reject_Threshold_Model") return _pEvaluation->GetParam(key, out);
  return 1;
}

ScanfileImpl::ScanTask* ScanfileImpl::TaskOf(WorkDataInfo* record) {
  return dynamic_cast<ScanTask*>(record->pParam.get());
}

bool ScanfileImpl::doStart(WorkDataInfo* record) {
  readCode = 0;
  int timeLen = 0;
  if (!record->pSoundFile || !record->pSoundFile->ReadHead(&timeLen)) {
    LogStream(LOG_LVL_ERR) << "ScanfileImpl::doStart - the sound's header cannot be read";
    record->ResetState(false);
    return false;
  }
  if (record->paperFile) {
    const uint32_t started = _pEvaluation->Start();
    if (started != 0) readCode = static_cast<int32_t>(started);
  }
  record->timeLen = timeLen;
  ScanTask* task = TaskOf(record);
  if (task && task->outputFile && !task->outputFile->Open()) {
    LogStream(LOG_LVL_ERR) << "ScanfileImpl::doStart - the copy " << task->outputName << " cannot be opened";
    record->ResetState(false);
    return false;
  }
  return true;
}

// The task stays with the run until doWorkEnd, which runs before the
// stopped thread ends.
bool ScanfileImpl::doStop(WorkDataInfo*) { return true; }

bool ScanfileImpl::doWorkBegin(WorkDataInfo*) { return true; }

int ScanfileImpl::doWorking(WorkDataInfo* record, char** chunk, int* len) {
  int readLen = *len;
  if (!record->pSoundFile->ReadData(reinterpret_cast<uint8_t*>(*chunk), &readLen) || readLen <= 0) {
    *len = 0;
    return kWorkEnd;
  }
  *len = readLen;
  // The engine gets the chunk as read, before the scan volume; once the
  // evaluation has failed, it gets no more of this run.
  if (record->paperFile && readCode == 0) {
    const uint32_t worked = _pEvaluation->doWorking(chunk, &readLen);
    if (worked != 0) {
      LogStream(LOG_LVL_ERR) << "_pEvaluation->doWorking return " << static_cast<int32_t>(worked);
      readCode = static_cast<int32_t>(worked);
    }
  }
  const int32_t zoom = _zoom;
  if (zoom != 100) ApplyVolumePercent(*chunk, readLen, zoom);
  ScanTask* task = TaskOf(record);
  if (task && task->outputFile &&
      !task->outputFile->WriteData(reinterpret_cast<const uint8_t*>(*chunk), readLen)) {
    LogStream(LOG_LVL_ERR) << "ScanfileImpl::doWorking - writing " << readLen << " bytes to the copy "
                           << task->outputName << " failed";
  }
  return kWorkChunk;
}

bool ScanfileImpl::doWorkEnd(WorkDataInfo* record) {
  Base::JsonParam param(record->endText);
  if (record->paperFile) AddEvaluationEnd(_pEvaluation.get(), &readCode, &param);
  record->endText = param.ToText();
  ScanTask* task = TaskOf(record);
  if (task) {
    if (task->outputFile) {
      int timeLen = 0;
      if (!task->outputFile->WriteHead(&timeLen)) {
        LogStream(LOG_LVL_ERR) << "ScanfileImpl::doWorkEnd - the header of the copy " << task->outputName
                               << " cannot be written";
      }
      if (!task->outputFile->Close()) {
        LogStream(LOG_LVL_ERR) << "ScanfileImpl::doWorkEnd - the copy " << task->outputName << " cannot be closed";
      }
    }
    record->pParam.reset();
  }
  return true;
}

}  // namespace Corvane::SoundUtility
