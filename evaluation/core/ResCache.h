// One opened resource package: the host's read (and optional map) callback,
// the package length, and the optional paged read cache of its
// OrvuResource record.
//
// Paged cache: the page memory holds (page count + extra pages) slots of one
// page each, and each slot has a state byte. Package offset `off` maps to
// slot (off >> page shift) & slot mask with the tag off >> (page shift +
// log2 page count); a read that starts in the last slots may run on into
// the extra slots. A slot whose state byte is not the tag is filled with
// its whole page, but never beyond the package length read at set-up, so
// the last page of a package whose length is no multiple of the page size
// is filled as far as the package goes. State 0xFF is empty.
//
// The tag is one byte (0xFF excluded), so the cache can only tell apart the
// pages of a package of at most 255 x page size x page count bytes; a longer
// package, and every read that reaches beyond the package length, is read
// straight through pfnRead. So is every read while the cache is locked (a
// block of ResGetBlock points into it).
#pragma once

#include <cstdint>

#include "api/EngineBlocks.h"
#include "evaluation/core/YatArena.h"

namespace Corvane::Evaluation {

using OrvuResReadFn = SoundUtility::OrvuResReadFn;
using OrvuResMapFn = SoundUtility::OrvuResMapFn;

constexpr uint8_t kResPageEmpty = 0xFF;
// The package length field of a package head.
constexpr uint32_t kResPackageLengthOffset = 8;

struct ResCache {
  void* hFile;
  // The u32 at package offset 8 when the cache was set up; 0 when that read
  // failed (or the package is empty).
  uint32_t packageLength;
  uint8_t resourceIndex;
  OrvuResReadFn pfnRead;
  OrvuResMapFn pfnMap;
  // Null when the record has no cache, or the package is too long for the
  // tag: then every read goes through pfnRead.
  uint8_t* pageState;
  uint8_t* pages;
  uint32_t pageShift;
  uint32_t tagShift;
  uint32_t offsetMask;
  uint32_t slotMask;
  uint32_t pageSize;
  uint32_t totalSlots;
  // Non-zero while a block of ResGetBlock points into the page memory.
  uint32_t locked;
};

// Whether `resource` can be read: a read callback, and either no cache
// (pPageState and pPages null) or a cache with page memory and page size and
// count that are non-zero powers of two.
bool ResIsValid(const SoundUtility::OrvuResource* resource);

// Sets up `cache` for `resource` (index `resourceIndex`): reads the package
// length, empties every slot. False for a record that ResIsValid refuses;
// the cache then has no callbacks and every read fails.
bool ResCacheInit(ResCache* cache, const SoundUtility::OrvuResource* resource, uint8_t resourceIndex);

// Reads `count` bytes at package `offset` into `buffer`, through the pages
// when it can. Sets env->status to 1 or 0 (when env is given) and returns
// the same as a bool.
bool ResRead(ResEnv* env, ResCache* cache, uint32_t offset, void* buffer, uint32_t count);

// Answers of ResCachePages.
enum class ResPagesResult : int32_t { kNotCached, kFilled, kReadFailed };

// Fills the slots that `count` bytes at `offset` need and points `*out` at
// the first byte in page memory. kNotCached when the read cannot go through
// the pages (no cache, locked, beyond the package, past the extra slots).
ResPagesResult ResCachePages(ResCache* cache, uint32_t offset, uint32_t count, const uint8_t** out);

}  // namespace Corvane::Evaluation
