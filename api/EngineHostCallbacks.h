// The host callbacks that the library writes into the engines' blocks, the
// functions that fill those blocks, and the opening of the evaluation
// engine's resource files. All of them live with the workers that use them
// (workers/EngineBlockFill.h); this header keeps the interface layer's name
// for them.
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
