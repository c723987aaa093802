/*
 * Finds linear score models in a resource section and evaluates them on a feature record.
 * YatScoreModelLoad follows the offsets to one table and checks the term ranges of its models;
 * YatScoreModelSum walks a model's terms, and YatScoreMap scales that sum to a score. The loaded
 * table points into the section, which must stay in memory while the table is used.
 */
#include "evaluation/scoring/YatScoreModels.h"

#include "engines/runtime/ByteReader.h"
#include "evaluation/scoring/YatMulQ13.h"

namespace Corvane::Evaluation::Scoring {

namespace {

using Corvane::Engines::ByteReader;

int32_t Saturate32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  // The lower limit is -INT32_MAX, as in YatMulQ13, so the result can be negated without overflow.
  if (v < -static_cast<int64_t>(INT32_MAX)) return -INT32_MAX;
  return static_cast<int32_t>(v);
}

// The term count and the offset of model `model` (1 .. 4); false when the
// head does not fit.
bool ModelTerms(const YatScoreModelTable& t, uint16_t model, uint16_t* count, uint16_t* offset) {
  ByteReader r(t.table, t.bytes);
  // Model numbers start at 1, so model 3 has its pair at byte 8. Passing 0 would wrap the
  // subtraction.
  if (!r.Seek(static_cast<uint64_t>(model - 1u) * 4u)) return false;
  *count = r.U16();
  *offset = r.U16();
  return r.Ok();
}

}  // namespace

OrvuCode YatScoreModelLoad(const uint8_t* section, uint32_t sectionBytes, uint16_t which, YatScoreModelTable* out) {
  if (section == nullptr || out == nullptr || which < kYatScoreTableFollow || which > kYatScoreTableChapter) {
    return qvORVU_ERR_ARGUMENT;
  }
  ByteReader r(section, sectionBytes);
  if (!r.Seek(kYatScoreBlockWord)) return qvORVU_ERR_RESOURCE;
  const uint64_t block = r.U32();
  if (!r.Ok() || !r.Seek(block + 2u * which)) return qvORVU_ERR_RESOURCE;
  const uint64_t tableAt = block + r.U16();
  if (!r.Ok() || tableAt + kYatScoreTableHeadBytes > sectionBytes) return qvORVU_ERR_RESOURCE;
  YatScoreModelTable t;
  t.table = section + tableAt;
  t.bytes = static_cast<uint32_t>(sectionBytes - tableAt);
  for (uint16_t m = 1; m <= kYatScoreModelCount; ++m) {
    uint16_t count = 0;
    uint16_t offset = 0;
    if (!ModelTerms(t, m, &count, &offset)) return qvORVU_ERR_RESOURCE;
    // A term offset of 16 with 3 terms needs a table of at least 40 bytes.
    if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * kYatScoreTermBytes > t.bytes) {
      return qvORVU_ERR_RESOURCE;
    }
  }
  *out = t;
  return qvORVU_OK;
}

int32_t YatScoreKindWord(uint16_t kind) {
  switch (kind) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    case 4: return 5;
    case 5: return 3;
    case kYatScoreKindBias: return -1;
    default: break;
  }
  if (kind >= 6 && kind <= 11) return kind;
  return -2;
}

int32_t YatScoreModelSum(const YatScoreModelTable* table, const YatScoreFeatures* features, uint16_t model) {
  if (table == nullptr || table->table == nullptr || features == nullptr || model < 1 ||
      model > kYatScoreModelCount) {
    return 0;
  }
  uint16_t count = 0;
  uint16_t offset = 0;
  if (!ModelTerms(*table, model, &count, &offset)) return 0;
  ByteReader r(table->table, table->bytes);
  if (!r.Seek(offset)) return 0;
  int64_t s = 0;
  for (uint32_t k = 0; k < count; ++k) {
    // The whole 8-byte term is read even when its kind is ignored, which keeps the reader lined up
    // with the next term.
    const uint16_t kind = r.U16();
    r.U16();
    const int32_t weight = r.I32();
    if (!r.Ok()) return 0;
    const int32_t w = YatScoreKindWord(kind);
    if (w == -1) {
      s += weight;
    } else if (w >= 0) {
      // At most 65535 products of 31-bit magnitude are added, so the 64-bit sum cannot overflow.
      s += YatMulQ13(features->word[w], weight);
    }
  }
  return Saturate32(s);
}

uint16_t YatScoreMap(const YatScoreModelTable* table, const YatScoreFeatures* features, uint16_t model, int32_t a,
                     int32_t b) {
  if (table == nullptr || table->table == nullptr || features == nullptr || model < 1 ||
      model > kYatScoreModelCount) {
    return 0;
  }
  const int32_t s = YatScoreModelSum(table, features, model);
  // With s = 32768, a = 8192 and b = 0, r is 655360 and the score 80. The 4096 added below is half
  // of 8192, so the shift rounds to the nearest point.
  int64_t r = 20 * (static_cast<int64_t>(YatMulQ13(s, a)) + b);
  if (r < 0) r = 0;
  const int64_t score = (r + 4096) >> 13;
  return static_cast<uint16_t>(score > 100 ? 100 : score);
}

}  // namespace Corvane::Evaluation::Scoring
