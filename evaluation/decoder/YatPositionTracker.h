// The reading-position tracker of passage reading: turns the trace of the
// best partial path into the list of words reached (fully or partly read)
// and withdrawn since the previous call, for the host's progress display.
//
// The tracker reads the compiled grammar's table part (little-endian):
// the word table (offset u32 at 332, size u32 at 336; 24-byte records, u16
// phone count at 2) and the phone table (offset at 348, size at 352;
// 28-byte records, u16 word index at 4, u16 position in the word at 6).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/decoder/YatAlignEntry.h"

namespace Corvane::Evaluation {

// Output statuses.
constexpr uint32_t kYatTrackWithdrawn = 0;
constexpr uint32_t kYatTrackRead = 1;
constexpr uint32_t kYatTrackPartly = 2;

// The output area: 1024 bytes of 8-byte entries.
constexpr uint32_t kYatTrackOutputEntries = 128;
// List capacity: 5 x words of the grammar, at least this.
constexpr uint32_t kYatTrackMinCapacity = 64;

struct YatTrackItem {
  uint32_t status;
  uint16_t word;
};

struct YatTrackerState {
  YatTrackItem output[kYatTrackOutputEntries];
  // `capacity` items each, in one heap block after the state block.
  YatTrackItem* current;
  YatTrackItem* previous;
  uint16_t* currentStart;
  uint16_t* previousStart;
  uint16_t capacity;
  uint16_t previousCount;
};

struct YatTracker {
  YatCore* core;
  // The grammar's table part, and its size in bytes.
  const uint8_t* grammar;
  uint32_t grammarSize;
  // Word and phone tables, found by YatTrackerInit.
  uint32_t wordOffset;
  uint32_t wordCount;
  uint32_t phoneOffset;
  uint32_t phoneCount;
  // Null until YatTrackerCreate.
  YatTrackerState* state;
  // The lists of YatTrackerInit, or null.
  void* lists;
};

// Allocates the state block (the tracker's other fields are cleared).
// Codes: 0; qvORVU_ERR_ARGUMENT for a null tracker or core;
// qvORVU_ERR_MEMORY.
OrvuCode YatTrackerCreate(YatTracker* tracker, YatCore* core);

// Sizes the lists for the grammar's table part of `size` bytes (capacity
// 5 x words, at least 64) and allocates them (old lists are given back);
// the lists start empty. Codes: 0; qvORVU_ERR_ARGUMENT for a null tracker
// or grammar, or tables that do not lie in the grammar (or more than 13107
// words: the capacity is a u16); qvORVU_ERR_STATE without a state block;
// qvORVU_ERR_MEMORY.
OrvuCode YatTrackerInit(YatTracker* tracker, const uint8_t* grammar, uint32_t size);

// Gives the lists and the state block back; null does nothing.
void YatTrackerFree(YatTracker* tracker);

// One tracking result from `count` trace entries (oldest first):
//  1. skipping phones 0, 1 and 50 (and entries whose unit or word lies
//     outside the tables), a new item {1, word} with the entry's start
//     frame whenever the word changes or the position is not the previous
//     position + 1; items beyond the capacity are refused;
//  2. when the last kept phone is not the last of its word, the last item
//     becomes 2 (partly read);
//  3. the previous list is searched for the first item that starts at the
//     first new item's start frame; from there both lists are compared
//     while the words match and the statuses are equal (a previous 1
//     against a new 2 counts as equal and the new item keeps 1). No such
//     item (or no new item): the common part is empty and every previous
//     item follows it;
//  4. output: {0, word} for each previous item after the common part, then
//     each new item after it; entries beyond the 128 of the output area
//     are refused;
//  5. the new list becomes the previous one.
// Codes: 0 with *outList (the output area) and *outCount;
// qvORVU_ERR_ARGUMENT for a null argument or a count of 0;
// qvORVU_ERR_STATE without a state block or lists.
OrvuCode YatDecGetTrackResult(YatTracker* tracker, const YatAlignEntry* entries, uint32_t count,
                              const YatTrackItem** outList, uint32_t* outCount);

}  // namespace Corvane::Evaluation
