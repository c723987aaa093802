// The engine log: one zero-terminated 8-bit text per line, handed to the
// host's notify callback. Without a callback the text is dropped.
#pragma once

#include <cstdint>

#include "evaluation/core/YatCore.h"

namespace Corvane::Evaluation {

// Notice code of a log line; its data is a YatLogRecord.
constexpr uint32_t kYatNoticeLogLine = 261;

// What a log notice points at: the text and its length in bytes (without
// the terminating zero).
struct YatLogRecord {
  const char* text;
  uint32_t length;
};

// Sends (instance handle, the core's reserved area, 261, 0, &{text,
// length}) when the core's block has pfnNotify. A null core or text does
// nothing.
void YatLog(YatCore* core, const char* text);

}  // namespace Corvane::Evaluation
