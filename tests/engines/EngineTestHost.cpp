/*
 * Fills creation blocks with static callbacks and records what comes through them. The user
 * pointer set in Block leads each recording callback back to its host object, so the host must
 * outlive any runtime made from its blocks. Allocations enter a live map and leave it when freed,
 * and what remains there is what a test sees as outstanding.
 */
#include "EngineTestHost.h"

#include <cstdlib>
#include <cstring>

namespace Corvane::Engines::Testing {

namespace {

EngineTestHost* HostOf(void* user) { return static_cast<EngineTestHost*>(user); }

}  // namespace

EngineTestHost::~EngineTestHost() {
  // A leak is reported by the test (OutstandingBlocks); the memory itself
  // still goes back, so that one failing test does not cascade.
  for (auto& entry : _live) std::free(entry.first);
}

EngineInitParam EngineTestHost::Block(bool withAllocator, bool withLock) {
  EngineInitParam block;
  // Fields not set below stay null or 0, including the pools and the runtime mark.
  std::memset(&block, 0, sizeof block);
  block.nSize = sizeof(EngineInitParam);
  block.nReserved2 = -1;
  if (withAllocator) {
    block.pfnAlloc = &Alloc;
    block.pfnFree = &Free;
  }
  block.pfnUnmap = &Unmap;
  block.pfnOpen = &Open;
  block.pfnClose = &Close;
  block.pfnRead = &Read;
  block.pfnWrite = &Write;
  if (withLock) block.pfnLock = &Lock;
  block.pUserData = this;
  return block;
}

uint64_t EngineTestHost::OutstandingBytes() const {
  uint64_t total = 0;
  for (const auto& entry : _live) total += entry.second;
  return total;
}

void* EngineTestHost::Alloc(void* user, uint32_t, uint32_t size) {
  EngineTestHost* host = HostOf(user);
  ++host->_allocationCalls;
  host->_requested.push_back(size);
  // A refused call still counts and its size is recorded, but it adds no live block.
  if (host->_allocationCalls == host->_failAt) return nullptr;
  // malloc(0) may return null, which would look like a failure.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return nullptr;
  host->_live[memory] = size;
  host->_handedOut.push_back(memory);
  return memory;
}

void EngineTestHost::Free(void* user, void* memory) {
  EngineTestHost* host = HostOf(user);
  host->_givenBack.push_back(memory);
  auto found = host->_live.find(memory);
  // An unknown pointer is recorded but not passed to free, which would be undefined behaviour.
  if (found == host->_live.end()) {
    host->_unknownFree = true;
    return;
  }
  host->_live.erase(found);
  std::free(memory);
}

int32_t EngineTestHost::Lock(void* user, void* runtime, uint32_t code, uint32_t, uint32_t) {
  EngineTestHost* host = HostOf(user);
  host->_lockCalls.push_back({runtime, code});
  // The size after the push is the 1-based call number, so an answer position of 0 never matches.
  return static_cast<int64_t>(host->_lockCalls.size()) == host->_lockAnswerAt ? host->_lockAnswer
                                                                               : 0;
}

void* EngineTestHost::Open(void*, const char*) { return nullptr; }

int32_t EngineTestHost::Close(void* user, void* file) {
  HostOf(user)->_closed.push_back(file);
  return 1;
}

int32_t EngineTestHost::Read(void*, void*, void*, int32_t, uint32_t) { return 0; }

int32_t EngineTestHost::Write(void* user, void* file, void* buffer, int32_t offset, uint32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Copies the bytes, as the caller's buffer may not outlive the call.
  HostOf(user)->_writes.push_back({file, offset, std::vector<uint8_t>(bytes, bytes + count)});
  return 1;
}

void EngineTestHost::Unmap(void* user, void* memory) { HostOf(user)->_unmapped.push_back(memory); }

}  // namespace Corvane::Engines::Testing
