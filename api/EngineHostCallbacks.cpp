#include "api/EngineHostCallbacks.h"

#include <cstdio>
#include <cstring>

namespace Corvane::SoundUtility {

int32_t EngineFileSeekRead(void* file, void* buffer, int32_t offset, uint32_t count) {
  auto* stream = static_cast<std::FILE*>(file);
  if (stream == nullptr || (buffer == nullptr && count != 0) || offset < 0) return 0;
  if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, count, stream) == count ? -1 : 0;
}

void* OrvuStateOpenNone(void*, const char16_t*, uint32_t, uint32_t) { return nullptr; }

int32_t OrvuNotifyNone(void*, void*, uint32_t, uint32_t, void*) { return 0; }

void FillOrvuInitBlock(OrvuInitBlock* block, OrvuResource* resources) {
  if (block == nullptr) return;
  std::memset(block, 0, sizeof *block);
  block->nSize = sizeof(OrvuInitBlock);
  block->pfnAlloc = &EngineAlloc;
  block->pfnFree = &EngineFree;
  block->pfnOpen = &OrvuStateOpenNone;
  block->pfnClose = &EngineFileClose;
  block->pfnRead = &EngineFileRead;
  block->pfnWrite = &EngineFileWrite;
  block->pfnNotify = &OrvuNotifyNone;
  block->pResources = resources;
}

int32_t OpenOrvuResource(OrvuResource* record, const char* path) {
  if (record == nullptr) return 0;
  std::memset(record, 0, sizeof *record);
  if (path == nullptr) return 0;
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return 0;
  record->hFile = stream;
  record->pfnRead = &EngineFileSeekRead;
  return -1;
}

}  // namespace Corvane::SoundUtility
