/*
 * Measures the text and passes it to the host in a stack record, so the record itself is valid
 * just until the callback returns.
 */
#include "evaluation/core/YatLog.h"

#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

void YatLog(YatCore* core, const char* text) {
  if (core == nullptr || text == nullptr) return;
  const SoundUtility::OrvuNotifyFn notify = core->block.pfnNotify;
  if (notify == nullptr) return;
  YatLogRecord record{text, YatStrLen(text)};
  notify(YatInstanceOf(core), core->reserved, kYatNoticeLogLine, 0, &record);
}

}  // namespace Corvane::Evaluation
