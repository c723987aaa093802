// The host's creation block of the engines and its callback types, as the
// sound workers fill it, under the engines' namespace. The block is a native
// structure: 32-bit words and native pointers, in the order the engines were
// designed around; an engine checks its nSize against sizeof.
#pragma once

#include "api/EngineBlocks.h"

namespace Corvane::Engines {

using EngineInitParam = SoundUtility::EngineInitParam;
using EngineAllocFn = SoundUtility::EngineAllocFn;
using EngineFreeFn = SoundUtility::EngineFreeFn;
using EngineOpenFn = SoundUtility::EngineOpenFn;
using EngineCloseFn = SoundUtility::EngineCloseFn;
using EngineReadFn = SoundUtility::EngineReadFn;
using EngineLockFn = SoundUtility::EngineLockFn;

// The engines' common result codes (each engine API adds its own).
constexpr int32_t kRtOk = 0;
constexpr int32_t kRtBadArgument = 3;
constexpr int32_t kRtNoMemory = 7;

}  // namespace Corvane::Engines
