/*
 * Turns the session state into its 184-byte file form and back, and carries it across runs through
 * the session file. Load starts from the defaults, replaces them only with a state whose checksum
 * matches, and hands out two separate heap records. Save consumes both records but writes only the
 * adapted one, so that one becomes the next run's start. Encode and decode must visit the fields
 * in the same order, since neither stores any tag or offset.
 */
#include "evaluation/core/YatSesState.h"

#include <cstring>
#include <new>

#include "engines/runtime/ByteReader.h"
#include "engines/runtime/ByteWriter.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatSesFile.h"

namespace Corvane::Evaluation {

namespace {

// Low byte first whatever the host's order: 0x1234 is written as 34 12.
void PutU16(Engines::ByteWriter& w, uint16_t v) {
  w.U8(static_cast<uint8_t>(v));
  w.U8(static_cast<uint8_t>(v >> 8));
}

void PutCmn(Engines::ByteWriter& w, const YatCmnRecord& r) {
  for (int32_t m : r.mean) w.U32(static_cast<uint32_t>(m));
}

void GetCmn(Engines::ByteReader& r, YatCmnRecord* out) {
  for (int32_t& m : out->mean) m = r.I32();
}

// The braces zero the whole record, so nothing depends on what the heap block held before. Null
// when the heap has no room.
YatSesState* NewState(YatCore* core) {
  void* memory = YatHeapAlloc(core, sizeof(YatSesState));
  return memory != nullptr ? new (memory) YatSesState{} : nullptr;
}

}  // namespace

void YatSesStateDefault(YatSesState* state) {
  *state = YatSesState{};
  state->nStateWord = 1;
  std::memcpy(state->aCmn.mean, kYatDefaultCmnMeans, sizeof state->aCmn.mean);
  std::memcpy(state->aCmn2.mean, kYatDefaultCmnMeans, sizeof state->aCmn2.mean);
}

// The field sizes must add up to the buffer: 64 + 4 + 4 + 2 + 2 + 52 + 52 + 4 = 184.
void YatSesStateEncode(const YatSesState& state, uint8_t out[kYatSesStateBytes]) {
  Engines::ByteWriter w(out, kYatSesStateBytes);
  w.Bytes(state.reserved0, sizeof state.reserved0);
  w.U32(state.nStateWord);
  w.Bytes(state.reserved68, sizeof state.reserved68);
  PutU16(w, state.nStateCount);
  PutU16(w, state.nStateCount2);
  PutCmn(w, state.aCmn);
  PutCmn(w, state.aCmn2);
  w.U32(state.nCheckSum);
}

void YatSesStateDecode(const uint8_t in[kYatSesStateBytes], YatSesState* out) {
  Engines::ByteReader r(in, kYatSesStateBytes);
  YatSesState s{};
  r.Bytes(s.reserved0, sizeof s.reserved0);
  s.nStateWord = r.U32();
  r.Bytes(s.reserved68, sizeof s.reserved68);
  s.nStateCount = r.U16();
  s.nStateCount2 = r.U16();
  GetCmn(r, &s.aCmn);
  GetCmn(r, &s.aCmn2);
  s.nCheckSum = r.U32();
  *out = s;
}

// The length 180 stops just before the stored checksum, so the value never depends on itself.
uint32_t YatSesStateChecksum(const uint8_t bytes[kYatSesStateBytes]) {
  return YatChecksum(bytes, kYatSesChecksumOffset, 0, 0);
}

OrvuCode YatSesStateLoad(OrvuInstance* instance, YatSesState** outStart, YatSesState** outAdapted) {
  if (instance == nullptr || outStart == nullptr || outAdapted == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatCoreOf(instance);
  YatSesState* start = NewState(core);
  auto* buffer = static_cast<uint8_t*>(YatHeapAlloc(core, kYatSesStateBytes));
  // Both allocations are tried before this one test, so either pointer may be null here.
  if (start == nullptr || buffer == nullptr) {
    YatHeapFree(core, buffer);
    YatHeapFree(core, start);
    return qvORVU_ERR_MEMORY;
  }
  YatSesStateDefault(start);
  YatMemZero(kYatSesStateBytes, buffer);

  YatSesFile* file = nullptr;
  if (YatSesFileOpen(core, kYatSesOpenRead, &file) == qvORVU_OK) {
    // Decoded before the close: a mapped image goes back to the host there.
    const uint8_t* bytes = YatSesFileRead(file, buffer);
    if (bytes != nullptr) {
      YatSesState loaded{};
      YatSesStateDecode(bytes, &loaded);
      // Decoding goes to a local record first, so a mismatch leaves the defaults in `start` whole
      // rather than partly overwritten.
      if (YatSesStateChecksum(bytes) == loaded.nCheckSum) *start = loaded;
    }
    YatSesFileClose(file);
  }
  // `bytes` may have pointed into this buffer, so it is freed only after decoding is done.
  YatHeapFree(core, buffer);

  YatSesState* adapted = NewState(core);
  if (adapted == nullptr) {
    YatHeapFree(core, start);
    return qvORVU_ERR_MEMORY;
  }
  *adapted = *start;
  *outStart = start;
  *outAdapted = adapted;
  return qvORVU_OK;
}

OrvuCode YatSesStateSave(OrvuInstance* instance, YatSesState* start, YatSesState* adapted) {
  if (instance == nullptr || adapted == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatCoreOf(instance);
  uint8_t bytes[kYatSesStateBytes] = {};
  YatSesStateEncode(*adapted, bytes);
  adapted->nCheckSum = YatSesStateChecksum(bytes);
  // The first encoding supplies the bytes to sum; this second one puts the new sum at offset 180.
  // Bytes 0-179 come out the same both times, so the sum still fits them.
  YatSesStateEncode(*adapted, bytes);
  YatSesFile* file = nullptr;
  if (YatSesFileOpen(core, kYatSesOpenWrite, &file) == qvORVU_OK) {
    YatSesFileWrite(file, bytes);
    YatSesFileClose(file);
  }
  // Both records are freed even when the file did not open, so the caller must not use either
  // pointer afterwards.
  YatHeapFree(core, start);
  YatHeapFree(core, adapted);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
