// The loader of the model-set and triphone sections. The byte layout is
// noted in YatModelSet.h; every field goes through the bounded reader and
// every range is checked in 64 bits before anything is allocated.
#include "evaluation/decoder/YatModelSet.h"

#include "engines/runtime/ByteReader.h"
#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

using Engines::ByteReader;

// Byte span of one table, half-open and relative to the section start; 64-bit fields keep start +
// bytes from wrapping.
struct Range {
  uint64_t start;
  uint64_t bytes;
};

// A table of `count` records of `recordBytes` at `offset`, whole inside the
// section and after the front-end configuration. An empty table always
// fits.
bool TableFits(uint32_t offset, uint64_t count, uint32_t recordBytes, uint32_t size, Range* range) {
  // The range is filled even when the table is refused or empty. For an empty table the offset
  // goes unchecked, which can only concern the mixtures, since HeaderValid demands at least one
  // model and one state.
  range->start = offset;
  range->bytes = count * recordBytes;
  if (range->bytes == 0) return true;
  // Two model records at offset 300 take 16 bytes, so the section must hold at least 316.
  return offset >= kYatFrontConfigBytes && uint64_t{offset} + range->bytes <= size;
}

// Tables that merely touch are accepted: [300, 316) and [316, 332) share no byte, as 316 < 316
// fails. Empty ranges are dismissed first because their start may lie anywhere, even inside
// another table.
bool Overlap(const Range& a, const Range& b) {
  if (a.bytes == 0 || b.bytes == 0) return false;
  return a.start < b.start + b.bytes && b.start < a.start + a.bytes;
}

// Bytes [from, to) of the configuration hold only zeros.
bool ZeroBytes(const uint8_t* section, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    if (section[i] != 0) return false;
  }
  return true;
}

// The configuration bytes that carry no field of ours.
bool ReservedBytesZero(const uint8_t* section) {
  // The literal bounds are the ends of fields: 4 follows the tag, 14 the u16 flag at 12, and 44
  // the six u32 values that start at 20. The bytes are read directly, not through the reader, so
  // the caller must already know that the section holds the whole configuration.
  return ZeroBytes(section, 4, kYatMsModelFlagOffset) && ZeroBytes(section, 14, kYatMsModelTableOffset) &&
         ZeroBytes(section, 44, kYatMsScalesOffset) &&
         ZeroBytes(section, kYatMsScoreShiftOffset + 1, kYatMsDimensionOffset) &&
         ZeroBytes(section, kYatMsDimensionOffset + 2, kYatFrontConfigBytes);
}

struct Header {
  uint32_t tag;
  uint16_t modelFlag;
  uint32_t modelOffset;
  uint32_t stateCount;
  uint32_t stateOffset;
  uint32_t modelCount;
  uint32_t mixtureOffset;
  uint32_t mixtureCount;
  int32_t scale[kYatFeatureDims];
  uint16_t shift[kYatFeatureDims];
  uint8_t scoreShift;
  uint16_t dimension;
};

// Collects the raw values without judging them; HeaderValid does that afterwards. The six u32
// fields from byte 20 are contiguous, so one seek serves them and the order of those reads is
// itself part of the layout.
bool ReadHeader(ByteReader& r, Header* h) {
  r.Seek(kYatMsTagOffset);
  h->tag = r.U32();
  r.Seek(kYatMsModelFlagOffset);
  h->modelFlag = r.U16();
  r.Seek(kYatMsModelTableOffset);
  h->modelOffset = r.U32();
  h->stateCount = r.U32();
  h->stateOffset = r.U32();
  h->modelCount = r.U32();
  h->mixtureOffset = r.U32();
  h->mixtureCount = r.U32();
  r.Seek(kYatMsScalesOffset);
  for (int32_t& v : h->scale) v = r.I32();
  r.Seek(kYatMsShiftsOffset);
  for (uint16_t& v : h->shift) v = r.U16();
  r.Seek(kYatMsScoreShiftOffset);
  h->scoreShift = r.U8();
  r.Seek(kYatMsDimensionOffset);
  h->dimension = r.U16();
  return r.Ok();
}

bool HeaderValid(const Header& h) {
  if (h.tag != kYatModelSetTag) return false;
  if (h.modelCount < 1 || h.modelCount > kYatMaxModels || h.stateCount < 1) return false;
  if (h.scoreShift > kYatMaxScoreShift) return false;
  if (h.dimension < 3 || h.dimension > kYatFeatureDims || h.dimension % 3 != 0) return false;
  // Tested while still 32 bits wide, because the set stores scales as int16_t: 40000 would
  // otherwise end up as -25536.
  for (int32_t v : h.scale) {
    if (v < INT16_MIN || v > INT16_MAX) return false;
  }
  return true;
}

// Reads and checks the three tables into the set's arrays.
bool ReadTables(ByteReader& r, const Header& h, YatModelSet* set) {
  // The arrays must already be sized from the same header counts, as these loops write one element
  // per record with no further bound.
  r.Seek(h.modelOffset);
  for (uint32_t i = 0; i < h.modelCount; ++i) {
    YatHmmModel& m = set->models[i];
    for (uint16_t& s : m.state) s = r.U16();
    m.stateCount = r.U16();
    // A record stores its ids ahead of its count, so all three ids are read first and judged once
    // the count is known.
    if (!r.Ok() || m.stateCount < 1 || m.stateCount > kYatMaxEmittingStates) return false;
    for (uint16_t j = 0; j < kYatMaxEmittingStates; ++j) {
      // With a count of 2, state[0] and state[1] must be below h.stateCount and state[2] must be
      // 0.
      if (j < m.stateCount ? m.state[j] >= h.stateCount : m.state[j] != 0) return false;
    }
  }
  r.Seek(h.stateOffset);
  for (uint32_t i = 0; i < h.stateCount; ++i) {
    YatHmmState& s = set->states[i];
    s.mixtureCount = r.U16();
    s.selfLoopCost = r.U16();
    s.exitCost = r.U16();
    s.firstMixture = r.U16();
    // The sum is 32 bits wide, so even 65535 + 65535 does not wrap. First 10 with count 4 needs at
    // least 14 mixtures; with count 0, first may equal the table's size.
    if (!r.Ok() || uint32_t{s.firstMixture} + s.mixtureCount > h.mixtureCount) return false;
  }
  r.Seek(h.mixtureOffset);
  for (uint32_t i = 0; i < h.mixtureCount; ++i) {
    YatMixture& m = set->mixtures[i];
    m.constant = r.I32();
    for (int16_t& v : m.mean) v = r.I16();
    for (uint16_t& v : m.invStd) v = r.U16();
  }
  return r.Ok();
}

}  // namespace

// Checking happens in two stages: header, reserved bytes and table placement before the heap is
// touched, then the record contents while they are copied. A bad record is therefore the one
// refusal that has to give the block back.
OrvuCode YatModelSetLoad(YatCore* core, const uint8_t* section, uint32_t size, YatModelSet** outSet) {
  if (outSet != nullptr) *outSet = nullptr;
  if (core == nullptr || section == nullptr || outSet == nullptr) return qvORVU_ERR_ARGUMENT;
  if (size < kYatFrontConfigBytes) return qvORVU_ERR_RESOURCE;
  ByteReader r(section, size);
  Header h{};
  if (!ReadHeader(r, &h) || !HeaderValid(h) || !ReservedBytesZero(section)) return qvORVU_ERR_RESOURCE;
  Range models{};
  Range states{};
  Range mixtures{};
  if (!TableFits(h.modelOffset, h.modelCount, kYatModelRecordBytes, size, &models) ||
      !TableFits(h.stateOffset, h.stateCount, kYatStateRecordBytes, size, &states) ||
      !TableFits(h.mixtureOffset, h.mixtureCount, kYatMixtureRecordBytes, size, &mixtures) ||
      Overlap(models, states) || Overlap(models, mixtures) || Overlap(states, mixtures)) {
    return qvORVU_ERR_RESOURCE;
  }

  // One block: the set, the mixtures (4-aligned), the models, the states.
  const uint64_t mixtureBytes = uint64_t{h.mixtureCount} * sizeof(YatMixture);
  const uint64_t modelBytes = uint64_t{h.modelCount} * sizeof(YatHmmModel);
  const uint64_t stateBytes = uint64_t{h.stateCount} * sizeof(YatHmmState);
  const uint64_t total = sizeof(YatModelSet) + mixtureBytes + modelBytes + stateBytes;
  if (total > UINT32_MAX) return qvORVU_ERR_MEMORY;
  uint8_t* block = static_cast<uint8_t*>(YatHeapAlloc(core, static_cast<uint32_t>(total)));
  if (block == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(static_cast<uint32_t>(total), block);
  YatModelSet* set = reinterpret_cast<YatModelSet*>(block);
  // The mixtures come right after the set because their int32_t constant needs 4-byte alignment.
  // Models and states hold only 16-bit fields, so they can follow at whatever offset the mixtures
  // end. A new table with wider fields would have to respect this order.
  uint8_t* p = block + sizeof(YatModelSet);
  set->mixtures = h.mixtureCount != 0 ? reinterpret_cast<YatMixture*>(p) : nullptr;
  p += mixtureBytes;
  set->models = reinterpret_cast<YatHmmModel*>(p);
  p += modelBytes;
  set->states = reinterpret_cast<YatHmmState*>(p);

  if (!ReadTables(r, h, set)) {
    YatHeapFree(core, block);
    return qvORVU_ERR_RESOURCE;
  }
  // The reader now stands behind the mixtures, so it returns to the start. The copy takes the
  // whole configuration, including the fields that are also stored decoded below.
  r.Seek(0);
  r.Bytes(set->frontConfig, kYatFrontConfigBytes);
  set->modelFlag = h.modelFlag;
  for (uint32_t d = 0; d < kYatFeatureDims; ++d) {
    // The narrowing keeps the value, since HeaderValid has limited each scale to the int16_t
    // range.
    set->scale[d] = static_cast<int16_t>(h.scale[d]);
    set->shift[d] = h.shift[d];
  }
  set->scoreShift = h.scoreShift;
  set->dimension = h.dimension;
  set->modelCount = h.modelCount;
  set->stateCount = h.stateCount;
  set->mixtureCount = h.mixtureCount;
  *outSet = set;
  return qvORVU_OK;
}

// One free releases the tables too, since they share the set's block; pointers into them end with
// it.
void YatModelSetFree(YatCore* core, YatModelSet* set) {
  if (core == nullptr || set == nullptr) return;
  YatHeapFree(core, set);
}

OrvuCode YatTriphoneTableLoad(YatCore* core, const uint8_t* section, uint32_t size, uint32_t modelCount,
                              YatTriphoneTable* out) {
  // Whatever table out held is overwritten, not freed, so a loaded table has to go through
  // YatTriphoneTableFree before its struct is reused.
  if (out != nullptr) {
    out->entries = nullptr;
    out->modelCount = 0;
  }
  if (core == nullptr || section == nullptr || out == nullptr || modelCount < 1 || modelCount > kYatMaxModels) {
    return qvORVU_ERR_ARGUMENT;
  }
  ByteReader r(section, size);
  r.Seek(kYatTriphoneTableFieldOffset);
  const uint32_t offset = r.U32();
  const uint64_t tableBytes = uint64_t{kYatTriphoneEntries} * 2;
  // The table takes 132651 * 2 = 265302 bytes, so one at offset 20 needs a section of at least
  // 265322.
  if (!r.Ok() || uint64_t{offset} + tableBytes > size) return qvORVU_ERR_RESOURCE;
  uint16_t* entries = static_cast<uint16_t*>(YatHeapAlloc(core, static_cast<uint32_t>(tableBytes)));
  if (entries == nullptr) return qvORVU_ERR_MEMORY;
  r.Seek(offset);
  for (uint32_t i = 0; i < kYatTriphoneEntries; ++i) {
    entries[i] = r.U16();
    // Checking each id here means that a looked-up id can index the models of a set with this
    // modelCount. The first bad id ends the load with out still cleared, as it is filled only
    // after the loop.
    if (entries[i] >= modelCount) {
      YatHeapFree(core, entries);
      return qvORVU_ERR_RESOURCE;
    }
  }
  out->entries = entries;
  out->modelCount = modelCount;
  return qvORVU_OK;
}

void YatTriphoneTableFree(YatCore* core, YatTriphoneTable* table) {
  if (core == nullptr || table == nullptr) return;
  YatHeapFree(core, table->entries);
  table->entries = nullptr;
  table->modelCount = 0;
}

}  // namespace Corvane::Evaluation
