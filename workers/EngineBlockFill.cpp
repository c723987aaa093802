#include "workers/EngineBlockFill.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Corvane::SoundUtility {

using Engines::EngineInitParam;

namespace {

// Positions the stream unless the offset asks for the current position. A
// negative offset other than -1 cannot be a position and fails like a
// refused seek.
bool PositionFor(std::FILE* stream, int32_t offset) {
  if (offset == -1) return true;
  if (offset < 0) return false;
  return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0;
}

// A process-wide block is filled once, under the run-time's once-only
// initialisation of function-local statics. Filling it anew before every
// engine start (clearing it first) would let one thread clear the block
// while another thread's engine is copying it; since every fill writes the
// same values, one fill gives the same block without that window.
EngineInitParam MakeLibraryInitParam() {
  EngineInitParam block;
  FillEngineInitParam(&block);
  return block;
}

}  // namespace

void* EngineAlloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }

void EngineFree(void*, void* memory) { std::free(memory); }

void* EngineFileOpen(void*, const char* path) {
  if (path == nullptr) return nullptr;
  return std::fopen(path, "rb");
}

int32_t EngineFileClose(void*, void* file) {
  if (file == nullptr) return 0;
  return std::fclose(static_cast<std::FILE*>(file)) == 0 ? 1 : 0;
}

int32_t EngineFileRead(void*, void* file, void* buffer, int32_t offset, uint32_t count) {
  auto* stream = static_cast<std::FILE*>(file);
  if (stream == nullptr || (buffer == nullptr && count != 0)) return 0;
  if (!PositionFor(stream, offset)) return 0;
  return std::fread(buffer, 1, count, stream) == count ? 1 : 0;
}

int32_t EngineFileWrite(void*, void* file, void* buffer, int32_t offset, uint32_t count) {
  auto* stream = static_cast<std::FILE*>(file);
  if (stream == nullptr || (buffer == nullptr && count != 0)) return 0;
  if (!PositionFor(stream, offset)) return 0;
  return std::fwrite(buffer, 1, count, stream) == count ? 1 : 0;
}

void FillEngineInitParam(EngineInitParam* block) {
  if (block == nullptr) return;
  std::memset(block, 0, sizeof *block);
  block->nSize = sizeof(EngineInitParam);
  block->nReserved2 = -1;
  block->pfnAlloc = &EngineAlloc;
  block->pfnFree = &EngineFree;
  block->pfnOpen = &EngineFileOpen;
  block->pfnClose = &EngineFileClose;
  block->pfnRead = &EngineFileRead;
  block->pfnWrite = &EngineFileWrite;
}

EngineInitParam* FillAqcInitParam() {
  static EngineInitParam block = MakeLibraryInitParam();
  return &block;
}

EngineInitParam* FillVadInitParam() {
  static EngineInitParam block = MakeLibraryInitParam();
  return &block;
}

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
