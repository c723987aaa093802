// The code tables of the text front-end's readers, generated from the C
// library's iconv when a package is written (the front-end itself never
// calls iconv), and the dictionary-kit writers that put them into a
// package. All multi-byte fields are little-endian.
//
// Two-byte index: a code (lead 0x81-0xFE, trail 0x40-0xFE) sits at entry
// (lead - 0x81) * 191 + (trail - 0x40), 126 * 191 = 24066 entries.
//
//  - GBK two-byte table: one u16 code point per entry, 0 where unmapped.
//    From iconv's GBK, kept only for the codes that the front-end's
//    classifier reads as characters: trail 0xA1-0xFE with lead 0xA1-0xA9
//    (symbols, A3xx the full-width ASCII forms) or lead 0xB0-0xF7 (hanzi).
//    A code with a trail byte below 0xA1 is, inside the front-end, a
//    reading code or a mark (A844, U+2015 in GBK, is a reading code; DC87,
//    U+8ECA in GBK, the line-break mark), so it is left out. One code is
//    added: A2E3 -> U+20AC, the euro sign of GB18030, which is also the
//    front-end's internal euro sign.
//  - GBK four-byte table: u32 n, n u32 range starts (ascending, the first
//    0), n u32 offsets. It covers the four-byte sequences 81 30 81 30 -
//    84 31 A4 39, index ((b1 - 0x81) * 10 + (b2 - 0x30)) * 1260 +
//    (b3 - 0x81) * 10 + (b4 - 0x30), 0-39419, from iconv's GB18030 (the
//    C library's GBK has no four-byte forms). A range is a maximal run of
//    indices with one offset (code point - index); indices that iconv does
//    not map form ranges of offset 0, and a last offset-0 range starts at
//    39420 so that every index past the covered ones is unmapped.
//  - Big5 main table: u16 code points, the same indexing, from iconv's
//    CP950 (0 where unmapped). Its exception table is u32 n = 0 with no
//    entries: CP950 maps every code it has into the BMP.
//  - Range table 7: 4 bytes not used (0), the descriptor {u32 type 1
//    (dense), u32 base 0x80, u32 count 0xFF80}, then from offset 16 two
//    bytes (lead, trail, in text order) per code point U+0080-U+FFFF: the
//    inverse of the GBK two-byte table, plus U+00A2, U+00A3 and U+00A5,
//    which GBK holds only in full width, as A1E9, A1EA and A3A4. 00 00
//    where a code point has none.
// Range tables 1-6 are not written: a missing section is an empty table.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "evaluation/core/YatGuid.h"
#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeReaderGbk.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::Tools {

constexpr uint32_t kTfeTwoByteLeadFirst = 0x81;
constexpr uint32_t kTfeTwoByteLeadLast = 0xFE;
constexpr uint32_t kTfeTwoByteTrailFirst = 0x40;
constexpr uint32_t kTfeTwoByteTrailLast = 0xFE;
constexpr uint32_t kTfeTwoByteTrails = kTfeTwoByteTrailLast - kTfeTwoByteTrailFirst + 1;  // 191
// 126 lead bytes x 191 trail bytes, as the readers index them.
using TextFrontEnd::kTfeTwoByteEntries;
static_assert(kTfeTwoByteEntries == (kTfeTwoByteLeadLast - kTfeTwoByteLeadFirst + 1) * kTfeTwoByteTrails);

// The covered four-byte indices: 81 30 81 30 is 0, 84 31 A4 39 is 39419.
constexpr uint32_t kTfeFourByteLastIndex = 39419;

using TextFrontEnd::kTfeRangeTableDataOffset;
constexpr uint32_t kTfeRangeTableDense = 1;
constexpr uint32_t kTfeRangeTable7Base = 0x80;
constexpr uint32_t kTfeRangeTable7Count = 0x10000 - kTfeRangeTable7Base;  // 0xFF80

// Entry of a two-byte code in the two-byte tables.
constexpr uint32_t TfeTwoByteIndex(uint32_t lead, uint32_t trail) {
  return (lead - kTfeTwoByteLeadFirst) * kTfeTwoByteTrails + (trail - kTfeTwoByteTrailFirst);
}

// Whether the classifier reads the internal code (lead, trail) as the
// character it stands for: a symbol (rows A1-A9) or a hanzi (B0-F7), trail
// 0xA1-0xFE.
bool TfeIsCharacterCode(uint32_t lead, uint32_t trail);

// The sections go under the GUIDs that the readers look for:
// kTfeGbkTwoByteGuid and kTfeGbkFourByteGuid (TfeReaderGbk.h),
// kTfeBig5MainGuid and kTfeBig5ExceptionGuid (TfeReaderBig5.h), and the
// last of kTfeRangeTableGuids (TfeCharClass.h) for range table 7.

// Section bytes of each table, as laid out above.
struct TfeCodeTables {
  std::vector<uint8_t> gbkTwoByte;      // 48132 bytes
  std::vector<uint8_t> gbkFourByte;     // 4 + 8 n bytes
  std::vector<uint8_t> big5Main;        // 48132 bytes
  std::vector<uint8_t> big5Exceptions;  // 4 bytes
  std::vector<uint8_t> rangeTable7;     // 16 + 2 * 0xFF80 bytes
};

// Builds every table from iconv (GBK, GB18030, CP950 to UTF-32LE). None when
// the C library lacks one of these conversions, or two GBK codes decode to
// one code point (the inverse in range table 7 would have to choose).
std::optional<TfeCodeTables> GenerateTfeCodeTables();

// The GBK two-byte table, the four-byte table and range table 7, always
// together: without range table 7 the classifier finds no internal code for
// any code point the two-byte table gives, and every hanzi and full-width
// mark of GBK input would be dropped.
DictKit& AddTfeGbkTables(DictKit& kit, const TfeCodeTables& tables);
// The Big5 main table and its exception table. Big5 text, too, needs range
// table 7 for its internal codes: alone these give only ASCII.
DictKit& AddTfeBig5Tables(DictKit& kit, const TfeCodeTables& tables);
// Both of the above (range table 7 once).
DictKit& AddTfeCodeTables(DictKit& kit, const TfeCodeTables& tables);

}  // namespace Corvane::Tools
