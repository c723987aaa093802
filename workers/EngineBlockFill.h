// The host callbacks that the library writes into the creation blocks of its
// voice-activity, audio-quality and evaluation engines, the functions that
// fill those blocks, and the opening of the evaluation engine's resource
// files. They sit below the library's interface layer because the workers
// that drive the engines fill the blocks themselves.
//
// The callbacks are plain functions without state: their user argument is
// never looked at, they may be called from any thread, and they never log
// or throw. Failures are results: a null allocation, a 0 (or null) file
// result; the engine decides what to do about them. File handles are the
// C library's buffered streams (FILE*).
#pragma once

#include <cstdint>

#include "api/EngineBlocks.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::SoundUtility {

// `size` bytes from the C library's heap (malloc); `reserved` is ignored.
void* EngineAlloc(void* user, uint32_t reserved, uint32_t size);
// Returns memory from EngineAlloc to that heap; null is allowed.
void EngineFree(void* user, void* memory);
// Opens `path` as a buffered stream in mode "rb"; null when it cannot.
void* EngineFileOpen(void* user, const char* path);
// 1 when the stream was closed without an error, else 0 (a null handle
// gives 0). The handle is gone afterwards either way.
int32_t EngineFileClose(void* user, void* file);
// Unless `offset` is -1, positions the stream at `offset` from its start;
// then reads `count` bytes. 1 when exactly `count` bytes were read; 0 when
// the positioning failed (any other negative offset included) or fewer
// bytes came.
int32_t EngineFileRead(void* user, void* file, void* buffer, int32_t offset, uint32_t count);
// As EngineFileRead, with writing.
int32_t EngineFileWrite(void* user, void* file, void* buffer, int32_t offset, uint32_t count);

// Clears the whole block, then sets the size, -1 in nReserved2 and the
// callbacks EngineAlloc, EngineFree, EngineFileOpen, EngineFileClose,
// EngineFileRead and EngineFileWrite. For blocks that an object owns (the
// voice-activity wrapper's).
void FillEngineInitParam(Engines::EngineInitParam* block);
// The process-wide block of the audio checker, filled as FillEngineInitParam
// fills a block. It lives for the whole process.
Engines::EngineInitParam* FillAqcInitParam();
// The process-wide block of the speech-segment function, likewise.
Engines::EngineInitParam* FillVadInitParam();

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
