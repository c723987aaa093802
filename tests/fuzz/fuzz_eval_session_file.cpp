// Arbitrary bytes as the evaluation engine's session-state file "qvYatSes",
// loaded through the file callbacks (with and without checksum checks) and
// as a mapped image whose reported size the first byte may shorten.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatSesState.h"

using namespace Corvane::Evaluation;

namespace {

struct File {
  const uint8_t* bytes;
  uint32_t size;
  uint32_t reportedSize;
  int32_t open;
};

File* FileOf(void* user) { return static_cast<File*>(user); }

void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }
void Free(void*, void* p) { std::free(p); }

void* Open(void* user, const char16_t*, uint32_t mode, uint32_t) {
  if (mode != 1) return nullptr;  // nothing is written back here
  ++FileOf(user)->open;
  return user;
}
int32_t Close(void* user, void*) {
  --FileOf(user)->open;
  return 1;
}
int32_t Read(void* user, void*, void* buffer, int32_t offset, uint32_t count) {
  const File* f = FileOf(user);
  if (offset < 0 || uint64_t(offset) + count > f->size) return 0;
  if (count != 0) std::memcpy(buffer, f->bytes + offset, count);
  return 1;
}
int32_t Write(void*, void*, void*, int32_t, uint32_t) { return 0; }
const void* Map(void* user, const char16_t*, uint32_t* size) {
  *size = FileOf(user)->reportedSize;
  return FileOf(user)->bytes;
}
void Unmap(void* user, void*) { --FileOf(user)->open; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t shorten = data[0];
  File file{data + 1, static_cast<uint32_t>(size - 1), 0, 0};
  file.reportedSize = file.size > shorten ? file.size - shorten : 0;
  for (int32_t variant = 0; variant < 3; ++variant) {
    OrvuInitBlock block{};
    block.nSize = sizeof block;
    block.bCheckSum = variant == 1 ? 0 : 1;
    block.pfnAlloc = &Alloc;
    block.pfnFree = &Free;
    block.pfnOpen = &Open;
    block.pfnClose = &Close;
    block.pfnRead = &Read;
    block.pfnWrite = &Write;
    if (variant == 2) {
      block.pfnMap = &Map;
      block.pfnUnmap = &Unmap;
      file.open = 1;  // the map's own count, given back by the unmap
    }
    block.pUserData = &file;
    OrvuInstance* instance = nullptr;
    if (YatCoreCreate(&instance, &block) != qvORVU_OK) __builtin_trap();
    YatSesState* start = nullptr;
    YatSesState* adapted = nullptr;
    if (YatSesStateLoad(instance, &start, &adapted) != qvORVU_OK) __builtin_trap();
    if (instance->core.openFileCount != 0) __builtin_trap();
    // Every path gives back what it opened or mapped.
    if (file.open != 0) __builtin_trap();
    file.open = 0;
    if (YatSesStateSave(instance, start, adapted) != qvORVU_OK) __builtin_trap();
    YatCoreDestroy(instance);
  }
  return 0;
}
