// A test double of the host behind an OrvuInitBlock: the counting allocator
// of the engine tests, a recording notify callback that can answer non-zero
// at its k-th call, and an in-memory session-state file reachable through
// the open/read/write/close callbacks or through map/unmap. One object is
// the pUserData of every callback of the blocks it fills.
//
// Also an in-memory resource package behind an OrvuResource.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engines/EngineTestHost.h"
#include "evaluation/core/OrvuInstance.h"

namespace Corvane::Evaluation::Testing {

class EvalTestHost {
 public:
  struct Notice {
    void* first;
    void* second;
    uint32_t code;
  };

  EvalTestHost() = default;
  EvalTestHost(const EvalTestHost&) = delete;
  EvalTestHost& operator=(const EvalTestHost&) = delete;

  // nSize, the allocator (unless `withAllocator` is false), the file
  // callbacks and, with `withNotify`, the recording notify callback.
  OrvuInitBlock Block(bool withAllocator = true, bool withNotify = true);

  Engines::Testing::EngineTestHost& memory() { return _memory; }

  // Notify: the k-th call (1-based) answers `answer`, all others 0.
  void AnswerNoticeAt(int64_t call, int32_t answer) {
    _answerAt = call;
    _answer = answer;
  }
  const std::vector<Notice>& Notices() const { return _notices; }
  // The snapshot that came with the last notice 0.
  const std::optional<YatCoreSnapshot>& Snapshot() const { return _snapshot; }

  // The session-state file: absent until set. Opening for writing creates
  // it empty.
  std::optional<std::vector<uint8_t>> file;
  // Every open fails, for reading and for writing.
  bool refuseOpen = false;
  int32_t opensForReading = 0;
  int32_t opensForWriting = 0;
  int32_t openFiles = 0;
  // Map: when set, pfnMap hands out `file` with this size (the true size
  // when it is none) instead of opening it.
  bool useMap = false;
  std::optional<uint32_t> mappedSize;
  bool withUnmap = true;
  int32_t maps = 0;
  int32_t unmaps = 0;

  static void* Alloc(void* user, uint32_t reserved, uint32_t size);
  static void Free(void* user, void* memory);
  static int32_t Notify(void* user, void* second, uint32_t code, uint32_t arg, void* data);
  static void* Open(void* user, const char16_t* name, uint32_t mode, uint32_t share);
  static int32_t Close(void* user, void* file);
  static int32_t Read(void* user, void* file, void* buffer, int32_t offset, uint32_t count);
  static int32_t Write(void* user, void* file, void* buffer, int32_t offset, uint32_t count);
  static const void* Map(void* user, const char16_t* name, uint32_t* size);
  static void Unmap(void* user, void* image);

 private:
  Engines::Testing::EngineTestHost _memory;
  int64_t _answerAt = 0;
  int32_t _answer = 0;
  int64_t _noticeCalls = 0;
  std::vector<Notice> _notices;
  std::optional<YatCoreSnapshot> _snapshot;
};

// An in-memory package behind an OrvuResource (no cache unless the caller
// adds one). Reads count.
struct MemPackage {
  std::vector<uint8_t> bytes;
  int64_t reads = 0;
  OrvuResource Resource();
  static int32_t Read(void* file, void* buffer, int32_t offset, uint32_t count);
};

}  // namespace Corvane::Evaluation::Testing
