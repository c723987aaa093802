// Bounded reads of the code tables that the readers and the character
// classes hold as resource sections. Every read goes through the section
// cache; an entry that lies past its section is a failed read: it clears
// the env status (the callers turn that into a module failure).
#pragma once
#include <cstdint>

#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatGuid.h"

namespace Corvane::TextFrontEnd {

using Evaluation::ResEnv;
using Evaluation::ResStream;

// Bytes of the section behind `stream` (0 for none).
uint32_t TfeSectionBytes(const ResStream* stream);
// Whether [offset, offset + n) lies inside the section (checked in 64 bits).
bool TfeSectionHolds(const ResStream* stream, uint64_t offset, uint64_t n);
// `n` bytes at section `offset`. False, with env->status 0, when they pass
// the section or the read fails.
bool TfeSectionRead(ResEnv* env, ResStream* stream, uint32_t offset, uint8_t* out, uint32_t n);
// Little-endian u16 / u32 at section `offset`; 0 after a failed read.
uint16_t TfeSectionU16(ResEnv* env, ResStream* stream, uint32_t offset);
uint32_t TfeSectionU32(ResEnv* env, ResStream* stream, uint32_t offset);

// Finds a counted table (u32 n, then n entries of `entryBytes`) and checks
// its n once, so that no lookup reads past the section. The stream, with
// *count = n; null (no stream held) when the section is missing, n is 0,
// the entries pass the section's end or a read failed (env->status 0).
ResStream* TfeOpenCountedTable(ResEnv* env, Evaluation::ResPackageSet* packages, const Evaluation::YatGuid& guid,
                               uint32_t entryBytes, uint32_t* count);

}  // namespace Corvane::TextFrontEnd
