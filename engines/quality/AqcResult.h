// The result area of an audio-quality instance and the result record that
// AQCGetResult hands out.
//
// The area holds one item per check slot (1 to 10; slot 0 is never used).
// The check modules store complete items with AqcSetResultItem; an item
// whose `reported` is -1 belongs in the result. AqcBuildResult makes a
// record of pointers to the reported items, in slot order.
//
// Lifetime of the records: every record built since the session start stays
// valid until AQCStop (AqcResultReset) or AQCDestoryInstance
// (AqcResultRelease), which free them all; a later AQCGetResult does not
// free an earlier record. The item pointers point into the area, so they
// stay valid as long as their record.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

constexpr int32_t kAqcResultSlots = 11;
constexpr int32_t kAqcFirstCheckSlot = 1;
constexpr int32_t kAqcLastCheckSlot = 10;

// Codes of the items: kAqcCheckPassed, or kAqcCheckPassed + slot for a
// failed check.
constexpr int32_t kAqcCheckPassed = 1000;
constexpr int32_t kAqcSampleRateErr = 1001;
constexpr int32_t kAqcLengthErr = 1002;
constexpr int32_t kAqcNonSpeechErr = 1003;
constexpr int32_t kAqcCutRateErr = 1004;
constexpr int32_t kAqcVoiceLowErr = 1005;
constexpr int32_t kAqcSpeechFrontCutErr = 1006;
constexpr int32_t kAqcSpeechEndCutErr = 1007;
constexpr int32_t kAqcSnrLowErr = 1008;
constexpr int32_t kAqcNonVoiceErr = 1009;
constexpr int32_t kAqcFrameToZeroErr = 1010;

struct AqcResultItem {
  uint32_t reserved;  // never written by the engine
  int32_t slot;       // 1 to 10
  int32_t code;       // 1000 passed, 1000 + slot failed
  int32_t reported;   // -1: the check ran and belongs in the result; 0 otherwise
  int32_t value;      // the check's main measurement, truncated toward zero
  int32_t value2;     // a second measurement or 0
};

struct AqcResult {
  uint16_t nCnt;          // reported items, at most 10
  AqcResultItem** items;  // nCnt pointers into the result area, in slot order
};

// A built record with the link to the record built before it.
struct AqcResultRecord {
  AqcResult result;
  AqcResultRecord* older;
};

struct AqcResultArea {
  EngineRuntime* runtime;
  // The last built record (null when none) and, through it, every earlier
  // one since the start.
  AqcResultRecord* newest;
  AqcResultItem items[kAqcResultSlots];
};

// Runtime set, no record, every item reset (code 1000, reported 0, values
// 0; slot and reserved untouched). 3 for a null area or runtime.
int32_t AqcResultInit(AqcResultArea* area, EngineRuntime* runtime);
// Items reset as in AqcResultInit and every record freed. 3 for a null area.
int32_t AqcResultReset(AqcResultArea* area);
// Every record freed; the items stay. Null does nothing.
void AqcResultRelease(AqcResultArea* area);
// Builds a record of the reported items and stores it through `out`. 3 for
// a null argument, 7 when memory runs out (nothing stays allocated, *out
// untouched). A record with nCnt 0 has a null `items`.
int32_t AqcBuildResult(AqcResultArea* area, AqcResult** out);
// Copies slot, code, reported, value and value2 of `item` into the area's
// item of that slot (reserved is not copied). 3 for a null argument or a
// slot outside 1 to 10.
int32_t AqcSetResultItem(AqcResultArea* area, const AqcResultItem* item);

}  // namespace Corvane::Engines
