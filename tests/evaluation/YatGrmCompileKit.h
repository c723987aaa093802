// The whole grammar compile for the fuzz target and the benchmark (no test
// framework): an engine instance whose heap takes every block from a
// counting allocator (no work memory, so live and peak bytes are the
// heap's), the grammar layer over a front-end package image, a triphone
// table of `kKitModels` models made here (model of entry i: i mod 97 + 5),
// and one begin-append-compile run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/grammar/YatGrmLayer.h"

namespace YatGrmKit {

using namespace Corvane::Evaluation;

constexpr uint32_t kKitModels = 102;

// Counts the blocks and bytes handed out; can refuse from its k-th call.
struct CountingHeap {
  int64_t calls = 0;
  int64_t failAt = 0;  // 0: never
  int64_t liveBlocks = 0;
  uint64_t liveBytes = 0;
  uint64_t peakBytes = 0;

  static void* Alloc(void* user, uint32_t, uint32_t size) {
    auto* h = static_cast<CountingHeap*>(user);
    ++h->calls;
    if (h->failAt != 0 && h->calls >= h->failAt) return nullptr;
    auto* p = static_cast<uint8_t*>(std::malloc(size + 16u));
    if (p == nullptr) return nullptr;
    std::memcpy(p, &size, sizeof size);
    ++h->liveBlocks;
    h->liveBytes += size;
    if (h->liveBytes > h->peakBytes) h->peakBytes = h->liveBytes;
    return p + 16;
  }
  static void Free(void* user, void* memory) {
    if (memory == nullptr) return;
    auto* h = static_cast<CountingHeap*>(user);
    uint8_t* p = static_cast<uint8_t*>(memory) - 16;
    uint32_t size = 0;
    std::memcpy(&size, p, sizeof size);
    --h->liveBlocks;
    h->liveBytes -= size;
    std::free(p);
  }
};

// The resource record's read callback over bytes in memory: -1 on success,
// 0 for a range outside them.
struct Image {
  const uint8_t* bytes;
  size_t size;
  static int32_t Read(void* file, void* buffer, int32_t offset, uint32_t count) {
    const auto* image = static_cast<const Image*>(file);
    if (offset < 0 || static_cast<uint64_t>(offset) + count > image->size) return 0;
    if (count != 0) std::memcpy(buffer, image->bytes + offset, count);
    return -1;
  }
};

inline std::vector<uint16_t> MakeTriphones() {
  std::vector<uint16_t> t(kYatTriphoneEntries);
  for (uint32_t i = 0; i < kYatTriphoneEntries; ++i) t[i] = static_cast<uint16_t>(i % 97 + 5);
  return t;
}

// The block the API's grammar begin fills: mode 1, kind 1, option -1,
// 256 bytes per append, one append, 64 words.
inline YatGrmBlock ReadTextBlock(uint16_t maxBytes = 256, uint16_t budget = 64) {
  YatGrmBlock b{};
  b.mode = 1;
  b.kind = 1;
  b.option = 0xFFFFFFFFu;
  b.maxBytesPerAppend = maxBytes;
  b.maxAppends = 1;
  b.wordBudget = budget;
  return b;
}

// One instance with its grammar layer. `ok` is false when the instance or
// the layer could not be made.
struct Compiler {
  explicit Compiler(const std::vector<uint8_t>& package) : image{package.data(), package.size()} {
    triphones = MakeTriphones();
    table.entries = triphones.data();
    table.modelCount = kKitModels;
    OrvuInitBlock block{};
    block.nSize = sizeof(OrvuInitBlock);
    block.pfnAlloc = CountingHeap::Alloc;
    block.pfnFree = CountingHeap::Free;
    block.pUserData = &heap;
    if (YatCoreCreate(&instance, &block) != qvORVU_OK) return;
    baselineBlocks = heap.liveBlocks;
    resource.hFile = &image;
    resource.pfnRead = Image::Read;
    std::memset(&layer, 0, sizeof layer);
    ok = YatGrmCreate(instance, &resource, &layer) == qvORVU_OK;
  }
  ~Compiler() {
    if (ok) YatGrmDestroy(&layer);
    if (instance != nullptr) YatCoreDestroy(instance);
  }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  struct Result {
    OrvuCode begin = 0, append = 0, end = 0;
  };
  // Begin, one append of `text`, compile.
  Result Compile(const uint8_t* text, uint32_t size, const YatGrmBlock& block = ReadTextBlock()) {
    Result r;
    r.begin = YatGrmBegin(&layer, &block);
    if (r.begin != qvORVU_OK) return r;
    r.append = YATGrammarAppend(&layer, text, size);
    r.end = YatGrmEnd(&layer, &table, 0);
    return r;
  }

  CountingHeap heap;
  Image image;
  OrvuResource resource{};
  std::vector<uint16_t> triphones;
  YatTriphoneTable table{};
  OrvuInstance* instance = nullptr;
  int64_t baselineBlocks = 0;
  YatGrmLayer layer;
  bool ok = false;
};

}  // namespace YatGrmKit
