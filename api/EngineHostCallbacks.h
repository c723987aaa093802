// The host callbacks that the library writes into the engines' blocks, the
// functions that fill those blocks, and the opening of the evaluation
// engine's resource files. The callbacks and fills of the voice-activity
// and audio-quality engines' blocks live with the workers that use them
// (workers/EngineBlockFill.h); the evaluation engine's are here.
//
// The callbacks are plain functions without state: their user argument is
// never looked at, they may be called from any thread, and they never log
// or throw. Failures are results: a null allocation, a 0 (or null) file
// result; the engine decides what to do about them. File handles are the
// C library's buffered streams (FILE*).
#pragma once

#include <cstdint>

#include "api/EngineBlocks.h"
#include "workers/EngineBlockFill.h"

namespace Corvane::SoundUtility {

// Always positions at `offset` from the start, then reads `count` bytes;
// -1 (all bits set) when exactly `count` bytes were read, else 0.
int32_t EngineFileSeekRead(void* file, void* buffer, int32_t offset, uint32_t count);

// The session-state opener of the evaluation engine's block: there is no
// such file in this library, so it always answers null.
void* OrvuStateOpenNone(void* user, const char16_t* name, uint32_t access, uint32_t share);
// The evaluation engine's notification: does nothing and answers 0.
int32_t OrvuNotifyNone(void* user, void* runtime, uint32_t code, uint32_t argument, void* data);

// Clears the whole block, then sets the size, the callbacks EngineAlloc,
// EngineFree, OrvuStateOpenNone, EngineFileClose, EngineFileRead,
// EngineFileWrite and OrvuNotifyNone, and `resources` (two consecutive
// records, which must outlive the engine).
void FillOrvuInitBlock(OrvuInitBlock* block, OrvuResource* resources);

// Clears the record and opens `path` as a buffered stream in mode "rb". On
// success the record holds the stream and EngineFileSeekRead, and the
// result is -1; otherwise the result is 0 and the whole record stays zero.
// The caller logs a failure and closes the stream (EngineFileClose) when the
// engine is gone.
int32_t OpenOrvuResource(OrvuResource* record, const char* path);

}  // namespace Corvane::SoundUtility
