// The one-call section reader of the evaluation engine.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/core/YatGuid.h"

namespace Corvane::Evaluation {

// The scratch block of one call: arena, env, cache and streams.
constexpr uint32_t kResScratchBytes = 2048;

// Reads a section of the package of `resource`, found by `guid`.
//  - `data` null: size query; *size := the section's size (0 for a resource
//    with pfnMap).
//  - `data` given: the first *size bytes of the section go to the buffer at
//    *data; for a resource with pfnMap, *data is set to the mapped section
//    instead (null for an empty section); the pointer lives as long as the
//    host's mapping.
// Codes: 0; 0x80000003 for a null resource, GUID or size, a null buffer for
// a read of more than 0 bytes, or a resource record that ResIsValid refuses; 0x80000004 without scratch memory;
// 0x80000007 when the section is missing (or lies outside its package), is
// shorter than *size, or cannot be read. *size is left alone on failure.
OrvuCode qvReadResource(YatCore* core, const OrvuResource* resource, const YatGuid* guid, void** data,
                        uint32_t* size);

}  // namespace Corvane::Evaluation
