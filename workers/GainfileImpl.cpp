#include "workers/GainfileImpl.h"

#include <cstdint>
#include <utility>

#include "audio/AgcCore.h"
#include "audio/CheckAudioLoader.h"
#include "base/LogFacade.h"
#include "workers/GainRun.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LogStream;

using GainRun::CoreOf;
using GainRun::ReplaceCore;

namespace {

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
  GainRun::Feed(record, result, *chunk, *len);
  return result;
}

bool GainfileImpl::doWorkEnd(WorkDataInfo* record) {
  if (!ScanfileImpl::doWorkEnd(record)) return false;
  GainRun::Finish(record, "GainfileImpl::doWorkEnd");
  return true;
}

}  // namespace Corvane::SoundUtility
