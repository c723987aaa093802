// The complete check of a compiled grammar that comes back from the host,
// before anything reads it.
//
// A compiled grammar is one block of little-endian bytes:
//   header (six u32 words)
//     0  total size: 24 + table part size + network size
//     4  grammar mark 0x0132DC49
//     8  table part offset: 24
//    12  table part size (a multiple of 4, at least the 364-byte head)
//    16  network offset: 24 + table part size
//    20  network size
//   at 24 the table part: its head (364 bytes; u32 0 its own size, the
//   offset/size pairs of the six areas at 308 .. 363) and the six areas
//   (appended text, normalised text, 20-byte sentences, 24-byte words,
//   28-byte phones, 12-byte units), in this order, each at a multiple of 4;
//   at the network offset the search network of
//   evaluation/network/YatNetwork.h.
// Every value is read through bounded reads; sizes and offsets are summed
// in 64 bits.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

// Highest phone code a phone record or a network node may carry (0 silence,
// 1 short break, 50 pause, 51 boundary, 52 special).
constexpr uint32_t kYatGrmMaxPhoneCode = 52;

// What a validated grammar may refer to: models of the loaded set. A node's
// model is -1 or below modelCount; the network's background model 0xFFFF or
// below it.
struct YatGrmLimits {
  uint32_t modelCount = 0;
};

// Where the parts of a validated grammar lie (offsets from the grammar's
// first byte) and how many records each table holds.
struct YatGrmView {
  uint32_t totalSize = 0;
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  uint32_t networkOffset = 0;
  uint32_t networkSize = 0;
  uint32_t sentenceCount = 0;
  uint32_t wordCount = 0;
  uint32_t phoneCount = 0;
  uint32_t unitCount = 0;
  uint32_t nodeCount = 0;
  uint32_t arcCount = 0;
};

// Checks the `length` bytes at `grammar`. qvORVU_OK and the view in `out`
// (when not null) when all of these hold, else qvORVU_ERR_ARGUMENT with
// `out` untouched:
// - header: the six words fit; total size <= length and equal to
//   24 + table size + network size; the mark; table offset 24; table size
//   a multiple of 4, at least 364, equal to the table part's own first word;
//   network offset 24 + table size;
// - table areas: appended text at 364; every area at a multiple of 4, not
//   before the end of the area ahead of it, ending inside the table part;
//   the text sizes multiples of 4 and the record areas whole records;
// - counts: at least one sentence; every count at most 65535 (the tables
//   index with u16);
// - sentences: sentence s has index s, its words follow those of sentence
//   s - 1 (sentence 0 from word 0) and the last ends at the word count; its
//   normalised text lies in the normalised-text area and its appended text
//   in the appended-text area;
// - words: word w lies in the word range of its sentence (whose index is
//   below the sentence count) at position w - first word; its phones lie in
//   the phone table, its units in the unit table and its text in the
//   normalised-text area;
// - phones: the word index is below the word count; modelled and reference
//   codes are at most 52;
// - network: YatNetValidate over the network size, with the phone count as
//   the unit limit and limits.modelCount (header fields, sizes
//   36 + 32 x nodes + 12 x arcs <= network size, entry/exit/arc targets
//   below the node count, consecutive arcs, arc sources, units, models);
//   every node's phone code at most 52.
OrvuCode YatGrmValidate(const uint8_t* grammar, uint32_t length, const YatGrmLimits& limits, YatGrmView* out);

}  // namespace Corvane::Evaluation
