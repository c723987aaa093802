// The session state that the engine keeps between runs ("qvYatSes"): two
// cepstral-mean sets and a few counters, its built-in defaults, its 184-byte
// file form, and its loading at create and saving at destroy.
//
// File form of the state (little-endian), behind the 28-byte engine file
// header:
//   0   64 bytes  reserved (0)
//  64   u32       nStateWord (default 1)
//  68   4 bytes   reserved (0)
//  72   u16       nStateCount (default 0)
//  74   u16       nStateCount2 (default 0)
//  76   13 x i32  aCmn, the first cepstral-mean set
// 128   13 x i32  aCmn2, the second set (mode 2)
// 180   u32       nCheckSum: YatChecksum of bytes 0-179 from index 0
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCmnDefaults.h"

namespace Corvane::Evaluation {

struct OrvuInstance;

constexpr uint32_t kYatSesStateBytes = 184;
constexpr uint32_t kYatSesChecksumOffset = 180;

// A cepstral-mean record: 13 i32 means (52 bytes in the file), the one form
// of the session state, the sessions and the front-end alike.
struct YatCmnRecord {
  int32_t mean[kYatCmnCoefficients];
};

struct YatSesState {
  uint8_t reserved0[64];
  uint32_t nStateWord;
  uint8_t reserved68[4];
  uint16_t nStateCount;
  uint16_t nStateCount2;
  YatCmnRecord aCmn;
  YatCmnRecord aCmn2;
  uint32_t nCheckSum;
};

// The built-in state (nCheckSum 0: it is computed when written).
void YatSesStateDefault(YatSesState* state);

// The file form, field by field.
void YatSesStateEncode(const YatSesState& state, uint8_t out[kYatSesStateBytes]);
void YatSesStateDecode(const uint8_t in[kYatSesStateBytes], YatSesState* out);
// YatChecksum over bytes 0-179 of the file form.
uint32_t YatSesStateChecksum(const uint8_t bytes[kYatSesStateBytes]);

// Makes the start record (the file's state when one could be read whose
// own checksum matches, else the defaults) and the adapted record (a copy)
// on the instance's heap. Codes: 0; 0x80000003 for a null argument;
// 0x80000004 when the heap cannot hold them (nothing stays allocated). A
// missing, foreign or damaged file is no error.
OrvuCode YatSesStateLoad(OrvuInstance* instance, YatSesState** outStart, YatSesState** outAdapted);

// Stores the checksum into `adapted`, writes it to the file when the file
// opens for writing (a write failure is not reported), then frees both
// records (`start` may be null). Codes: 0; 0x80000003 for a null instance
// or adapted record.
OrvuCode YatSesStateSave(OrvuInstance* instance, YatSesState* start, YatSesState* adapted);

}  // namespace Corvane::Evaluation
