/*
 * Aligns the recognised words with the reference words by dynamic programming and derives accuracy
 * and correct ratio from the result. YatWordDpAlign fills a matrix with one row per recognised
 * word and one column per reference word, plus a row and a column for the empty start. Each cell
 * keeps its best score and the step that led there. YatWordDpTrace follows those steps back from
 * the last cell to produce the entries and counts. In the weighted mode, run lengths of matching
 * words also enter the match gain.
 */
#include "evaluation/scoring/YatWordDp.h"

#include <cstdint>

#include "evaluation/scoring/YatMulQ13.h"

namespace Corvane::Evaluation::Scoring {

namespace {

// The match weight of the confidence-weighted mode, 819 = 0.1 in Q13.
constexpr int32_t kMatchWeight = 819;
// Limits reference plus recognised items together. The longest alignment then fits the 16-bit
// entry count, and the products with 8192 in the trace stay within 32 bits.
constexpr uint32_t kMaxItems = 0xFFFF;

enum BackStep : uint32_t { kDiagonal = 0, kFromLeft = 1, kFromAbove = 2 };

bool IsWeighted(const YatWordDpRequest& request) { return request.mode == kYatDpConfidenceWeighted; }

uint16_t InsertionKind(const YatWordDpRequest& request, uint32_t i) {
  return IsWeighted(request) && request.conf[i] > kYatDpConfidentAbove ? kYatDpConfidentInsertion
                                                                        : kYatDpInsertion;
}

}  // namespace

void YatWordRunLengths(const uint16_t* ref, uint32_t nRef, const uint16_t* rec, uint32_t nRec, uint16_t* out) {
  uint32_t i = 0;
  while (i < nRec) {
    uint32_t j = 0;
    while (j < nRef && ref[j] != rec[i]) ++j;
    // Only the first place of the item in the reference is tried as the start of a run, even if a
    // later place would give a longer one.
    if (j == nRef) {
      out[i] = 0;
      ++i;
      continue;
    }
    uint32_t run = 1;
    while (i + run < nRec && j + run < nRef && rec[i + run] == ref[j + run]) ++run;
    // Every item of the run gets the full run length, not its position in the run.
    for (uint32_t k = 0; k < run; ++k) out[i + k] = static_cast<uint16_t>(run);
    // The item after the run (the mismatching one, when the run broke on
    // a mismatch) is searched from the reference start again.
    i += run;
  }
  // Without a reference no run was found and every length is 0.
  const uint32_t factor = nRef == 0 ? 0 : (nRef / 2 + 819) / nRef;
  for (uint32_t k = 0; k < nRec; ++k) out[k] = static_cast<uint16_t>(uint32_t{out[k]} * factor);
}

void YatWordDpTrace(const YatWordDpRequest& request, const YatWordDpMatrix& matrix, YatWordDpResult* result) {
  uint32_t i = request.recCount;
  uint32_t j = request.refCount;
  uint32_t n = 0;
  uint32_t matches = 0;
  uint32_t substitutions = 0;
  uint32_t deletions = 0;
  uint32_t insertions = 0;
  YatWordDpEntry* entries = result->entries;
  // Each turn lowers i, j or both, so at most recCount + refCount entries are written, the room
  // the caller must provide.
  while (i > 0 || j > 0) {
    const YatWordDpCell& cell = matrix.cells[uint64_t{i} * matrix.columns + j];
    YatWordDpEntry entry{};
    if (j == 0) {
      // The first column stores every insertion as the plain kind, so the confident kind is worked
      // out again here. Inner cells already hold the right one.
      entry.kind = InsertionKind(request, i - 1);
      entry.word = request.rec[i - 1];
      --i;
    } else if (i == 0) {
      entry.kind = cell.kind;
      entry.word = cell.item;
      --j;
    } else if (cell.backStep == kDiagonal) {
      if (cell.kind == kYatDpSubstitution) {
        entry = {kYatDpSubstitution, cell.item, cell.refItem};
      } else {
        entry = {kYatDpMatch, cell.refItem, 0};
      }
      --i;
      --j;
    } else if (cell.backStep == kFromLeft) {
      entry = {kYatDpDeletion, cell.refItem, 0};
      --j;
    } else {
      entry = {cell.kind, cell.item, 0};
      --i;
    }
    switch (entry.kind) {
      case kYatDpMatch:
        ++matches;
        break;
      case kYatDpSubstitution:
        ++substitutions;
        break;
      case kYatDpDeletion:
        ++deletions;
        break;
      // Plain and confident insertions both land here and lower the accuracy alike.
      default:
        ++insertions;
        break;
    }
    entries[n++] = entry;
  }
  // The trace runs from the end to the start, so the entries are reversed in place into reading
  // order. With five entries, 0 and 4 and then 1 and 3 change places.
  for (uint32_t a = 0, b = n; a + 1 < b; ++a, --b) {
    const YatWordDpEntry t = entries[a];
    entries[a] = entries[b - 1];
    entries[b - 1] = t;
  }
  // Matches, substitutions and deletions each use up one reference word, so their sum is the
  // reference count. With 10 reference words, 8 matches and 1 insertion, the ratio is 6553 and the
  // accuracy 5734.
  const int32_t reference = static_cast<int32_t>(matches + substitutions + deletions);
  if (reference == 0) {
    result->correctRatio = 0;
    result->accuracy = 0;
  } else {
    // Q13: at most 65535 x 8192 in magnitude, inside i32.
    result->correctRatio = static_cast<uint16_t>(static_cast<int32_t>(matches) * 8192 / reference);
    result->accuracy = (static_cast<int32_t>(matches) - static_cast<int32_t>(insertions)) * 8192 / reference;
  }
  result->count = static_cast<uint16_t>(n);
}

OrvuCode YatWordDpAlign(const YatWordDpRequest* request, YatWordDpResult* result, YatCore* core) {
  if (request == nullptr || result == nullptr || core == nullptr || result->entries == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  const YatWordDpRequest& q = *request;
  const uint32_t nRef = q.refCount;
  const uint32_t nRec = q.recCount;
  if (uint64_t{nRef} + nRec > kMaxItems || (nRef > 0 && q.ref == nullptr) ||
      (nRec > 0 && (q.rec == nullptr || q.conf == nullptr))) {
    return qvORVU_ERR_ARGUMENT;
  }
  const bool weighted = IsWeighted(q);
  uint16_t* bonus = nullptr;
  // The run lengths are needed only by the weighted gain; otherwise bonus stays null and is not
  // read.
  if (weighted && nRec > 0) {
    bonus = static_cast<uint16_t*>(YatHeapAlloc(core, nRec * 2u));
    if (bonus == nullptr) return qvORVU_ERR_MEMORY;
    YatWordRunLengths(q.ref, nRef, q.rec, nRec, bonus);
  }
  const uint32_t columns = nRef + 1;
  const uint64_t cellBytes = uint64_t{nRec + 1} * columns * sizeof(YatWordDpCell);
  YatWordDpCell* cells = nullptr;
  // The heap takes a 32-bit size, so a larger matrix is reported as out of memory and not cut
  // short.
  if (cellBytes <= 0xFFFFFFFFu) {
    cells = static_cast<YatWordDpCell*>(YatHeapAlloc(core, static_cast<uint32_t>(cellBytes)));
  }
  if (cells == nullptr) {
    YatHeapFree(core, bonus);
    return qvORVU_ERR_MEMORY;
  }
  // Clearing gives the corner cell the score 0 from which the first row and the first column are
  // both built up.
  for (uint64_t k = 0; k < uint64_t{nRec + 1} * columns; ++k) cells[k] = YatWordDpCell{};
  result->accuracy = 0;
  result->correctRatio = 0;

  // Gap and substitution steps keep a score within 65535 x 9830 of 0, but
  // a match gains up to 2^28 for a confidence near the i32 limit, so the
  // steps are taken in 64 bits and each cell is held to the i32 range.
  for (uint32_t j = 1; j <= nRef; ++j) {
    YatWordDpCell& cell = cells[j];
    // In the first row nothing has been recognised yet, so reaching column j means j missed words,
    // each costing one gap.
    cell.kind = kYatDpDeletion;
    cell.backStep = kFromLeft;
    cell.item = q.ref[j - 1];
    cell.refItem = q.ref[j - 1];
    cell.score = cells[j - 1].score - kYatDpGapCost;
  }
  for (uint32_t i = 0; i < nRec; ++i) {
    YatWordDpCell* above = cells + uint64_t{i} * columns;
    YatWordDpCell* row = above + columns;
    // p / nRec grows with the position in the utterance: for 10 recognised words it is 81 at the
    // first and 819 at the last.
    const uint32_t p = static_cast<uint32_t>(kMatchWeight) * (i + 1);
    row[0].kind = kYatDpInsertion;
    row[0].backStep = kFromAbove;
    row[0].item = q.rec[i];
    row[0].score = above[0].score - kYatDpGapCost;
    for (uint32_t j = 1; j <= nRef; ++j) {
      YatWordDpCell& cell = row[j];
      const uint16_t refItem = q.ref[j - 1];
      cell.refItem = refItem;
      const int64_t left = int64_t{row[j - 1].score} - kYatDpGapCost;
      const int64_t up = int64_t{above[j].score} - kYatDpGapCost;
      int64_t gain = kYatDpSubstitutionGain;
      if (q.rec[i] == refItem) {
        if (weighted) {
          // The weight falls with the position and with the run length. At the fifth of 10 words
          // with a run value of 328 it is 8192 - 409 - 328 = 7455.
          const int32_t w = 8192 - static_cast<int32_t>(p / nRec) - int32_t{bonus[i]};
          gain = int64_t{YatMulQ13(YatMulQ13(q.conf[i], w), kMatchWeight)} + 8192;
        } else {
          // A match earns 8192 plus a tenth of its confidence, so a confidence of 8192 gives 9011.
          gain = int64_t{YatMulQ13(q.conf[i], kMatchWeight)} + 8192;
        }
      }
      const int64_t diag = int64_t{above[j - 1].score} + gain;
      int64_t best = 0;
      // The diagonal must beat both gaps strictly, and a tie between the gaps goes to the
      // deletion. Changing these comparisons changes which of several equally good alignments is
      // reported.
      if (diag > up && diag > left) {
        best = diag;
        cell.backStep = kDiagonal;
        if (q.rec[i] == refItem) {
          cell.kind = kYatDpMatch;
        } else {
          cell.kind = kYatDpSubstitution;
          cell.item = q.rec[i];
        }
      } else if (up > left) {
        best = up;
        cell.backStep = kFromAbove;
        cell.kind = InsertionKind(q, i);
        cell.item = q.rec[i];
      } else {
        best = left;
        cell.backStep = kFromLeft;
        cell.kind = kYatDpDeletion;
        cell.item = refItem;
      }
      cell.score = static_cast<int32_t>(best < INT32_MIN ? INT32_MIN : (best > INT32_MAX ? INT32_MAX : best));
    }
  }
  // The trace reads the matrix, so it must run before the cells are freed.
  YatWordDpTrace(q, YatWordDpMatrix{cells, columns}, result);
  YatHeapFree(core, cells);
  YatHeapFree(core, bonus);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation::Scoring
