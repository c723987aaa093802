/*
 * Reads byte ranges of a resource package through the host's callbacks, with an optional page
 * cache in memory that the OrvuResource record supplies. ResCacheInit must run first: it copies
 * the callbacks, learns the package length and decides whether the pages can be used. ResRead then
 * asks ResCachePages, which fills the slots a range needs, and falls back to a direct callback
 * read when the pages do not apply. A failed page fill is not retried that way.
 */
#include "evaluation/core/ResCache.h"

#include <cstring>

#include "engines/runtime/ByteReader.h"

namespace Corvane::Evaluation {

namespace {

// Tags 0 to 254; 255 marks an empty slot.
constexpr uint64_t kTagCount = 255;

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Needs a non-zero power of two, as the loop ends only on an exact match: 1024 gives 10.
// ResCacheInit calls it after ResIsValid has checked both values.
uint32_t Log2(uint32_t powerOfTwo) {
  uint32_t shift = 0;
  while ((uint32_t{1} << shift) != powerOfTwo) ++shift;
  return shift;
}

// The host's read callback takes a signed offset: offsets from 2^31 on
// cannot be asked for.
bool DirectRead(const ResCache* cache, uint64_t offset, void* buffer, uint32_t count) {
  if (cache->pfnRead == nullptr) return false;
  if (count == 0) return true;
  if (offset > INT32_MAX) return false;
  return cache->pfnRead(cache->hFile, buffer, static_cast<int32_t>(offset), count) != 0;
}

// Unlike DirectRead it does not test its callback, so callers pick it only when pfnMap is set.
bool MappedRead(const ResCache* cache, uint64_t offset, void* buffer, uint32_t count) {
  if (count == 0) return true;
  if (offset > INT32_MAX) return false;
  const void* bytes = cache->pfnMap(cache->hFile, static_cast<int32_t>(offset), count);
  if (bytes == nullptr) return false;
  std::memcpy(buffer, bytes, count);
  return true;
}

}  // namespace

bool ResIsValid(const SoundUtility::OrvuResource* resource) {
  if (resource == nullptr || resource->pfnRead == nullptr) return false;
  if (resource->pPageState == nullptr) return resource->pPages == nullptr;
  return resource->pPages != nullptr && IsPowerOfTwo(resource->nPageSize) &&
         IsPowerOfTwo(resource->nPageCount);
}

bool ResCacheInit(ResCache* cache, const SoundUtility::OrvuResource* resource, uint8_t resourceIndex) {
  *cache = ResCache{};
  cache->resourceIndex = resourceIndex;
  if (!ResIsValid(resource)) return false;
  cache->hFile = resource->hFile;
  cache->pfnRead = resource->pfnRead;
  cache->pfnMap = resource->pfnMap;

  uint8_t lengthBytes[4] = {};
  // No pages are set up yet, so this goes straight to pfnRead, even when pfnMap exists. A failure
  // leaves the length 0 and the set-up still succeeds; ResCachePages then refuses every range.
  if (DirectRead(cache, kResPackageLengthOffset, lengthBytes, sizeof lengthBytes)) {
    Engines::ByteReader reader(lengthBytes, sizeof lengthBytes);
    cache->packageLength = reader.U32();
  }

  if (resource->pPageState == nullptr) return true;
  const uint64_t slots = uint64_t{resource->nPageCount} + resource->nExtraPages;
  // With 8 pages of 1024 bytes the shift is 10 + 3 = 13, and the cache reaches 255 x 8192 =
  // 2088960 bytes.
  const uint32_t tagShift = Log2(resource->nPageSize) + Log2(resource->nPageCount);
  // Page size x page count is at most 2^62; from 2^32 on every u32 length
  // is covered.
  const uint64_t reach = tagShift >= 32 ? UINT64_MAX : kTagCount << tagShift;
  // A package that the one-byte tag cannot cover is read without the cache
  // rather than with pages that alias.
  if (slots > UINT32_MAX || cache->packageLength > reach) return true;
  cache->pageState = resource->pPageState;
  cache->pages = resource->pPages;
  cache->pageSize = resource->nPageSize;
  cache->pageShift = Log2(resource->nPageSize);
  cache->tagShift = tagShift;
  cache->offsetMask = resource->nPageSize - 1;
  cache->slotMask = resource->nPageCount - 1;
  cache->totalSlots = static_cast<uint32_t>(slots);
  std::memset(cache->pageState, kResPageEmpty, cache->totalSlots);
  return true;
}

ResPagesResult ResCachePages(ResCache* cache, uint32_t offset, uint32_t count, const uint8_t** out) {
  if (cache->pageState == nullptr || cache->locked != 0 || count == 0) return ResPagesResult::kNotCached;
  if (uint64_t{offset} + count > cache->packageLength) return ResPagesResult::kNotCached;
  const uint32_t inPage = offset & cache->offsetMask;
  const uint64_t slot = (offset >> cache->pageShift) & cache->slotMask;
  // Rounds up to whole pages. With 8 pages of 1024 bytes, 300 bytes at offset 10000 start 784
  // bytes into slot 9 & 7 = 1 with tag 1, and (1023 + 784 + 300) >> 10 = 2 pages are needed.
  const uint64_t pages = (uint64_t{cache->offsetMask} + inPage + count) >> cache->pageShift;
  // Below 255 by the length check at set-up.
  const auto tag = static_cast<uint8_t>(uint64_t{offset} >> cache->tagShift);
  if (slot + pages > cache->totalSlots) return ResPagesResult::kNotCached;
  for (uint64_t s = slot; s < slot + pages; ++s) {
    if (cache->pageState[s] == tag) continue;
    // An extra slot holds the page after the tag's last regular one: with the same sizes, slot 8
    // under tag 1 is package offset 8192 + 8192 = 16384, which slot 0 holds under tag 2.
    const uint64_t pageOffset = (s << cache->pageShift) + (uint64_t{tag} << cache->tagShift);
    // Every page of the read starts inside the package; the last one may
    // end before a whole page.
    const uint64_t left = cache->packageLength - pageOffset;
    const auto fill = static_cast<uint32_t>(left < cache->pageSize ? left : cache->pageSize);
    uint8_t* memory = cache->pages + s * cache->pageSize;
    // The old tag goes before the memory is overwritten, so a failed fill cannot leave broken
    // bytes that a later read takes for a valid page.
    cache->pageState[s] = kResPageEmpty;
    const bool ok = cache->pfnMap != nullptr ? MappedRead(cache, pageOffset, memory, fill)
                                             : DirectRead(cache, pageOffset, memory, fill);
    if (!ok) return ResPagesResult::kReadFailed;
    cache->pageState[s] = tag;
  }
  *out = cache->pages + slot * cache->pageSize + inPage;
  return ResPagesResult::kFilled;
}

bool ResRead(ResEnv* env, ResCache* cache, uint32_t offset, void* buffer, uint32_t count) {
  bool ok = false;
  if (cache != nullptr && (buffer != nullptr || count == 0)) {
    const uint8_t* cached = nullptr;
    switch (ResCachePages(cache, offset, count, &cached)) {
      case ResPagesResult::kFilled:
        std::memcpy(buffer, cached, count);
        ok = true;
        break;
      case ResPagesResult::kReadFailed:
        ok = false;
        break;
      case ResPagesResult::kNotCached:
        ok = cache->pfnMap != nullptr ? MappedRead(cache, offset, buffer, count)
                                      : DirectRead(cache, offset, buffer, count);
        break;
    }
  }
  if (env != nullptr) env->status = ok ? 1 : 0;
  return ok;
}

}  // namespace Corvane::Evaluation
