// Alignment of a recognised sequence against a reference sequence by
// dynamic programming: of words (confidence-weighted matching) and of
// phones (plain matching).
//
// Scores are Q13 (8192 = 1.0). Per step: a deletion (reference item
// skipped) or insertion (recognised item extra) costs 8192, a substitution
// 9830; a match of recognised item i (0-based) gains
//   plain:               YatMulQ13(conf[i], 819) + 8192,
//   confidence-weighted: YatMulQ13(YatMulQ13(conf[i], w), 819) + 8192 with
//                        w = 8192 - (819 (i + 1)) / nRec - bonus[i]
//                        (YatWordRunLengths).
// Ties: a diagonal step must beat both others strictly; an insertion must
// beat a deletion strictly (so diagonal = insertion takes the insertion,
// insertion = deletion the deletion).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/scoring/YatSessionRecords.h"

namespace Corvane::Evaluation::Scoring {

// The request's mode for words; any other value is plain matching.
constexpr int32_t kYatDpConfidenceWeighted = -1;
// Step costs and gains, Q13.
constexpr int32_t kYatDpGapCost = 8192;
constexpr int32_t kYatDpSubstitutionGain = -9830;
// An insertion of a word with a confidence above this (-3 nats) is a
// confident insertion (confidence-weighted mode).
constexpr int32_t kYatDpConfidentAbove = -24576;

struct YatWordDpRequest {
  // Reference and recognised items; each pointer may be null only when
  // its count is 0. refCount + recCount is at most 65535.
  const uint16_t* ref;
  uint32_t refCount;
  const uint16_t* rec;
  uint32_t recCount;
  // One Q13 confidence per recognised item (may be null when recCount is 0).
  const int32_t* conf;
  // kYatDpConfidenceWeighted or plain.
  int32_t mode;
};

// The entries that result->entries must have room for.
inline uint32_t YatWordDpCapacity(const YatWordDpRequest& request) {
  return request.refCount + request.recCount;
}

// One cell of the matrix: (recCount + 1) rows of (refCount + 1) cells.
struct YatWordDpCell {
  int32_t score;
  // 0 diagonal, 1 from the left (reference item skipped), 2 from above
  // (recognised item extra).
  uint32_t backStep;
  // A YatWordDpKind.
  uint16_t kind;
  uint16_t refItem;
  // The recognised item of a substitution or insertion, the reference item
  // of a deletion.
  uint16_t item;
  uint16_t spare;
};

struct YatWordDpMatrix {
  YatWordDpCell* cells;
  // refCount + 1.
  uint32_t columns;
};

// Aligns request's sequences into *result (entries in reading order,
// counts, ratio and accuracy). Codes: 0; qvORVU_ERR_ARGUMENT for a null
// request, result, core or result->entries, a null sequence or confidence
// array with a non-zero count, or more than 65535 items; qvORVU_ERR_MEMORY
// when the matrix or the bonus array cannot be allocated. Nothing is
// written to the result on failure; nothing stays allocated.
OrvuCode YatWordDpAlign(const YatWordDpRequest* request, YatWordDpResult* result, YatCore* core);

// Run lengths of the confidence-weighted mode into out[0 .. nRec - 1]: for
// recognised position i, the first reference position j with ref[j] =
// rec[i] starts a run that extends while the following items agree (i and
// j advancing together); every position of the run gets its length, an item
// equal to no reference item 0, and the scan goes on after the run. Each
// length is then multiplied by floor((floor(nRef / 2) + 819) / nRef), kept
// to 16 bits (all 0 when nRef is 0).
void YatWordRunLengths(const uint16_t* ref, uint32_t nRef, const uint16_t* rec, uint32_t nRec, uint16_t* out);

// Traces the filled matrix back from its last cell into result: entries
// in reading order, their count, correct ratio and accuracy.
void YatWordDpTrace(const YatWordDpRequest& request, const YatWordDpMatrix& matrix, YatWordDpResult* result);

}  // namespace Corvane::Evaluation::Scoring
