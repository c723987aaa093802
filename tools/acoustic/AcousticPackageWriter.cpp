/*
 * Turns an acoustic model description into the byte sections of a package, each built in its own
 * vector and then handed to one package writer. Each section starts as a zero-filled block for its
 * fixed part; fields are patched into it by position, and variable-length tables are appended
 * behind it. Offsets are computed from element counts before the tables exist, so the append order
 * and record sizes must match that arithmetic.
 */
#include "tools/acoustic/AcousticPackageWriter.h"

namespace Corvane::Tools {

namespace {

// Overwrites bytes that must already exist: nothing here grows the vector or checks `at`. 0x1234
// is stored as 0x34, 0x12.
void PutU16At(std::vector<uint8_t>& out, uint64_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32At(std::vector<uint8_t>& out, uint64_t at, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

// Appends at the current end, so the caller's order of calls alone decides where a value lands.
void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<uint8_t> WriteModelSetSection(const AcousticModelDescription& description) {
  std::vector<uint8_t> out(kAcousticHeaderBytes, 0);
  const uint32_t modelCount = static_cast<uint32_t>(description.models.size());
  const uint32_t stateCount = static_cast<uint32_t>(description.states.size());
  const uint32_t mixtureCount = static_cast<uint32_t>(description.mixtures.size());
  const uint32_t modelTable = kAcousticHeaderBytes;
  // With 2 models and 3 states, the state table starts at 300 + 16 = 316 and the mixture table at
  // 316 + 24 = 340.
  const uint32_t stateTable = modelTable + modelCount * kAcousticModelBytes;
  const uint32_t mixtureTable = stateTable + stateCount * kAcousticStateBytes;

  out[0] = 'Y';
  out[1] = 'M';
  out[2] = 'S';
  out[3] = '1';
  PutU16At(out, 12, description.modelFlag);
  PutU32At(out, 20, modelTable);
  PutU32At(out, 24, stateCount);
  PutU32At(out, 28, stateTable);
  PutU32At(out, 32, modelCount);
  PutU32At(out, 36, mixtureTable);
  PutU32At(out, 40, mixtureCount);
  // The two arrays adjoin: 39 scales of 4 bytes fill 52-207, and 39 shifts of 2 bytes fill
  // 208-285, right up to the scoring shift at 286.
  for (uint32_t d = 0; d < kAcousticDims; ++d) {
    // Sign-extended: the front end uses the low half.
    PutU32At(out, 52 + 4 * d, static_cast<uint32_t>(static_cast<int32_t>(description.scales[d])));
    PutU16At(out, 208 + 2 * d, description.shifts[d]);
  }
  out[286] = description.scoreShift;
  PutU16At(out, 294, description.dimension);

  for (const AcousticModel& model : description.models) {
    // All three ids are written whatever stateCount says, so a one-state model still takes 8 bytes
    // and model m stays at 300 + 8 * m.
    for (uint16_t id : model.state) PutU16(out, id);
    PutU16(out, model.stateCount);
  }
  for (const AcousticState& state : description.states) {
    PutU16(out, state.mixtureCount);
    PutU16(out, state.selfLoopCost);
    PutU16(out, state.exitCost);
    PutU16(out, state.firstMixture);
  }
  // Each record is 4 + 78 + 78 = 160 bytes.
  for (const AcousticMixture& mixture : description.mixtures) {
    PutU32(out, static_cast<uint32_t>(mixture.constant));
    for (int16_t mean : mixture.mean) PutU16(out, static_cast<uint16_t>(mean));
    for (uint16_t invStd : mixture.invStd) PutU16(out, invStd);
  }
  return out;
}

std::vector<uint8_t> WriteTriphoneSection(const AcousticModelDescription& description) {
  std::vector<uint8_t> out(kTriphoneTableOffset, 0);
  PutU32At(out, 16, kTriphoneTableOffset);
  out.reserve(kTriphoneTableOffset + 2 * description.triphones.size());
  // Entry i lands at byte 20 + 2 * i; left 1, centre 2, right 3 is entry 2706, at byte 5432.
  for (uint16_t id : description.triphones) PutU16(out, id);
  return out;
}

ScoringCandidates AllAgainstAll(const std::vector<uint16_t>& codes) {
  ScoringCandidates out;
  uint16_t top = 0;
  for (uint16_t code : codes) top = code > top ? code : top;
  for (auto& kind : out.kinds) {
    // Codes {2, 5} give six lists per kind, with 0, 1, 3 and 4 empty. Without the empty check, no
    // codes would still give one record, because top stays 0.
    kind.assign(codes.empty() ? 0u : top + 1u, {});
    for (uint16_t code : codes) kind[code] = codes;
  }
  return out;
}

std::vector<uint8_t> WriteScoringSection(const AcousticModelDescription& description) {
  if (!description.candidates.has_value()) return description.scoringResources;
  const ScoringCandidates& sets = *description.candidates;
  constexpr uint32_t kTable = 24;
  constexpr uint32_t kTableHead = 28;
  constexpr uint32_t kRecordBytes = 8;
  uint32_t records = 0;
  for (const auto& kind : sets.kinds) records += static_cast<uint32_t>(kind.size());
  // Sized to end exactly where the common table begins, so the codes appended last need no further
  // positioning. Three records put it at 28 + 24 = 52 from the table, section byte 76.
  std::vector<uint8_t> out(kTable + kTableHead + records * kRecordBytes, 0);
  PutU32At(out, 20, kTable);
  const uint32_t common = kTableHead + records * kRecordBytes;
  PutU16At(out, kTable + 26, static_cast<uint16_t>(common));
  // Both cursors run on across the kinds without a reset. Lists of 2, 3 and 1 codes get byte
  // offsets 0, 4 and 10; an empty list gets count 0 and the offset of the list after it.
  uint32_t record = kTableHead;
  uint32_t listOffset = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    PutU16At(out, kTable + 12 + 4 * k, static_cast<uint16_t>(sets.kinds[k].size()));
    PutU16At(out, kTable + 14 + 4 * k, static_cast<uint16_t>(record));
    for (const std::vector<uint16_t>& list : sets.kinds[k]) {
      PutU16At(out, kTable + record + 2, static_cast<uint16_t>(list.size()));
      PutU16At(out, kTable + record + 4, static_cast<uint16_t>(listOffset));
      record += kRecordBytes;
      listOffset += 2 * static_cast<uint32_t>(list.size());
    }
  }
  // Must visit the lists in the same order as the record loop above, or the stored offsets point
  // at other lists' codes.
  for (const auto& kind : sets.kinds) {
    for (const std::vector<uint16_t>& list : kind) {
      for (uint16_t code : list) PutU16(out, code);
    }
  }
  return out;
}

PackageWriter AcousticPackage(const AcousticModelDescription& description) {
  PackageWriter writer;
  writer.AddSection(kModelSetGuid, WriteModelSetSection(description))
      .AddSection(kScoringGuid, WriteScoringSection(description))
      .AddSection(kTriphoneGuid, WriteTriphoneSection(description));
  return writer;
}

std::vector<uint8_t> WriteAcousticPackage(const AcousticModelDescription& description) {
  return AcousticPackage(description).Build();
}

}  // namespace Corvane::Tools
