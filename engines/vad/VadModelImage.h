// The voice-activity model image: its loader and the record it builds.
//
// The image comes from a file the host reads whole, so every byte of it is
// outside input. The loader reads it only through the bounded reader, checks
// every offset, size, count and index in 64 bits, and builds the model in
// native form (VadMixtureModel) inside one block from the runtime. The
// layout is described in VadModelFormat.md beside this file.
#pragma once

#include <cstdint>

#include "engines/vad/VadMixture.h"

namespace Corvane::Engines {

struct EngineRuntime;
struct FtrGlobal;

// Format version of the images this loader reads (model header word 27).
constexpr uint32_t kVadModelFormatVersion = 1;

struct VadModelRecord {
  // The image's own feature front-end, on the voice-activity runtime.
  FtrGlobal* frontEnd;
  // The front-end text copy (NUL-terminated), inside the record's block.
  const char* text;
  EngineRuntime* owner;
  // The model in native form; its tables lie inside the record's block.
  VadMixtureModel model;
};

// Loads `imageBytes` bytes at `image` on `runtime` (which the front-end
// global shares) and stores the record in *slot. Results: 0; 3 for a null
// argument, an image the checks refuse, or a front-end text that does not
// give 13 values per frame with ftr_fixedmodel 1 and no pitch; 7 for no
// memory; or the front-end's code for a text it refuses. Nothing is stored
// or left allocated on failure.
int32_t VadModelLoad(VadModelRecord** slot, EngineRuntime* runtime, const void* image, uint32_t imageBytes);

// Uninitialises the record's front-end global (its error is returned and the
// record is then kept) and frees the record. Null: 0.
int32_t VadModelRelease(VadModelRecord* record);

}  // namespace Corvane::Engines
