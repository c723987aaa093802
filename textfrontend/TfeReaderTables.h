// Bounded reads of the code tables that the readers and the character
// classes hold as resource sections. Every read goes through the section
// cache; an entry that lies past its section is a failed read: it clears
// the env status (the callers turn that into a module failure).
#pragma once
#include <cstdint>

#include "evaluation/core/ResStream.h"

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

}  // namespace Corvane::TextFrontEnd
