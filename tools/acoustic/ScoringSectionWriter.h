// Writes the whole scoring-resource section {D6EBF920-...} of the acoustic
// package: the score block, the threshold block and the candidate table,
// field by field and little-endian, from a description that is written as
// it is (counts and offsets derived from its vectors). Offsets are from the
// section start unless said otherwise; every block starts 4-byte aligned.
//
//    0  6 x u32   header: words 0-2 zero, word 3 (byte 12) score block
//                 offset, word 4 (byte 16) threshold block offset, word 5
//                 (byte 20) candidate table offset T (24)
//   T             candidate table, as AcousticPackageWriter.h describes
//                 (kind counts / record offsets at T+12 .. T+22, common
//                 table offset at T+26, records from T+28)
//   S             score block: 10 u16, positions 0-5 zero, positions 6-9
//                 the byte offsets from S of the model tables of the
//                 follow, read-sentence, chapter per-sentence and chapter
//                 overall scores; then the four tables back to back. A
//                 table: four pairs {u16 term count, u16 byte offset of the
//                 terms from the table start} for models 1-4 (1 oral,
//                 2 correct, 3 rate, 4 fluency), then every model's terms
//                 (8 bytes: u16 feature kind, u16 0, i32 weight Q13; kind
//                 15 a bias, its weight added as it stands).
//   H             threshold block: 9 u16 (18 bytes, padded to 20),
//                 positions 0-5 zero, positions 6-8 the byte offsets from H
//                 of the heads of the read-word, read-sentence and chapter
//                 modes; then the three heads (four u16: record count N,
//                 byte offsets from the head of tables 1, 2, 3), each
//                 followed by its three tables: N records of 8 bytes (u32
//                 0, i32 threshold t in Q13 nats: a phone fails when its
//                 replacement score is below -t), record i for phone code
//                 i + 2, so N bounds code - 2.
//
// The default resources (DefaultScoringResources) and why their signs are
// what they are:
//
// Feature words (sentence form, after the clamps): 6 frames per read phone
// (Q13, 8.3-27.3 frames), 7 pause and inserted frames per reference phone
// (0-7.4), 8 inner silence per reference phone (0-5.0), 9 mean duration
// log-likelihood (-2.7 .. -0.48 nats), 10 mean replacement score of the
// correctly read phones (-3.24 .. -0.18 nats), 11 mean score of pause and
// inserted frames (-3.29 .. 0). Chapter form words: 1 speech share of the
// counted frames, 2 share of good phones, 3 word accuracy (each 0-1), 4 mean
// phone score and 5 pause score per phone (<= 0).
//
// Sentence models (follow, read-sentence and chapter per-sentence share
// them), each monotone in every feature it uses (a fixed sign per weight):
//   oral    (1): 4.7 + 0.5 w10 + 0.4 w9 + 0.1 w11 - 0.2 w7 - 0.1 w8
//                - 0.05 w6 (w6 in frames)
//   correct (2): 5.0 + 1.0 w10 + 0.5 w9 - 0.25 w7
//   rate    (3): 6.5 - 0.25 w6
//   fluency (4): 4.5 - 0.5 w7 - 0.5 w8 + 0.5 w11
// Every reading error lowers correct and oral whichever way the aligner
// takes it: a replaced word force-matched lowers word 10; a missed or
// misread word adds -3 nats per phone to word 9; a repeated word adds
// pause or inserted frames to word 7. With the sentence coefficients (oral
// score 26.3 s - 13.2, the others 20 s) even the best features clamp to
// below 100 (oral 92, correct 92, fluency 90, rate 89), so a better reading
// is never tied with a worse one at the cap.
// Chapter overall (model 1 only; models 2-4 have no terms, nothing reads
// them): 2.0 w2 + 1.5 w3 + 1.0 w1 + 0.25 w4 + 0.05 w5, at most 4.5 (90).
//
// Thresholds (Q13 nats, the same for every phone code 2-49 of a table):
// table 1 (detection levels 0 and 1) 4.0 nats, table 2 3.0, table 3 (the
// default level 3) 2.0: a higher level flags more phones. The three heads
// carry the same tables.
//
// Candidates, the same lists in kinds 1-3, for codes 0-50 in code order:
// silences 0, 1 and the pause 50 their own code only; a speech phone 2-49
// its own code, then its confusable phones, then the other speech phones
// of its vowel/consonant class by distance of code (the lower first on a
// tie), at most kScoringMaxCandidates codes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/acoustic/AcousticPackageWriter.h"

namespace Corvane::Tools {

constexpr uint32_t kScoringHeaderBytes = 24;
constexpr uint32_t kScoreBlockHeadBytes = 20;
constexpr uint32_t kScoreTableHeadBytes = 16;
constexpr uint32_t kScoreTermBytes = 8;
constexpr uint32_t kThresholdBlockHeadBytes = 20;
constexpr uint32_t kThresholdHeadBytes = 8;
constexpr uint32_t kThresholdRecordBytes = 8;
constexpr uint16_t kThresholdFirstCode = 2;
constexpr uint16_t kScoringMaxCandidates = 10;
// Speech phone codes 2-49; candidate records run over codes 0-50.
constexpr uint16_t kScoringFirstSpeechCode = 2;
constexpr uint16_t kScoringLastSpeechCode = 49;
constexpr uint16_t kScoringPauseCode = 50;
constexpr uint16_t kScoreBiasKind = 15;

struct ScoreTerm {
  uint16_t kind = 0;
  // Q13.
  int32_t weight = 0;
};

// Models 1-4 (index 0-3): oral, correct, rate, fluency.
struct ScoreModelTable {
  std::array<std::vector<ScoreTerm>, 4> models;
};

// Tables 1-3 (index 0-2) of one head: thresholds of codes 2, 3, ... The
// head's count is the size of table 1; the other tables are written as
// they are (a shorter one gives a section that breaks the layout).
struct ThresholdHead {
  std::array<std::vector<int32_t>, 3> tables;
};

struct ScoringResources {
  // Score block positions 6-9: follow, read-sentence, chapter per-sentence,
  // chapter overall.
  std::array<ScoreModelTable, 4> scoreTables;
  // Threshold block positions 6-8: read-word, read-sentence, chapter.
  std::array<ThresholdHead, 3> thresholdHeads;
  ScoringCandidates candidates;
};

// The vowel class of a phone code (1 for the vowels, 0 otherwise; codes
// 0-51) and its confusable phones (0 for none; codes 0-49).
uint8_t ScoringPhoneClass(uint16_t code);
std::array<uint16_t, 2> ScoringConfusables(uint16_t code);

ScoringCandidates DefaultScoringCandidates();
ScoringResources DefaultScoringResources();

std::vector<uint8_t> WriteScoringResourceSection(const ScoringResources& resources);

// The description's scoring section made the whole section of `resources`
// (its candidate sets cleared: the bytes carry them).
void UseScoringResources(AcousticModelDescription* description, const ScoringResources& resources);

}  // namespace Corvane::Tools
