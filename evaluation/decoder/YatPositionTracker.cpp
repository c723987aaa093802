/*
 * Turns each decoder trace into the changes since the trace before it. YatTrackerCreate comes
 * first, then YatTrackerInit, which finds the two grammar tables and lays four lists in one heap
 * block; without those lists YatDecGetTrackResult returns a state error. Each tracking call builds
 * a word list from the phone and word records, skips what it shares with the previous list, writes
 * the differences to the state block's output area and swaps the lists. A result therefore depends
 * on the calls before it.
 */
#include "evaluation/decoder/YatPositionTracker.h"

#include "engines/runtime/ByteReader.h"
#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

using Engines::ByteReader;

constexpr uint32_t kWordTableField = 332;
constexpr uint32_t kPhoneTableField = 348;
constexpr uint32_t kWordRecordBytes = 24;
constexpr uint32_t kPhoneRecordBytes = 28;
constexpr uint32_t kCapacityPerWord = 5;
constexpr uint32_t kMaxCapacity = UINT16_MAX;

struct Table {
  uint32_t offset;
  uint32_t count;
};

// The table whose offset and size are the two u32 at `field`; false when
// it does not lie inside the grammar.
bool FindTable(const uint8_t* grammar, uint32_t size, uint32_t field, uint32_t recordBytes, Table* out) {
  ByteReader r(grammar, size);
  r.Seek(field);
  const uint32_t offset = r.U32();
  const uint32_t bytes = r.U32();
  // The sum is taken in 64 bits: two large u32 values would wrap in 32 and could pass the test.
  if (!r.Ok() || uint64_t{offset} + bytes > size) return false;
  out->offset = offset;
  // A partial record at the end is dropped: 50 bytes of 24-byte records count as 2.
  out->count = bytes / recordBytes;
  return true;
}

// Gives no sign of a failed read, so callers first check the record index against the table's
// count, which keeps the offset inside the grammar.
uint16_t U16At(const YatTracker* t, uint64_t offset) {
  ByteReader r(t->grammar, t->grammarSize);
  r.Seek(offset);
  return r.U16();
}

// Bytes of the four lists of `capacity` items, in one block.
uint64_t ListBytes(uint32_t capacity) {
  // Each start list is rounded up to 8 bytes. A capacity of 65 takes 2 x 520 bytes for the items
  // and 2 x 136 (130 rounded up) for the starts, 1312 in all.
  return 2 * uint64_t{capacity} * sizeof(YatTrackItem) + 2 * ((uint64_t{capacity} * 2 + 7) / 8 * 8);
}

// The steps must add up to ListBytes for the same capacity, or the last list runs past the block.
void SetLists(YatTrackerState* s, uint8_t* block, uint16_t capacity) {
  uint8_t* p = block;
  s->current = reinterpret_cast<YatTrackItem*>(p);
  p += uint32_t{capacity} * sizeof(YatTrackItem);
  s->previous = reinterpret_cast<YatTrackItem*>(p);
  p += uint32_t{capacity} * sizeof(YatTrackItem);
  s->currentStart = reinterpret_cast<uint16_t*>(p);
  p += (uint32_t{capacity} * 2 + 7) / 8 * 8;
  s->previousStart = reinterpret_cast<uint16_t*>(p);
  s->capacity = capacity;
  s->previousCount = 0;
}

void FreeLists(YatTracker* t) {
  // The block is freed through t->lists because tracking calls swap the state's list pointers, so
  // `current` need not point at its start.
  if (t->lists != nullptr) YatHeapFree(t->core, t->lists);
  t->lists = nullptr;
  if (t->state != nullptr) {
    t->state->current = nullptr;
    t->state->previous = nullptr;
    t->state->currentStart = nullptr;
    t->state->previousStart = nullptr;
    t->state->capacity = 0;
    t->state->previousCount = 0;
  }
}

}  // namespace

OrvuCode YatTrackerCreate(YatTracker* tracker, YatCore* core) {
  if (tracker == nullptr || core == nullptr) return qvORVU_ERR_ARGUMENT;
  YatMemZero(sizeof *tracker, tracker);
  tracker->core = core;
  void* state = YatHeapAlloc(core, sizeof(YatTrackerState));
  if (state == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(sizeof(YatTrackerState), state);
  tracker->state = static_cast<YatTrackerState*>(state);
  return qvORVU_OK;
}

OrvuCode YatTrackerInit(YatTracker* tracker, const uint8_t* grammar, uint32_t size) {
  if (tracker == nullptr) return qvORVU_ERR_ARGUMENT;
  if (tracker->state == nullptr) return qvORVU_ERR_STATE;
  if (grammar == nullptr) return qvORVU_ERR_ARGUMENT;
  Table words{};
  Table phones{};
  if (!FindTable(grammar, size, kWordTableField, kWordRecordBytes, &words) ||
      !FindTable(grammar, size, kPhoneTableField, kPhoneRecordBytes, &phones)) {
    return qvORVU_ERR_ARGUMENT;
  }
  uint64_t capacity = uint64_t{words.count} * kCapacityPerWord;
  if (capacity < kYatTrackMinCapacity) capacity = kYatTrackMinCapacity;
  if (capacity > kMaxCapacity) return qvORVU_ERR_ARGUMENT;
  // Bad tables have been refused by now, with the old lists still in place. If the allocation
  // below fails, the tracker is left without lists and tracking calls return qvORVU_ERR_STATE
  // until a later YatTrackerInit succeeds.
  FreeLists(tracker);
  const uint64_t bytes = ListBytes(static_cast<uint32_t>(capacity));
  void* block = YatHeapAlloc(tracker->core, static_cast<uint32_t>(bytes));
  if (block == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(static_cast<uint32_t>(bytes), block);
  tracker->lists = block;
  // Only the pointer is kept, so the grammar must stay in memory, unchanged, while tracking calls
  // are made.
  tracker->grammar = grammar;
  tracker->grammarSize = size;
  tracker->wordOffset = words.offset;
  tracker->wordCount = words.count;
  tracker->phoneOffset = phones.offset;
  tracker->phoneCount = phones.count;
  SetLists(tracker->state, static_cast<uint8_t*>(block), static_cast<uint16_t>(capacity));
  return qvORVU_OK;
}

void YatTrackerFree(YatTracker* tracker) {
  if (tracker == nullptr) return;
  // FreeLists writes to the state block, so it has to run before that block is freed.
  FreeLists(tracker);
  if (tracker->state != nullptr) YatHeapFree(tracker->core, tracker->state);
  tracker->state = nullptr;
  tracker->grammar = nullptr;
}

OrvuCode YatDecGetTrackResult(YatTracker* tracker, const YatAlignEntry* entries, uint32_t count,
                              const YatTrackItem** outList, uint32_t* outCount) {
  if (tracker == nullptr || entries == nullptr || count == 0 || outList == nullptr || outCount == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  YatTrackerState* s = tracker->state;
  if (s == nullptr || s->current == nullptr) return qvORVU_ERR_STATE;

  // 1-2: the new list.
  uint32_t n = 0;
  bool haveLast = false;
  // Whether the item of the last kept phone was stored. When it was refused, item n - 1 belongs to
  // an earlier word and must not be marked as partly read.
  bool lastInList = false;
  uint16_t lastWord = 0;
  uint16_t lastPosition = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const YatAlignEntry& e = entries[i];
    // Skipped entries leave lastWord and lastPosition alone, so a pause inside a word does not
    // split its item.
    if (e.phone == 0 || e.phone == 1 || e.phone == 50) continue;
    if (e.unit >= tracker->phoneCount) continue;
    const uint64_t phoneRecord = tracker->phoneOffset + uint64_t{e.unit} * kPhoneRecordBytes;
    const uint16_t word = U16At(tracker, phoneRecord + 4);
    const uint16_t position = U16At(tracker, phoneRecord + 6);
    if (word >= tracker->wordCount) continue;
    // Positions 0, 1, 2 of word 7 make one item; a following position 0 of word 7 starts a second,
    // so a repeated word is listed twice. The sum is 32-bit, so position 65535 is never followed
    // by 0.
    const bool startsItem = !haveLast || word != lastWord || uint32_t{position} != uint32_t{lastPosition} + 1;
    if (startsItem) {
      // The item of this phone is in the list unless refused.
      lastInList = n < s->capacity;
      if (lastInList) {
        s->current[n] = YatTrackItem{kYatTrackRead, word};
        s->currentStart[n] = e.start;
        ++n;
      }
    }
    haveLast = true;
    lastWord = word;
    lastPosition = position;
  }
  if (haveLast && lastInList) {
    const uint16_t phoneCount = U16At(tracker, tracker->wordOffset + uint64_t{lastWord} * kWordRecordBytes + 2);
    // In a word of 4 phones, a last position of 2 gives 3 < 4, partly read; position 3 completes
    // it.
    if (uint32_t{lastPosition} + 1 < phoneCount) s->current[n - 1].status = kYatTrackPartly;
  }

  // 3: the common part.
  uint32_t from = s->previousCount;  // previous items from here on are withdrawn
  uint32_t common = 0;
  if (n > 0) {
    for (uint32_t j = 0; j < s->previousCount; ++j) {
      // Previous items before the match are neither compared nor withdrawn. With previous starts
      // 10, 30, 55 and a first new start of 30, the word at 10 stays as reported, though it is
      // gone from the list kept for the next call.
      if (s->previousStart[j] == s->currentStart[0]) {
        from = j;
        break;
      }
    }
    const bool found = from < s->previousCount;
    if (!found) from = 0;
    while (found && from + common < s->previousCount && common < n) {
      const YatTrackItem& p = s->previous[from + common];
      YatTrackItem& c = s->current[common];
      if (p.word != c.word) break;
      // A word already reported as read does not fall back to partly read. The other way round the
      // comparison stops, so a partly read word that is now complete is output as withdrawn and
      // then as read.
      if (p.status != c.status && !(p.status == kYatTrackRead && c.status == kYatTrackPartly)) break;
      c.status = p.status;
      ++common;
    }
  } else {
    from = 0;
  }

  // 4: the output.
  uint32_t out = 0;
  // Withdrawals go first and share the 128 entries with the new items, so many withdrawals leave
  // less room for new words.
  for (uint32_t j = from + common; j < s->previousCount && out < kYatTrackOutputEntries; ++j) {
    s->output[out++] = YatTrackItem{kYatTrackWithdrawn, s->previous[j].word};
  }
  for (uint32_t j = common; j < n && out < kYatTrackOutputEntries; ++j) s->output[out++] = s->current[j];

  // 5: the new list becomes the previous one.
  YatTrackItem* items = s->previous;
  // Only the pointers are swapped; the old previous list becomes scratch space that the next call
  // overwrites.
  s->previous = s->current;
  s->current = items;
  uint16_t* starts = s->previousStart;
  s->previousStart = s->currentStart;
  s->currentStart = starts;
  // n never exceeds the u16 capacity, so the cast loses nothing. The caller gets a pointer into
  // the state block, valid until the next tracking call rewrites it or YatTrackerFree releases it.
  s->previousCount = static_cast<uint16_t>(n);
  *outList = s->output;
  *outCount = out;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
