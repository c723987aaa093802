/*
 * Keeps a run's gain control in the record's worker slot, which owns it through a raw pointer.
 * ReplaceCore fills or empties the slot, Feed passes on the chunks, and Finish writes the verdict
 * and releases the object. With an empty slot, Feed and Finish do nothing.
 */
#include "workers/GainRun.h"

#include <cstdint>
#include <utility>

#include "base/JsonParam.h"
#include "base/LogFacade.h"

namespace Corvane::SoundUtility::GainRun {

AgcCore* CoreOf(SoundWorker::WorkDataInfo* record) { return static_cast<AgcCore*>(record->pWorkerState); }

void ReplaceCore(SoundWorker::WorkDataInfo* record, std::unique_ptr<AgcCore> core) {
  delete CoreOf(record);
  record->pWorkerState = core.release();
}

void Feed(SoundWorker::WorkDataInfo* record, int stepResult, const char* chunk, int len) {
  AgcCore* core = CoreOf(record);
  const bool delivered = stepResult == kWorkChunk || stepResult == kWorkLastChunk;
  if (core && delivered && len > 0) {
    core->AgcWrite(reinterpret_cast<const uint8_t*>(chunk), static_cast<size_t>(len));
  }
}

void Finish(SoundWorker::WorkDataInfo* record, const char* who) {
  AgcCore* core = CoreOf(record);
  if (!core) return;
  int32_t errcode = 0;
  const bool ok = core->AgcEnd(&errcode);
  record->notifyCode = ok ? 1 : 0;
  // Starting from the existing end text keeps the pairs already written there.
  Base::JsonParam param(record->endText);
  param.SetInt(u"agc_code", ok ? 1 : 0);
  if (param.Has(u"err_code")) {
    Base::LogStream(Base::LOG_LVL_INF) << who << " - the run failed; the gain control's code " << errcode
                                       << " is not reported";
  } else {
    param.SetInt(u"err_code", errcode);
  }
  record->endText = param.ToText();
  // The emptied slot turns a second Finish into a no-op.
  ReplaceCore(record, nullptr);
}

}  // namespace Corvane::SoundUtility::GainRun
