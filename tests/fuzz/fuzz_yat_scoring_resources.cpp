// Mutated scoring-resource sections through the engine's readers: the
// threshold heads (every level selected, every code looked up), the score
// model tables (every model summed and mapped over features taken from the
// input) and the candidate sets of kinds 1-3 (every list walked). Input
// byte 0 chooses the section: even, the rest of the input as it is; odd,
// the generator's default section with the rest of the input applied as
// edits (u16 position, byte XOR) and, now and then, cut. Whatever loads
// must be readable inside the section (the sanitizers watch the reads),
// scores stay in 0 .. 100 and thresholds come only from codes 2 .. count+1.
// Each read-sentence and chapter-sentence table also scores a fixed
// reading of two words through the sentence form, and the chapter table
// through the chapter form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "evaluation/YatSession.h"
#include "evaluation/YatSteps.h"
#include "evaluation/scoring/YatReplacer.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatScoreResult.h"
#include "evaluation/scoring/YatThresholds.h"
#include "tools/acoustic/ScoringSectionWriter.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Scoring;

namespace {

// A broken promise of a reader: report its line and stop.
[[noreturn]] void Broken(int line) {
  std::fprintf(stderr, "scoring-resource check failed at line %d\n", line);
  std::abort();
}

const std::vector<uint8_t>& DefaultSection() {
  static const std::vector<uint8_t> section =
      Corvane::Tools::WriteScoringResourceSection(Corvane::Tools::DefaultScoringResources());
  return section;
}

std::vector<uint8_t> Section(const uint8_t* data, size_t size) {
  if ((data[0] & 1u) == 0) return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> section = DefaultSection();
  size_t i = 1;
  for (; i + 3 <= size; i += 3) {
    const size_t at = (data[i] | (size_t{data[i + 1]} << 8)) % section.size();
    section[at] ^= data[i + 2];
  }
  if (i < size && (data[0] & 2u) != 0) section.resize(section.size() - 1 - data[i] % section.size());
  return section;
}

void FuzzThresholds(const std::vector<uint8_t>& s) {
  const uint8_t* base = s.data();
  const uint64_t end = s.size();
  for (uint16_t position = 5; position <= 9; ++position) {
    YatThresholdHead head{};
    if (YatReadThresholdHead(base, static_cast<uint32_t>(s.size()), position, &head) != qvORVU_OK) continue;
    if (position < 6 || position > 8) Broken(__LINE__);
    for (uint32_t k = 0; k < kYatThresholdTables; ++k) {
      const uint64_t from = static_cast<uint64_t>(head.tables[k] - base);
      if (head.tables[k] < base || from + uint64_t{head.count} * kYatThresholdRecordBytes > end) Broken(__LINE__);
    }
    YatThresholdSet set{0, nullptr};
    for (uint32_t level = 0; level <= 7; ++level) {
      YatSelectThresholds(&head, level, &set);
      for (uint16_t code = 0; code <= 60; ++code) {
        int32_t t = 0;
        const bool has = YatThresholdOf(&set, code, &t);
        if (has && (code < kYatThresholdFirstCode || code - kYatThresholdFirstCode >= set.count)) Broken(__LINE__);
      }
    }
  }
}

void FuzzScoreModels(const std::vector<uint8_t>& s, const uint8_t* data, size_t size) {
  YatScoreFeatures features{};
  for (uint32_t w = 0; w < kYatScoreFeatureWords; ++w) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < 4; ++b) v |= uint32_t{data[(4 * w + b) % size]} << (8 * b);
    features.word[w] = static_cast<int32_t>(v);
  }
  for (uint16_t which = 5; which <= 10; ++which) {
    YatScoreModelTable table{};
    if (YatScoreModelLoad(s.data(), static_cast<uint32_t>(s.size()), which, &table) != qvORVU_OK) continue;
    if (which < 6 || which > 9) Broken(__LINE__);
    if (table.table < s.data() || static_cast<uint64_t>(table.table - s.data()) + table.bytes > s.size()) {
      Broken(__LINE__);
    }
    for (uint16_t model = 0; model <= 5; ++model) {
      (void)YatScoreModelSum(&table, &features, model);
      if (YatScoreMap(&table, &features, model, 10779, -5389) > 100) Broken(__LINE__);
      if (YatScoreMap(&table, &features, model, features.word[12], features.word[13]) > 100) Broken(__LINE__);
    }
  }
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A compiled grammar with what scoring reads: one sentence of two words of
// two phones (header: table at 24; table head of 364 bytes with the
// sentence, word and phone areas at 324, 332, 348; 20-, 24- and 28-byte
// records).
const std::vector<uint8_t>& TwoWordGrammar() {
  static const std::vector<uint8_t> grammar = [] {
    constexpr size_t kTable = 24;
    constexpr size_t kSentences = 364;
    constexpr size_t kWords = kSentences + 20;
    constexpr size_t kPhones = kWords + 2 * 24;
    constexpr size_t kSize = kPhones + 4 * 28;
    std::vector<uint8_t> b(kTable + kSize, 0);
    Put32(b, 8, kTable);
    Put32(b, 12, kSize);
    Put32(b, kTable + 324, kSentences);
    Put32(b, kTable + 328, 20);
    Put32(b, kTable + 332, kWords);
    Put32(b, kTable + 336, 2 * 24);
    Put32(b, kTable + 348, kPhones);
    Put32(b, kTable + 352, 4 * 28);
    Put16(b, kTable + kSentences + 2, 2);
    for (uint32_t w = 0; w < 2; ++w) {
      Put16(b, kTable + kWords + 24 * w, 2 * w);
      Put16(b, kTable + kWords + 24 * w + 2, 2);
      Put16(b, kTable + kWords + 24 * w + 6, w);
    }
    for (uint32_t p = 0; p < 4; ++p) {
      Put32(b, kTable + kPhones + 28 * p, 0);
      Put16(b, kTable + kPhones + 28 * p + 4, p / 2);
      Put16(b, kTable + kPhones + 28 * p + 6, p % 2);
      Put32(b, kTable + kPhones + 28 * p + 12, 2 + 7 * p);
    }
    return b;
  }();
  return grammar;
}

void FuzzWholeScoring(const std::vector<uint8_t>& s, const uint8_t* data, size_t size) {
  const std::vector<uint8_t>& grammar = TwoWordGrammar();
  // Silence, word 0 (codes 2, 9), a pause, word 1 (16, 23), silence; the
  // scores and lengths from the input.
  Scoring::YatAlignEntry align[7] = {{0, 0, 0, 0, 0},  {2, 0, 0, 0, 0},  {9, 1, 0, 0, 0}, {50, 0, 0, 0, 0},
                            {16, 2, 0, 0, 0}, {23, 3, 0, 0, 0}, {1, 0, 0, 0, 0}};
  uint16_t frame = 0;
  for (uint32_t i = 0; i < 7; ++i) {
    const uint8_t b = data[(7 + i) % size];
    align[i].start = frame;
    frame = static_cast<uint16_t>(frame + 1 + b % 200);
    align[i].end = frame;
    align[i].score = -static_cast<int32_t>(b) * 997;
  }
  YatWordDpEntry entries[4] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
  // Now and then the second word replaced or left out.
  const uint8_t pick = data[size - 1] % 3;
  if (pick == 1) entries[1] = {1, 1, 1};
  if (pick == 2) entries[1] = {2, 1, 0};
  YatWordDpResult words{pick == 0 ? 8192 : 4096, static_cast<uint16_t>(pick == 0 ? 8192 : 4096), 2, entries};
  YatPhoneClass classes[7] = {};
  const YatScoreScratch scratch{classes, 7};
  const YatScoreUnit unit{align, 7, kYatWholeText, nullptr};
  for (uint16_t which = 6; which <= 9; ++which) {
    YatScoreModelTable table{};
    if (YatScoreModelLoad(s.data(), static_cast<uint32_t>(s.size()), which, &table) != qvORVU_OK) continue;
    OrvuScore score{};
    const OrvuCode code = which < 9 ? YatGetScoreRes(&scratch, &table, &unit, &words, grammar.data(),
                                                     static_cast<uint32_t>(grammar.size()), &score, nullptr)
                                    : YatGetChapterScoreRes(grammar.data(), static_cast<uint32_t>(grammar.size()),
                                                            &unit, words.accuracy, &table, &score, nullptr);
    if (code != qvORVU_OK && code != qvORVU_REJECT) Broken(__LINE__);
    if (score.nOralScore > 100 || score.nCorrectScore > 100 || score.nFluencyScore > 100 || score.nRateScore > 100) {
      Broken(__LINE__);
    }
  }
}

void FuzzCandidates(std::vector<uint8_t>& s) {
  for (uint16_t kind = 0; kind <= 4; ++kind) {
    YatHmmResRecord record{};
    record.section = s.data();
    record.sectionBytes = static_cast<uint32_t>(s.size());
    if (YatGetSubRes(&record, kind) != qvORVU_OK) continue;
    if (kind < 1 || kind > 3) Broken(__LINE__);
    const uint64_t end = s.size();
    const uint64_t list = static_cast<uint64_t>(record.list - s.data());
    const uint64_t common = static_cast<uint64_t>(record.commonTable - s.data());
    if (list + uint64_t{record.listCount} * kYatCandidateSetBytes > end || common + record.commonTableBytes > end) {
      Broken(__LINE__);
    }
    for (uint32_t r = 0; r < record.listCount; ++r) {
      const uint8_t* rec = record.list + kYatCandidateSetBytes * r;
      const uint32_t count = rec[2] | (uint32_t{rec[3]} << 8);
      const uint32_t offset = rec[4] | (uint32_t{rec[5]} << 8);
      // An empty list may name any offset: nothing is read there.
      if (count > Scoring::kYatMaxCandidates) Broken(__LINE__);
      if (count > 0 && uint64_t{offset} + 2u * count > record.commonTableBytes) Broken(__LINE__);
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* c = record.commonTable + offset + 2 * i;
        if ((c[0] | (uint32_t{c[1]} << 8)) > Scoring::kYatMaxCandidateCode) Broken(__LINE__);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> built = Section(data, size);
  if (built.empty()) return 0;
  // An exact-size heap copy: a read one byte past the end is caught.
  std::vector<uint8_t> section(built.begin(), built.end());
  FuzzThresholds(section);
  FuzzScoreModels(section, data, size);
  FuzzCandidates(section);
  FuzzWholeScoring(section, data, size);
  return 0;
}
