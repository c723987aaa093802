/*
 * Reads little-endian values from resource sections, with each request checked against the
 * section's length first. The u16 and u32 readers go through TfeSectionRead, which signals failure
 * by clearing env->status, so a returned 0 is ambiguous until the status is checked. The
 * counted-table opener builds on the same checks.
 */
#include "textfrontend/TfeReaderTables.h"

namespace Corvane::TextFrontEnd {

uint32_t TfeSectionBytes(const ResStream* stream) { return stream == nullptr ? 0 : stream->end - stream->start; }

bool TfeSectionHolds(const ResStream* stream, uint64_t offset, uint64_t n) {
  return stream != nullptr && offset + n <= TfeSectionBytes(stream);
}

bool TfeSectionRead(ResEnv* env, ResStream* stream, uint32_t offset, uint8_t* out, uint32_t n) {
  if (!TfeSectionHolds(stream, offset, n)) {
    env->status = 0;
    return false;
  }
  // The stream's position is absolute, so the section's start is added; the check above keeps the
  // sum within the section.
  stream->position = stream->start + offset;
  return Evaluation::ResReadBytes(env, stream, out, n);
}

uint16_t TfeSectionU16(ResEnv* env, ResStream* stream, uint32_t offset) {
  uint8_t bytes[2] = {};
  if (!TfeSectionRead(env, stream, offset, bytes, 2)) {
    return 0;
  }
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t TfeSectionU32(ResEnv* env, ResStream* stream, uint32_t offset) {
  uint8_t bytes[4] = {};
  if (!TfeSectionRead(env, stream, offset, bytes, 4)) {
    return 0;
  }
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

ResStream* TfeOpenCountedTable(ResEnv* env, Evaluation::ResPackageSet* packages, const Evaluation::YatGuid& guid,
                               uint32_t entryBytes, uint32_t* count) {
  *count = 0;
  ResStream* table = Evaluation::ResFindSection(packages, env, guid);
  if (table == nullptr) {
    return nullptr;
  }
  const uint32_t n = TfeSectionHolds(table, 0, 4) ? TfeSectionU32(env, table, 0) : 0;
  // The product is taken in 64 bits: with 4-byte entries, a count of 0x40000000 would wrap to 0 in
  // 32 bits and pass.
  if (env->status != 0 && n != 0 && TfeSectionHolds(table, 4, uint64_t{n} * entryBytes)) {
    *count = n;
    return table;
  }
  Evaluation::ResFreeStream(env, table);
  return nullptr;
}

}  // namespace Corvane::TextFrontEnd
