// Compiled grammars handed back by the host, checked before any use. The
// first input byte picks the form of the rest:
//   even: edits of a good grammar laid out by hand (bit 1 picks the one
//         whose word table is shorter than its room): triples of u16 offset
//         (little-endian, taken modulo the grammar's size) and a byte that
//         is XORed in; a final lone byte, when present, cuts that many bytes
//         off the end;
//   odd:  the rest is the grammar itself.
// The validator must refuse or accept without reading past the bytes (an
// exact-size copy, under ASan); an accepted grammar must keep every promise
// of the validator, re-read here record by record with direct reads.
// Seeds: the hand grammar (both forms) and, raw, a grammar that the layer
// compiled from a paper sentence with the compile kit's triphone table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../evaluation/YatGrmHandGrammar.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "evaluation/network/YatNetwork.h"

using namespace Corvane::Evaluation;

namespace {

// The models of the compile kit's triphone table (the hand grammar uses 0 .. 3).
constexpr YatGrmLimits kLimits{102};

void Require(bool ok) {
  if (!ok) std::abort();
}

uint64_t U16(const std::vector<uint8_t>& b, uint64_t at) {
  Require(at + 2 <= b.size());
  return b[at] | (b[at + 1] << 8);
}
uint64_t U32(const std::vector<uint8_t>& b, uint64_t at) {
  Require(at + 4 <= b.size());
  return YatGrmHand::Get32(b, static_cast<size_t>(at));
}

void CheckAccepted(const std::vector<uint8_t>& b, uint32_t length, const YatGrmView& v) {
  const uint64_t total = U32(b, 0), tableSize = U32(b, 12), netSize = U32(b, 20);
  Require(total <= length && U32(b, 4) == 0x0132DC49u && U32(b, 8) == 24);
  Require(total == 24 + tableSize + netSize && U32(b, 16) == 24 + tableSize && tableSize % 4 == 0);
  Require(v.totalSize == total && v.tableSize == tableSize && v.networkSize == netSize);
  const uint64_t t = 24;
  Require(U32(b, t) == tableSize && U32(b, t + 308) == 364);
  const uint64_t heads[6] = {308, 316, 324, 332, 348, 356};
  const uint64_t record[6] = {4, 4, 20, 24, 28, 12};
  uint64_t offset[6], size[6], end = 364;
  for (int k = 0; k < 6; ++k) {
    offset[k] = U32(b, t + heads[k]);
    size[k] = U32(b, t + heads[k] + 4);
    Require(offset[k] % 4 == 0 && offset[k] >= end && size[k] % record[k] == 0);
    end = offset[k] + size[k];
    Require(end <= tableSize);
  }
  const uint64_t sentences = size[2] / 20, words = size[3] / 24, phones = size[4] / 28, units = size[5] / 12;
  Require(sentences >= 1 && sentences == v.sentenceCount && words == v.wordCount);
  Require(phones == v.phoneCount && units == v.unitCount);
  uint64_t next = 0;
  for (uint64_t s = 0; s < sentences; ++s) {
    const uint64_t at = t + offset[2] + 20 * s;
    Require(U16(b, at) == next && U16(b, at + 6) == s);
    next += U16(b, at + 2);
    Require(U16(b, at + 8) + U16(b, at + 10) <= size[1] && U16(b, at + 16) + U16(b, at + 18) <= size[0]);
  }
  Require(next == words);
  for (uint64_t w = 0; w < words; ++w) {
    const uint64_t at = t + offset[3] + 24 * w;
    Require(U16(b, at) + U16(b, at + 2) <= phones && U16(b, at + 16) + U16(b, at + 18) <= units);
    Require(U16(b, at + 8) + U16(b, at + 10) <= size[1]);
    const uint64_t s = U16(b, at + 4);
    Require(s < sentences);
    const uint64_t first = U16(b, t + offset[2] + 20 * s), count = U16(b, t + offset[2] + 20 * s + 2);
    Require(w >= first && w < first + count && U16(b, at + 6) == w - first);
  }
  for (uint64_t p = 0; p < phones; ++p) {
    const uint64_t at = t + offset[4] + 28 * p;
    Require(U16(b, at + 4) < words && U32(b, at + 8) <= 52 && U32(b, at + 12) <= 52);
  }
  const uint64_t n = 24 + tableSize;
  YatNetHeader h;
  Require(YatNetValidate(b.data() + n, static_cast<uint32_t>(netSize), YatNetLimits{kLimits.modelCount,
                                                                                      static_cast<uint32_t>(phones)},
                         &h) == qvORVU_OK);
  Require(h.nodeCount == v.nodeCount && h.arcCount == v.arcCount);
  for (uint32_t i = 0; i < h.nodeCount; ++i) Require(U16(b, n + 36 + 32 * i + 8) <= 52);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes;
  if (size > 0 && (data[0] & 1u) != 0) {
    bytes.assign(data + 1, data + size);
  } else {
    bytes = YatGrmHand::Build(size > 0 && (data[0] & 2u) != 0);
    size_t i = 1;
    for (; i + 3 <= size; i += 3) {
      const size_t at = (data[i] | (data[i + 1] << 8)) % bytes.size();
      bytes[at] ^= data[i + 2];
    }
    if (i < size) bytes.resize(bytes.size() - data[i] % (bytes.size() + 1));
  }
  // An exact-size copy, so that a read past the bytes is caught.
  std::vector<uint8_t> exact(bytes);
  const uint32_t length = static_cast<uint32_t>(exact.size());
  YatGrmView v;
  if (YatGrmValidate(exact.empty() ? nullptr : exact.data(), length, kLimits, &v) == qvORVU_OK) {
    CheckAccepted(exact, length, v);
    // The grammar alone, without the bytes behind it, is accepted too.
    std::vector<uint8_t> alone(exact.begin(), exact.begin() + v.totalSize);
    YatGrmView again;
    Require(YatGrmValidate(alone.data(), v.totalSize, kLimits, &again) == qvORVU_OK);
    Require(again.totalSize == v.totalSize && again.nodeCount == v.nodeCount);
  }
  return 0;
}
