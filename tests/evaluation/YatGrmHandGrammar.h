// A small compiled grammar laid out by hand, byte by byte at the documented
// offsets (none of the code under test is used): the text "Go. Now." as two
// sentences of one word each (g ow, n aw), four phone records, two unit
// records and a chain network entry -> four phone nodes -> exit.
//
//   0    header (six u32 words)
//   24   table part (604 bytes): head 364, appended text at 364 (8 bytes),
//        normalised text at 372 (8), sentences at 380 (40), words at 420
//        (48), phones at 468 (112), units at 580 (24)
//   628  network (288 bytes): 6 nodes, 5 arcs
//   916  end
// With `merged`, the word table holds one text word covering both
// front-end words in sentence 0 and sentence 1 has no text word (word area
// 24 bytes, the phone table still at 468), as a rebuild to text words can
// leave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace YatGrmHand {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Offsets from the grammar's first byte.
constexpr size_t kTable = 24;
constexpr size_t kTableSize = 604;
constexpr size_t kText = kTable + 364;
constexpr size_t kNorm = kTable + 372;
constexpr size_t kSent = kTable + 380;
constexpr size_t kWord = kTable + 420;
constexpr size_t kPhone = kTable + 468;
constexpr size_t kUnit = kTable + 580;
constexpr size_t kNet = kTable + kTableSize;  // 628
constexpr size_t kNodes = 6;
constexpr size_t kArcs = 5;
constexpr size_t kNetSize = 36 + 32 * kNodes + 12 * kArcs;  // 288
constexpr size_t kArc0 = kNet + 36 + 32 * kNodes;
constexpr size_t kTotal = kNet + kNetSize;  // 916
// Models used by the phone nodes: 0 .. 3.
constexpr uint32_t kModels = 4;
constexpr uint32_t kPhoneCodes[4] = {17, 33, 29, 6};

inline size_t NodeAt(size_t i) { return kNet + 36 + 32 * i; }
inline size_t ArcAt(size_t j) { return kArc0 + 12 * j; }

inline std::vector<uint8_t> Build(bool merged = false) {
  std::vector<uint8_t> b(kTotal, 0);
  Put32(b, 0, kTotal);
  Put32(b, 4, 0x0132DC49u);
  Put32(b, 8, 24);
  Put32(b, 12, kTableSize);
  Put32(b, 16, kNet);
  Put32(b, 20, kNetSize);

  // Table head: own size, selector 0, mode 1, the six areas.
  Put32(b, kTable + 0, kTableSize);
  Put16(b, kTable + 12, 1);
  const uint32_t areas[6][2] = {{364, 8}, {372, 8}, {380, 40}, {420, merged ? 24u : 48u}, {468, 112}, {580, 24}};
  const size_t heads[6] = {308, 316, 324, 332, 348, 356};
  for (size_t k = 0; k < 6; ++k) {
    Put32(b, kTable + heads[k], areas[k][0]);
    Put32(b, kTable + heads[k] + 4, areas[k][1]);
  }
  const char text[] = "Go. Now.";
  for (size_t i = 0; i < 8; ++i) b[kText + i] = static_cast<uint8_t>(text[i]);
  const char norm[] = "GO NOW";
  for (size_t i = 0; i < 6; ++i) b[kNorm + i] = static_cast<uint8_t>(norm[i]);

  // Sentences: first word, word count, index, norm text, appended text.
  const uint32_t sentences[2][6] = {{0, 1, 0, 0, 2, 0}, {1, merged ? 0u : 1u, 1, 3, 3, 4}};
  for (size_t i = 0; i < 2; ++i) {
    const size_t at = kSent + 20 * i;
    Put16(b, at + 0, sentences[i][0]);
    Put16(b, at + 2, sentences[i][1]);
    Put16(b, at + 4, 0xFFFF);
    Put16(b, at + 6, sentences[i][2]);
    Put16(b, at + 8, sentences[i][3]);
    Put16(b, at + 10, sentences[i][4]);
    Put16(b, at + 16, sentences[i][5]);
    Put16(b, at + 18, 4);
  }

  // Words: first phone, phone count, sentence, position, text offset/len,
  // first unit, unit count.
  const uint32_t words[2][8] = {{0, 2, 0, 0, 0, 2, 0, 1}, {2, 2, 1, 0, 3, 3, 1, 1}};
  const uint32_t mergedWord[8] = {0, 4, 0, 0, 0, 6, 0, 2};
  for (size_t w = 0; w < (merged ? 1u : 2u); ++w) {
    const uint32_t* f = merged ? mergedWord : words[w];
    const size_t at = kWord + 24 * w;
    for (size_t k = 0; k < 6; ++k) Put16(b, at + 2 * k, f[k]);
    Put16(b, at + 16, f[6]);
    Put16(b, at + 18, f[7]);
  }

  // Phones: word index, position in the word, modelled and reference code.
  for (size_t p = 0; p < 4; ++p) {
    const size_t at = kPhone + 28 * p;
    Put16(b, at + 4, merged ? 0 : static_cast<uint32_t>(p / 2));
    Put16(b, at + 6, merged ? static_cast<uint32_t>(p) : static_cast<uint32_t>(p % 2));
    Put32(b, at + 8, kPhoneCodes[p]);
    Put32(b, at + 12, kPhoneCodes[p]);
  }

  // Units: word position, unit position, info, phone offset.
  for (size_t u = 0; u < 2; ++u) {
    const size_t at = kUnit + 12 * u;
    Put16(b, at + 4, static_cast<uint32_t>(u));
    Put16(b, at + 8, 1);
    Put16(b, at + 10, merged ? static_cast<uint32_t>(3 * u) : 0);
  }

  // Network: entry 0 (boundary), phone nodes 1 .. 4, exit 5.
  Put32(b, kNet + 0, kNetSize);
  Put32(b, kNet + 4, 36);
  Put32(b, kNet + 8, kNodes);
  Put32(b, kNet + 12, 36 + 32 * kNodes);
  Put32(b, kNet + 16, kArcs);
  Put16(b, kNet + 20, 0);
  Put16(b, kNet + 22, 5);
  Put16(b, kNet + 24, 50);
  Put16(b, kNet + 26, 0xFFFF);
  for (size_t i = 0; i < kNodes; ++i) {
    const size_t at = NodeAt(i);
    const bool phone = i >= 1 && i <= 4;
    Put32(b, at + 0, static_cast<uint32_t>(i < 5 ? i : 5));
    Put16(b, at + 4, i < 5 ? 1 : 0);
    Put16(b, at + 6, phone ? static_cast<uint32_t>(i - 1) : 0xFFFF);
    Put16(b, at + 8, phone ? kPhoneCodes[i - 1] : 51);
    Put16(b, at + 10, phone ? static_cast<uint32_t>(i - 1) : 0xFFFF);
    Put16(b, at + 12, 0xFFFF);
    Put16(b, at + 14, static_cast<uint32_t>(i));
    Put16(b, at + 16, 0xFFFF);
    Put16(b, at + 18, 0xFFFF);
    Put16(b, at + 20, phone ? static_cast<uint32_t>((i - 1) / 2) : 0xFFFF);
  }
  for (size_t j = 0; j < kArcs; ++j) {
    Put16(b, ArcAt(j), static_cast<uint32_t>(j));
    Put16(b, ArcAt(j) + 2, static_cast<uint32_t>(j + 1));
  }
  return b;
}

}  // namespace YatGrmHand
