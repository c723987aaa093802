// A test double of the host behind an engine creation block: a counting
// allocator that can fail its k-th call, a recording lock callback, and file
// callbacks that record what reaches them. One object is the pUserData of
// every callback of the blocks it fills.
//
// Every engine test can thus show "nothing outstanding" after teardown and
// sweep allocation failures (FailAllocationAt(k) for k = 1, 2, ... until the
// operation no longer fails).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines::Testing {

class EngineTestHost {
 public:
  struct LockCall {
    void* runtime;
    uint32_t code;
  };
  struct WriteCall {
    void* file;
    int32_t offset;
    std::vector<uint8_t> bytes;
  };

  EngineTestHost() = default;
  EngineTestHost(const EngineTestHost&) = delete;
  EngineTestHost& operator=(const EngineTestHost&) = delete;
  ~EngineTestHost();

  // A block as the sound workers fill it (nSize, nReserved2 -1, allocator and
  // file callbacks), with this object as its user data. Without
  // `withAllocator` pfnAlloc and pfnFree stay null; with `withLock` pfnLock
  // records its calls.
  EngineInitParam Block(bool withAllocator = true, bool withLock = false);

  // Allocator. The k-th call (1-based) answers null; 0 never fails.
  void FailAllocationAt(int64_t call) { _failAt = call; }
  int64_t AllocationCalls() const { return _allocationCalls; }
  int64_t OutstandingBlocks() const { return static_cast<int64_t>(_live.size()); }
  uint64_t OutstandingBytes() const;
  // Pointers in the order the allocator returned them, and in the order they
  // came back.
  const std::vector<void*>& HandedOut() const { return _handedOut; }
  const std::vector<void*>& GivenBack() const { return _givenBack; }
  // A free of a pointer that the allocator never returned (or twice).
  bool UnknownFree() const { return _unknownFree; }
  // Bytes asked for by each call, in order.
  const std::vector<uint32_t>& RequestedSizes() const { return _requested; }

  // Lock. The k-th call (1-based) answers `answer`; all others 0.
  void AnswerLockAt(int64_t call, int32_t answer) {
    _lockAnswerAt = call;
    _lockAnswer = answer;
  }
  const std::vector<LockCall>& LockCalls() const { return _lockCalls; }

  // Files.
  const std::vector<WriteCall>& Writes() const { return _writes; }
  const std::vector<void*>& Closed() const { return _closed; }
  const std::vector<void*>& Unmapped() const { return _unmapped; }

  static void* Alloc(void* user, uint32_t reserved, uint32_t size);
  static void Free(void* user, void* memory);
  static int32_t Lock(void* user, void* runtime, uint32_t code, uint32_t arg1, uint32_t arg2);
  static void* Open(void* user, const char* path);
  static int32_t Close(void* user, void* file);
  static int32_t Read(void* user, void* file, void* buffer, int32_t offset, uint32_t count);
  static int32_t Write(void* user, void* file, void* buffer, int32_t offset, uint32_t count);
  static void Unmap(void* user, void* memory);

 private:
  int64_t _failAt = 0;
  int64_t _allocationCalls = 0;
  std::map<void*, uint32_t> _live;
  std::vector<void*> _handedOut;
  std::vector<void*> _givenBack;
  std::vector<uint32_t> _requested;
  bool _unknownFree = false;

  int64_t _lockAnswerAt = 0;
  int32_t _lockAnswer = 0;
  std::vector<LockCall> _lockCalls;

  std::vector<WriteCall> _writes;
  std::vector<void*> _closed;
  std::vector<void*> _unmapped;
};

}  // namespace Corvane::Engines::Testing
