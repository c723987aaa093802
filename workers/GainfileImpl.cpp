#include "workers/GainfileImpl.h"

#include <cstdint>
#include <utility>

#include "audio/AgcCore.h"
#include "audio/CheckAudioLoader.h"
#include "base/JsonParam.h"
#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LogStream;

namespace {

AgcCore* CoreOf(SoundWorker::WorkDataInfo* record) { return static_cast<AgcCore*>(record->pWorkerState); }

// The run record's worker slot owns the run's gain control.
void ReplaceCore(SoundWorker::WorkDataInfo* record, std::unique_ptr<AgcCore> core) {
  delete CoreOf(record);
  record->pWorkerState = core.release();
}

std::unique_ptr<AgcCore> MakeShippedCore() { return AgcCore::Create(); }

}  // namespace

GainfileImpl::GainfileImpl() : ScanfileImpl(u"_GAINFILEIMPL_"), _makeCore(&MakeShippedCore) {
  // The process-wide objects go in the reverse order of their making. The
  // loader is made here, before this worker is complete, so that it is
  // still there when this worker's destructor ends a run that consults it.
  CheckAudioLoader::Instance();
}

GainfileImpl::GainfileImpl(CoreMaker makeCore) : ScanfileImpl(u"_GAINFILEIMPL_"), _makeCore(std::move(makeCore)) {}

GainfileImpl::~GainfileImpl() {
  if (IsRunThread()) {
    // Destroyed from inside one of its own callbacks: the thread cannot
    // wait for itself; the run is asked to end.
    RequestStop();
  } else {
    const int32_t state = GetState();
    if (state == kWorkStarting || state == kWorkWorking) {
      LogStream(LOG_LVL_INF) << "GainfileImpl::~GainfileImpl - a run still works; it is stopped first";
      Stop();
    }
    // A run whose state has ended may still be sending its end notice.
    AwaitRunEndFor(-1);
  }
  ReplaceCore(&WorkData(), nullptr);
}

bool GainfileImpl::doStart(WorkDataInfo* record) {
  std::unique_ptr<AgcCore> core = _makeCore ? _makeCore() : nullptr;
  const bool made = core != nullptr;
  ReplaceCore(record, std::move(core));
  if (!made) {
    LogStream(LOG_LVL_ERR) << "GainfileImpl::doStart - the gain control cannot be made";
    return false;
  }
  // The channel count comes with the file object; it is checked before the
  // scanner prepares anything (a copy it would create) for a refused run.
  const int32_t channels = record->pSoundFile ? record->pSoundFile->_channels : 0;
  if (channels != 1) {
    LogStream(LOG_LVL_ERR) << "GainfileImpl::doStart - the sound has " << channels
                           << " channels; the gain control takes 16 kHz mono only";
    return false;
  }
  if (!ScanfileImpl::doStart(record)) return false;
  const int32_t tenths = record->timeLen;
  if (tenths != kRunTenths) {
    LogStream(LOG_LVL_ERR) << "GainfileImpl::doStart - the sound lasts " << tenths
                           << " tenths of a second; the gain control needs exactly " << kRunTenths;
    return false;
  }
  return true;
}

// The gain control and the scanner's task stay with the run until
// doWorkEnd releases them on the worker thread.
bool GainfileImpl::doStop(WorkDataInfo*) { return true; }

bool GainfileImpl::doWorkBegin(WorkDataInfo* record) {
  if (AgcCore* core = CoreOf(record)) core->AgcBegin();
  return true;
}

int GainfileImpl::doWorking(WorkDataInfo* record, char** chunk, int* len) {
  const int result = ScanfileImpl::doWorking(record, chunk, len);
  // The gain control gets the chunk as the scan leaves it (scaled by the
  // scan volume); a step that read nothing is no chunk.
  AgcCore* core = CoreOf(record);
  if (core && (result == kWorkChunk || result == kWorkLastChunk) && *len > 0) {
    core->AgcWrite(reinterpret_cast<const uint8_t*>(*chunk), static_cast<size_t>(*len));
  }
  return result;
}

bool GainfileImpl::doWorkEnd(WorkDataInfo* record) {
  if (!ScanfileImpl::doWorkEnd(record)) return false;
  AgcCore* core = CoreOf(record);
  if (!core) return true;
  int32_t errcode = 0;
  const bool ok = core->AgcEnd(&errcode);
  record->notifyCode = ok ? 1 : 0;
  Base::JsonParam param(record->endText);
  param.SetInt(u"agc_code", ok ? 1 : 0);
  if (param.Has(u"err_code")) {
    // The scan failed: its error code is what the host must see, and the
    // outside check's code does not replace it.
    LogStream(LOG_LVL_INF) << "GainfileImpl::doWorkEnd - the scan failed; the gain control's code " << errcode
                           << " is not reported";
  } else {
    param.SetInt(u"err_code", errcode);
  }
  record->endText = param.ToText();
  ReplaceCore(record, nullptr);
  return true;
}

}  // namespace Corvane::SoundUtility
