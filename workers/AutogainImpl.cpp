#include "workers/AutogainImpl.h"

#include <cstdint>
#include <utility>

#include "audio/AgcCore.h"
#include "audio/CheckAudioLoader.h"
#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/ModulePaths.h"
#include "workers/GainRun.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LOG_LVL_VBS;
using Base::LogStream;

using GainRun::CoreOf;
using GainRun::ReplaceCore;

namespace {

constexpr char kConfigSection[] = "cfg";
constexpr char kConfigExtension[] = ".cfg";

std::unique_ptr<AgcCore> MakeShippedCore() {
  // The outside check's loader is made before the first run can consult
  // it; see the default constructor.
  return AgcCore::Create();
}

}  // namespace

AutogainImpl::AutogainImpl() : RecorderImpl(u"_AUTOGAINIMPL_"), _makeCore(&MakeShippedCore) {
  // The process-wide objects go in the reverse order of their making. The
  // loader is made here, before this worker is complete, so that it is
  // still there when this worker's destructor ends a run that consults it.
  CheckAudioLoader::Instance();
  ReadConfiguration();
}

AutogainImpl::AutogainImpl(DeviceChoice choice, CoreMaker makeCore)
    : RecorderImpl(u"_AUTOGAINIMPL_", std::move(choice)), _makeCore(std::move(makeCore)) {
  ReadConfiguration();
}

AutogainImpl::~AutogainImpl() {
  if (IsRunThread()) {
    // Destroyed from inside one of its own callbacks: the thread cannot
    // wait for itself; the run is asked to end.
    RequestStop();
  } else {
    const int32_t state = GetState();
    if (state == kWorkStarting || state == kWorkWorking) {
      LogStream(LOG_LVL_INF) << "AutogainImpl::~AutogainImpl - a run still works; it is stopped first";
      Stop();
    }
    // A run whose state has ended may still be sending its end notice.
    AwaitRunEndFor(-1);
  }
  ReplaceCore(&WorkData(), nullptr);
}

void AutogainImpl::ReadConfiguration() {
  Base::cfi found;
  if (Base::LocateConfigFile(Base::GetModulePaths(), found, kConfigSection, kConfigExtension)) {
    // A key that the section lacks reads as 0, so a section without
    // "use_adjustvol" turns the volume changes off.
    _bAdjustVol = Base::ReadConfigInt(found.cfg_file, found.sec_name, "use_adjustvol") != 0;
    _bCurVolAtStart = Base::ReadConfigInt(found.cfg_file, found.sec_name, "use_curvol_atstart") != 0;
  }
  LogStream(LOG_LVL_VBS) << "AutogainImpl::AutogainImpl: cfi.cfg_file=" << found.cfg_file
                         << ",cfi.sec_name=" << found.sec_name;
}

int AutogainImpl::SetParam(const std::u16string& text) {
  const int base = SoundWorker::SetParam(text);
  if (base != 0) return base;
  const Base::JsonParam param(text);
  if (param.Has(u"use_adjustvol")) {
    _bAdjustVol = param.GetBool(u"use_adjustvol");
  } else if (param.Has(u"use_curvol_atstart")) {
    _bCurVolAtStart = param.GetBool(u"use_curvol_atstart");
  }
  return 0;
}

bool AutogainImpl::doStart(WorkDataInfo* record) {
  std::unique_ptr<AgcCore> core = _makeCore ? _makeCore() : nullptr;
  if (!core) {
    LogStream(LOG_LVL_ERR) << "AutogainImpl::doStart - the gain control cannot be made";
    return false;
  }
  core->SetAdjustVol(_bAdjustVol);
  core->SetCurVolAtStart(_bCurVolAtStart);
  record->timeLen = kRunTenths;
  ReplaceCore(record, std::move(core));
  return RecorderImpl::doStart(record);
}

bool AutogainImpl::doWorkBegin(WorkDataInfo* record) {
  const bool began = RecorderImpl::doWorkBegin(record);
  if (began && CoreOf(record)) CoreOf(record)->AgcBegin();
  return began;
}

int AutogainImpl::doWorking(WorkDataInfo* record, char** chunk, int* len) {
  const int result = RecorderImpl::doWorking(record, chunk, len);
  // Only a step that delivered a block feeds the gain control: the gain
  // control counts its calls, and a step that found no block yet (or the
  // end) must not count as a tenth of a second.
  GainRun::Feed(record, result, *chunk, *len);
  return result;
}

bool AutogainImpl::doWorkEnd(WorkDataInfo* record) {
  if (!RecorderImpl::doWorkEnd(record)) return false;
  GainRun::Finish(record, "AutogainImpl::doWorkEnd");
  return true;
}

}  // namespace Corvane::SoundUtility
