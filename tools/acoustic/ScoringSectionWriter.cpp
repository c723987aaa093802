/*
 * Builds the default scoring tables and turns a set of scoring resources into the bytes of a
 * package section. The section is a header followed by the candidate table, the score block and
 * the threshold block, and header bytes 12, 16 and 20 hold the section offsets of the score,
 * threshold and candidate parts. Inside the two blocks offsets are 16-bit and relative to the
 * block, table or head that holds them, so each block can be built alone and appended anywhere.
 * UseScoringResources puts the finished section into a model description.
 */
#include "tools/acoustic/ScoringSectionWriter.h"

namespace Corvane::Tools {

namespace {

constexpr int32_t kQ13 = 8192;

// Writes the low byte first whatever the host order, over bytes that must already exist: callers
// resize the buffer before they patch it.
void PutU16At(std::vector<uint8_t>& out, uint64_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32At(std::vector<uint8_t>& out, uint64_t at, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

void PadTo4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Q13 of a value given in thousandths (exact for the weights used here up
// to rounding to the nearest Q13 step).
int32_t Q13(int32_t thousandths) {
  // Widened to 64 bits before the multiplication; halves round away from zero for both signs.
  // Q13(-50) gives 409600, then 410100 / 1000 = 410, so -410.
  const int64_t scaled = int64_t{thousandths} * kQ13;
  return static_cast<int32_t>(scaled >= 0 ? (scaled + 500) / 1000 : -((-scaled + 500) / 1000));
}

// Feature kinds of the sentence words 6-11 and of the chapter words.
constexpr uint16_t kKindWord6 = 6;
constexpr uint16_t kKindWord7 = 7;
constexpr uint16_t kKindWord8 = 8;
constexpr uint16_t kKindWord9 = 9;
constexpr uint16_t kKindWord10 = 10;
constexpr uint16_t kKindWord11 = 11;
constexpr uint16_t kKindChapterSpeechShare = 1;  // word 1
constexpr uint16_t kKindChapterMeanScore = 2;    // word 4
constexpr uint16_t kKindChapterGoodShare = 3;    // word 2
constexpr uint16_t kKindChapterPauseScore = 4;   // word 5
constexpr uint16_t kKindChapterAccuracy = 5;     // word 3

ScoreModelTable SentenceModels() {
  ScoreModelTable t;
  // Word 6 is in Q13 frames: a weight of -0.05 per frame.
  t.models[0] = {{kScoreBiasKind, Q13(4700)}, {kKindWord10, Q13(500)}, {kKindWord9, Q13(400)},
                 {kKindWord11, Q13(100)},     {kKindWord7, Q13(-200)}, {kKindWord8, Q13(-100)},
                 {kKindWord6, Q13(-50)}};
  t.models[1] = {{kScoreBiasKind, Q13(5000)}, {kKindWord10, Q13(1000)}, {kKindWord9, Q13(500)},
                 {kKindWord7, Q13(-250)}};
  t.models[2] = {{kScoreBiasKind, Q13(6500)}, {kKindWord6, Q13(-250)}};
  t.models[3] = {{kScoreBiasKind, Q13(4500)}, {kKindWord7, Q13(-500)}, {kKindWord8, Q13(-500)},
                 {kKindWord11, Q13(500)}};
  return t;
}

// Only model 0 gets terms, and it has no bias; models 1-3 stay empty and are written with a term
// count of 0.
ScoreModelTable ChapterOverallModels() {
  ScoreModelTable t;
  t.models[0] = {{kKindChapterGoodShare, Q13(2000)}, {kKindChapterAccuracy, Q13(1500)},
                 {kKindChapterSpeechShare, Q13(1000)}, {kKindChapterMeanScore, Q13(250)},
                 {kKindChapterPauseScore, Q13(50)}};
  return t;
}

ThresholdHead UniformThresholds() {
  ThresholdHead head;
  const std::array<int32_t, 3> nats = {4 * kQ13, 3 * kQ13, 2 * kQ13};
  // Both end codes are included, hence the + 1; record i belongs to code kThresholdFirstCode + i.
  const uint32_t records = kScoringLastSpeechCode - kThresholdFirstCode + 1u;
  for (uint32_t k = 0; k < 3; ++k) head.tables[k].assign(records, nats[k]);
  return head;
}

// The code itself comes first, then its confusable codes, then codes of the same class by growing
// distance, the lower one before the higher, until kScoringMaxCandidates is reached. Code 3 starts
// 3, 16, 4, 2, 5, as far as that limit allows. A code outside the speech range gets only itself.
std::vector<uint16_t> CandidateList(uint16_t code) {
  std::vector<uint16_t> list = {code};
  if (code < kScoringFirstSpeechCode || code > kScoringLastSpeechCode) return list;
  auto add = [&list](uint16_t c) {
    if (list.size() >= kScoringMaxCandidates) return;
    // The distance walk meets the confusable codes again, so repeats are dropped here and the
    // earlier place is kept.
    for (uint16_t have : list) {
      if (have == c) return;
    }
    list.push_back(c);
  };
  for (uint16_t c : ScoringConfusables(code)) {
    if (c != 0) add(c);
  }
  const uint8_t cls = ScoringPhoneClass(code);
  for (uint16_t distance = 1; distance <= kScoringLastSpeechCode; ++distance) {
    // Tested by adding to the lower bound, because code - distance could fall below zero and wrap
    // to a large code in the cast.
    if (code >= kScoringFirstSpeechCode + distance) {
      const uint16_t below = static_cast<uint16_t>(code - distance);
      if (ScoringPhoneClass(below) == cls) add(below);
    }
    const uint16_t above = static_cast<uint16_t>(code + distance);
    if (above <= kScoringLastSpeechCode && ScoringPhoneClass(above) == cls) add(above);
  }
  return list;
}

// Each table begins with four pairs of term count and term offset, the offset counted from the
// table's start. A term has its kind at byte 0 and its weight at byte 4, with the bytes between
// left zero by the resize. Offsets are cast to 16 bits, so the block has to stay below 64 KiB.
std::vector<uint8_t> ScoreBlock(const std::array<ScoreModelTable, 4>& tables) {
  std::vector<uint8_t> out(kScoreBlockHeadBytes, 0);
  for (uint32_t p = 0; p < 4; ++p) {
    const uint32_t start = static_cast<uint32_t>(out.size());
    PutU16At(out, 12 + 2 * p, static_cast<uint16_t>(start));
    out.resize(start + kScoreTableHeadBytes, 0);
    for (uint32_t m = 0; m < 4; ++m) {
      const std::vector<ScoreTerm>& terms = tables[p].models[m];
      const uint32_t at = static_cast<uint32_t>(out.size());
      PutU16At(out, start + 4 * m, static_cast<uint16_t>(terms.size()));
      PutU16At(out, start + 4 * m + 2, static_cast<uint16_t>(at - start));
      out.resize(at + kScoreTermBytes * terms.size(), 0);
      for (size_t i = 0; i < terms.size(); ++i) {
        PutU16At(out, at + kScoreTermBytes * i, terms[i].kind);
        PutU32At(out, at + kScoreTermBytes * i + 4, static_cast<uint32_t>(terms[i].weight));
      }
    }
    PadTo4(out);
  }
  return out;
}

std::vector<uint8_t> ThresholdBlock(const std::array<ThresholdHead, 3>& heads) {
  std::vector<uint8_t> out(kThresholdBlockHeadBytes, 0);
  for (uint32_t p = 0; p < 3; ++p) {
    const uint32_t head = static_cast<uint32_t>(out.size());
    PutU16At(out, 12 + 2 * p, static_cast<uint16_t>(head));
    out.resize(head + kThresholdHeadBytes, 0);
    // One record count serves all three tables of the head, so they must have equal lengths.
    PutU16At(out, head, static_cast<uint16_t>(heads[p].tables[0].size()));
    for (uint32_t k = 0; k < 3; ++k) {
      const std::vector<int32_t>& table = heads[p].tables[k];
      const uint32_t at = static_cast<uint32_t>(out.size());
      PutU16At(out, head + 2 + 2 * k, static_cast<uint16_t>(at - head));
      out.resize(at + kThresholdRecordBytes * table.size(), 0);
      for (size_t i = 0; i < table.size(); ++i) {
        // The value fills bytes 4-7 of its record; the bytes before it stay zero.
        PutU32At(out, at + kThresholdRecordBytes * i + 4, static_cast<uint32_t>(table[i]));
      }
    }
  }
  return out;
}

}  // namespace

uint8_t ScoringPhoneClass(uint16_t code) {
  switch (code) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 16: case 17:
    case 18: case 22: case 23: case 24: case 31: case 32: case 33: case 42: case 43: case 44:
      return 1;
    default:
      return 0;
  }
}

// Zero marks an unused slot. The relation is symmetric but not transitive: 37 and 39 both name 36,
// yet not each other. An edit to one case needs the matching edit in its partner's case.
std::array<uint16_t, 2> ScoringConfusables(uint16_t code) {
  switch (code) {
    case 3: return {16, 4};
    case 4: return {3, 0};
    case 13: return {48, 0};
    case 16: return {3, 18};
    case 18: return {16, 22};
    case 22: return {18, 0};
    case 27: return {29, 0};
    case 29: return {27, 30};
    case 30: return {29, 0};
    case 36: return {37, 39};
    case 37: return {36, 0};
    case 39: return {36, 0};
    case 45: return {46, 0};
    case 46: return {45, 0};
    case 47: return {49, 0};
    case 48: return {13, 0};
    case 49: return {47, 0};
    default: return {0, 0};
  }
}

ScoringCandidates DefaultScoringCandidates() {
  ScoringCandidates out;
  for (auto& kind : out.kinds) {
    kind.clear();
    // Codes are pushed from 0 without gaps, so a list's index is its code.
    for (uint16_t code = 0; code <= kScoringPauseCode; ++code) kind.push_back(CandidateList(code));
  }
  return out;
}

ScoringResources DefaultScoringResources() {
  ScoringResources r;
  const ScoreModelTable sentence = SentenceModels();
  // The order is the one in which ScoreBlock writes the table offsets; the chapter overall table
  // is the fourth.
  r.scoreTables = {sentence, sentence, sentence, ChapterOverallModels()};
  const ThresholdHead thresholds = UniformThresholds();
  r.thresholdHeads = {thresholds, thresholds, thresholds};
  r.candidates = DefaultScoringCandidates();
  return r;
}

std::vector<uint8_t> WriteScoringResourceSection(const ScoringResources& resources) {
  // The candidate table as the package writer lays it out at 24 (its header
  // words cleared and set again below).
  AcousticModelDescription withCandidates;
  withCandidates.candidates = resources.candidates;
  std::vector<uint8_t> out = WriteScoringSection(withCandidates);
  for (uint32_t i = 0; i < kScoringHeaderBytes; ++i) out[i] = 0;
  PutU32At(out, 20, kScoringHeaderBytes);
  PadTo4(out);

  const std::vector<uint8_t> score = ScoreBlock(resources.scoreTables);
  // The offset is taken after the padding and before the insert, when the size is exactly where
  // the block will begin.
  PutU32At(out, 12, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), score.begin(), score.end());
  PadTo4(out);

  const std::vector<uint8_t> thresholds = ThresholdBlock(resources.thresholdHeads);
  PutU32At(out, 16, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), thresholds.begin(), thresholds.end());
  return out;
}

void UseScoringResources(AcousticModelDescription* description, const ScoringResources& resources) {
  description->scoringResources = WriteScoringResourceSection(resources);
  // The section just written already holds the candidate table, so the separate copy is dropped.
  description->candidates.reset();
}

}  // namespace Corvane::Tools
