// Writes the acoustic package of the evaluation engine: the model-set
// section, the scoring-resource section and the triphone section, field by
// field and little-endian, from a model description. It shares no
// structure with the engine's loader: every field is written here from the
// layout alone, and every count and offset is derived from the vectors of
// the description, which are written as they are (a description that
// breaks a rule of the layout gives a section that breaks it too).
//
// Model-set section {D82DE045-C940-4376-9349-9E0DCD12A4FB}:
//    0  4 bytes   format tag "YMS1"
//   12  u16       nModelFlag (0 unless the description asks for another)
//   20  u32       model table offset (300)
//   24  u32       state count
//   28  u32       state table offset
//   32  u32       model count
//   36  u32       mixture table offset
//   40  u32       mixture count
//   52  39 x i32  front-end feature scales (Q15, sign-extended)
//  208  39 x u16  front-end feature shifts
//  286  u8        scoring shift s (differences >> (s + 8))
//  294  u16       dimension
// every other byte of 0-299 is 0; then the tables back to back: models
// (8 bytes: u16 state ids 1-3, u16 emitting-state count), states (8 bytes:
// u16 mixture count, u16 self-loop cost, u16 exit cost, u16 first
// mixture), mixtures (160 bytes: i32 constant, 39 x i16 mean, 39 x u16
// inverse standard deviation).
//
// Triphone section {BC4B0B29-7714-4B48-A035-A40888EF1547}: bytes 0-15 and
// 20-... zero except the u32 at 16, the offset (20) of the u16 model ids,
// (left x 51 + centre) x 51 + right.
//
// Scoring-resource section {D6EBF920-AFB2-44B4-97E3-6BF83C072605}: the
// bytes of the description (by default a placeholder of six zero u32
// words) or, when the description has candidate sets, these (offsets from
// the section start unless said otherwise):
//   16 u32  detection table offset (0: none is written)
//   20 u32  candidate table offset T = 24
//   T+12 / T+14, T+16 / T+18, T+20 / T+22  kinds 1-3: u16 record count /
//        u16 offset of the records from T
//   T+26 u16  offset of the common table from T
//   T+28 the records of kinds 1, 2, 3 (8 bytes each, one per phone code in
//        code order: u16 0, u16 candidate count, u16 byte offset of the
//        list from the common table, u16 0), then the common table: every
//        list's u16 codes, in kind and code order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "evaluation/core/YatGuid.h"
#include "tools/packagewriter/PackageWriter.h"

namespace Corvane::Tools {

constexpr uint32_t kAcousticDims = 39;
constexpr uint32_t kAcousticHeaderBytes = 300;
constexpr uint32_t kAcousticModelBytes = 8;
constexpr uint32_t kAcousticStateBytes = 8;
constexpr uint32_t kAcousticMixtureBytes = 160;
constexpr uint32_t kTriphoneCodes = 51;
constexpr uint32_t kTriphoneEntries = kTriphoneCodes * kTriphoneCodes * kTriphoneCodes;  // 132651
constexpr uint32_t kTriphoneTableOffset = 20;
constexpr uint32_t kScoringPlaceholderBytes = 24;

constexpr Evaluation::YatGuid kModelSetGuid = {0xD82DE045u, 0xC940, 0x4376,
                                               {0x93, 0x49, 0x9E, 0x0D, 0xCD, 0x12, 0xA4, 0xFB}};
constexpr Evaluation::YatGuid kScoringGuid = {0xD6EBF920u, 0xAFB2, 0x44B4,
                                              {0x97, 0xE3, 0x6B, 0xF8, 0x3C, 0x07, 0x26, 0x05}};
constexpr Evaluation::YatGuid kTriphoneGuid = {0xBC4B0B29u, 0x7714, 0x4B48,
                                               {0xA0, 0x35, 0xA4, 0x08, 0x88, 0xEF, 0x15, 0x47}};

struct AcousticModel {
  // Emitting states 1 .. stateCount; unused entries are written as 0.
  std::array<uint16_t, 3> state{};
  uint16_t stateCount = 1;
};

struct AcousticState {
  uint16_t mixtureCount = 1;
  // Positive Q13 nats that the decoder subtracts.
  uint16_t selfLoopCost = 0;
  uint16_t exitCost = 0;
  uint16_t firstMixture = 0;
};

struct AcousticMixture {
  // Q13 nats; the scorer adds it before quartering (g = constant - sum of
  // squares, then g >> 2).
  int32_t constant = 0;
  std::array<int16_t, kAcousticDims> mean{};
  // z = ((x - mean) x invStd) >> (s + 8) and z^2 is subtracted from the
  // constant. A Gaussian of standard deviation sigma (feature units) has
  // invStd = 128 x 2^(s + 8) / sigma: then z = 128 (x - mean) / sigma and
  // z^2 / 4 = 8192 ((x - mean) / sigma)^2 / 2, its exponent in Q13 nats.
  std::array<uint16_t, kAcousticDims> invStd{};
};

// The candidate lists of the scoring-resource section: per kind 1-3
// (index 0-2), one list of phone codes per phone code (index = code).
// Written as they are: a list longer than the engine accepts or a code
// beyond its range gives a section that the engine refuses.
struct ScoringCandidates {
  std::array<std::vector<std::vector<uint16_t>>, 3> kinds;
};

// Every code of `codes` gets `codes` as its candidates (its own code
// among them) in every kind; codes not listed get none. Records run up to
// the largest code.
ScoringCandidates AllAgainstAll(const std::vector<uint16_t>& codes);

struct AcousticModelDescription {
  uint16_t modelFlag = 0;
  // Q15 multipliers and shifts of the front end's 39 output values.
  std::array<int16_t, kAcousticDims> scales{};
  std::array<uint16_t, kAcousticDims> shifts{};
  uint8_t scoreShift = 0;
  uint16_t dimension = kAcousticDims;
  std::vector<AcousticModel> models;
  std::vector<AcousticState> states;
  std::vector<AcousticMixture> mixtures;
  // kTriphoneEntries model ids in a well-formed description.
  std::vector<uint16_t> triphones;
  std::vector<uint8_t> scoringResources = std::vector<uint8_t>(kScoringPlaceholderBytes, 0);
  // When set, the scoring section holds these instead of scoringResources.
  std::optional<ScoringCandidates> candidates;
};

std::vector<uint8_t> WriteModelSetSection(const AcousticModelDescription& description);
std::vector<uint8_t> WriteTriphoneSection(const AcousticModelDescription& description);
std::vector<uint8_t> WriteScoringSection(const AcousticModelDescription& description);

// A package writer holding the three sections in this order: model set,
// scoring resources, triphone table (more may be added before Build).
PackageWriter AcousticPackage(const AcousticModelDescription& description);
std::vector<uint8_t> WriteAcousticPackage(const AcousticModelDescription& description);

}  // namespace Corvane::Tools
