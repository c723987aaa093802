// Arbitrary bytes as an evaluation-engine resource package, read through
// qvReadResource, the package sets, section lookup (also of sections laid
// out as packages), the typed stream reads and blocks, with and without a
// paged cache whose shape the first two bytes choose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzPackageImage.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/ResourceReader.h"
#include "evaluation/core/YatArena.h"

using namespace Corvane::Evaluation;

namespace {

using fuzzimage::Image;
using fuzzimage::ReadImage;

void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }
void Free(void*, void* p) { std::free(p); }

// The GUID of directory entry `index`, as stored, when the bytes hold it.
YatGuid EntryGuid(const Image& image, uint32_t index) {
  // Stays all zero when the entry lies outside the image, so callers still get a GUID to look up.
  YatGuid g{};
  // Entries are 28 bytes each after the first 16 bytes, so entry 2 starts at 72. The sum is 64-bit
  // and cannot wrap for a large index.
  const uint64_t at = 16 + uint64_t{index} * 28;
  if (at + 16 > image.size) return g;
  const uint8_t* p = image.bytes + at;
  // Built byte by byte, low byte first, so neither the alignment of the entry nor the host's byte
  // order matters.
  g.Data1 = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  g.Data2 = uint16_t(p[4] | p[5] << 8);
  g.Data3 = uint16_t(p[6] | p[7] << 8);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

// Reads a section with each kind of call, then treats it as a package and recurses into what it
// finds there. Depth bounds the recursion: 2 allows two nested levels, 0 stops after the plain
// reads.
void WalkStream(ResEnv* env, ResStream* s, uint32_t depth) {
  if (s == nullptr) return;
  const uint32_t length = s->end - s->start;
  (void)ResReadU8(env, s);
  (void)ResReadU16(env, s);
  (void)ResReadU32(env, s);
  uint16_t values[8];
  (void)ResReadU16Array(env, s, values, 8);
  uint32_t words[4];
  (void)ResReadU32Array(env, s, words, 4);
  // Block sizes come from the section's length, so the input steers them: 0 to 299 bytes here, 0
  // to 16 values below. The last element is touched so that a block shorter than asked for shows
  // up.
  const uint8_t* block = ResGetBlock(env, s, length % 300);
  if (block != nullptr && length % 300 != 0) (void)block[length % 300 - 1];
  ResReleaseBlock(env, s);
  const uint16_t* u16 = ResGetU16Block(env, s, length % 17);
  if (u16 != nullptr && length % 17 != 0) (void)u16[length % 17 - 1];
  ResReleaseBlock(env, s);
  if (depth == 0) return;
  // The section as a package of its own.
  ResStream whole = *s;
  // The reads above moved the position. Rewinding a copy leaves the caller's stream where it was.
  whole.position = whole.start;
  ResPackageSet nested{&whole, 1};
  const YatGuid probe{0x01020304u, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  // When nothing matches, inner is null and the nested walk returns at once.
  ResStream* inner = ResFindSection(&nested, env, probe);
  WalkStream(env, inner, depth - 1);
  ResFreeStream(env, inner);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t shape = data[0];
  const uint8_t cacheShape = data[1];
  Image image{data + 2, size - 2};

  OrvuInitBlock block{};
  block.nSize = sizeof block;
  block.pfnAlloc = &Alloc;
  block.pfnFree = &Free;
  OrvuInstance* instance = nullptr;
  if (YatCoreCreate(&instance, &block) != qvORVU_OK) __builtin_trap();

  // Pages are 16 to 2048 bytes, 1, 2, 4 or 8 of them, with 0 to 7 extra. For example 0x4B gives
  // 128-byte pages, 2 pages and 2 extra.
  const uint32_t pageSize = 16u << (cacheShape & 7);
  const uint32_t pageCount = 1u << ((cacheShape >> 3) & 3);
  const uint32_t extra = cacheShape >> 5;
  std::vector<uint8_t> state(pageCount + extra);
  std::vector<uint8_t> pages(size_t{pageSize} * (pageCount + extra));
  OrvuResource resource{};
  resource.hFile = &image;
  resource.pfnRead = &ReadImage;
  // Without this bit the cache fields keep their zeros and the package is read with no page cache.
  if (shape & 1) {
    resource.pPageState = state.data();
    resource.pPages = pages.data();
    resource.nPageSize = pageSize;
    resource.nPageCount = pageCount;
    resource.nExtraPages = extra;
  }

  // The third entry number is the upper seven bits of shape, 0 to 127, and may lie beyond the
  // image.
  const YatGuid guids[3] = {EntryGuid(image, 0), EntryGuid(image, 1), EntryGuid(image, shape >> 1)};
  for (const YatGuid& guid : guids) {
    uint32_t sectionBytes = 0;
    // With no output buffer the call only reports the section's size, which the second call needs.
    if (qvReadResource(&instance->core, &resource, &guid, nullptr, &sectionBytes) != qvORVU_OK) continue;
    // The directory may promise more than the bytes hold; such a section
    // cannot be read, and a buffer for it is not worth making.
    if (sectionBytes > image.size) continue;
    // Exactly the reported size, so a write past it is a heap overflow.
    std::vector<uint8_t> buffer(sectionBytes);
    void* out = buffer.data();
    const OrvuCode code = qvReadResource(&instance->core, &resource, &guid, &out, &sectionBytes);
    if (code != qvORVU_OK && code != qvORVU_ERR_RESOURCE) __builtin_trap();
  }

  alignas(16) uint8_t scratch[4096];
  ResEnv* env = YatArenaInit(scratch, sizeof scratch);
  ResCache cache;
  ResCacheInit(&cache, &resource, 0);
  ResPackageSet* set = ResOpenStream(env, &cache);
  if (set != nullptr) {
    // Taken after the set is opened, so it includes the set's own use. Each round must free
    // everything it took to return to this figure.
    const uint32_t before = YatArenaFreeBytes(env->arena);
    for (const YatGuid& guid : guids) {
      ResStream* section = ResFindSection(set, env, guid);
      if (section != nullptr && (section->end < section->start || section->end > cache.packageLength)) {
        __builtin_trap();
      }
      WalkStream(env, section, 2);
      ResFreeStream(env, section);
      ResPackageSet* index = ResIndexSections(set, env, guid);
      if (index != nullptr) {
        // These streams belong to the index and are given back together by ResCloseStream, not one
        // at a time.
        for (uint32_t i = 0; i < index->count; ++i) WalkStream(env, &index->streams[i], 1);
        ResCloseStream(env, index);
      }
      if (YatArenaFreeBytes(env->arena) != before) __builtin_trap();
    }
    WalkStream(env, &set->streams[0], 1);
    ResCloseStream(env, set);
  }
  YatCoreDestroy(instance);
  return 0;
}
