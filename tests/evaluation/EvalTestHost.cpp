/*
 * Stands in for an engine's host in tests: callbacks hand out memory, keep one session file as a
 * byte vector, and record notices. Block wires the callbacks into an init block with the host
 * itself as user data, and the static functions get back to the host through that pointer. The
 * file outlives its handles, so bytes written through one open can be read or mapped later. A
 * separate in-memory package serves reads from its own bytes.
 */
#include "evaluation/EvalTestHost.h"

#include <cstring>
#include <string>

#include "evaluation/core/YatSesFile.h"

namespace Corvane::Evaluation::Testing {

namespace {

EvalTestHost* HostOf(void* user) { return static_cast<EvalTestHost*>(user); }

}  // namespace

// The block stores this host's address, so the host must stay in place while the block's callbacks
// can run. Declined callbacks stay null from the value initialisation.
OrvuInitBlock EvalTestHost::Block(bool withAllocator, bool withNotify) {
  OrvuInitBlock b{};
  b.nSize = sizeof(OrvuInitBlock);
  if (withAllocator) {
    b.pfnAlloc = &Alloc;
    b.pfnFree = &Free;
  }
  b.pfnOpen = &Open;
  b.pfnClose = &Close;
  b.pfnRead = &Read;
  b.pfnWrite = &Write;
  if (withNotify) b.pfnNotify = &Notify;
  b.pUserData = this;
  return b;
}

void* EvalTestHost::Alloc(void* user, uint32_t reserved, uint32_t size) {
  return Engines::Testing::EngineTestHost::Alloc(&HostOf(user)->_memory, reserved, size);
}

void EvalTestHost::Free(void* user, void* memory) {
  Engines::Testing::EngineTestHost::Free(&HostOf(user)->_memory, memory);
}

int32_t EvalTestHost::Notify(void* user, void* second, uint32_t code, uint32_t, void*) {
  // A sender may pass 0 for the first two arguments (the grammar begin's
  // 267 does): no host to record it under, so it is ignored and answered 0.
  if (user == nullptr) return 0;
  // The heap-lock and teardown notices come with the host's user data; every
  // other notice (log lines, grammar, results) with the instance handle,
  // whose creation block holds it.
  const bool withUserData = code == kYatNoticeHeapEnter || code == kYatNoticeHeapLeave || code == kYatNoticeDestroyed;
  EvalTestHost* host =
      withUserData ? HostOf(user) : HostOf(static_cast<OrvuInstance*>(user)->core.block.pUserData);
  host->_notices.push_back(Notice{user, second, code});
  // The snapshot is copied during the call, so the record does not depend on the sender's memory
  // afterwards.
  if (code == kYatNoticeDestroyed) {
    YatCoreSnapshot copy;
    std::memcpy(&copy, second, sizeof copy);
    host->_snapshot = copy;
  }
  // Counting starts at 1: with _answerAt 3, the third recorded notice gets _answer and the others
  // get 0. Notices with a null user are not counted.
  return ++host->_noticeCalls == host->_answerAt ? host->_answer : 0;
}

void* EvalTestHost::Open(void* user, const char16_t* name, uint32_t mode, uint32_t share) {
  EvalTestHost* host = HostOf(user);
  if (std::u16string(name) != kYatSesFileName || share != kYatSesOpenShare) return nullptr;
  if (mode == kYatSesOpenRead) {
    ++host->opensForReading;
    if (host->refuseOpen || !host->file) return nullptr;
  } else if (mode == kYatSesOpenWrite) {
    ++host->opensForWriting;
    if (host->refuseOpen) return nullptr;
    // Opening for writing empties the file; a refused open returns earlier and leaves the old
    // bytes intact.
    host->file.emplace();
  } else {
    return nullptr;
  }
  ++host->openFiles;
  return &*host->file;
}

int32_t EvalTestHost::Close(void* user, void*) {
  --HostOf(user)->openFiles;
  return 1;
}

int32_t EvalTestHost::Read(void*, void* file, void* buffer, int32_t offset, uint32_t count) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(file);
  // Reads are all or nothing. The sum is 64-bit because offset 4 plus count 0xFFFFFFFF would wrap
  // to 3 in 32 bits and pass.
  if (offset < 0 || uint64_t(offset) + count > bytes->size()) return 0;
  if (count != 0) std::memcpy(buffer, bytes->data() + offset, count);
  return 1;
}

int32_t EvalTestHost::Write(void*, void* file, void* buffer, int32_t offset, uint32_t count) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(file);
  if (offset < 0) return 0;
  // Writing past the end zero-fills the gap: 4 bytes at offset 8 of a 5-byte file make 12 bytes,
  // with 5 to 7 zero.
  if (uint64_t(offset) + count > bytes->size()) bytes->resize(uint64_t(offset) + count);
  if (count != 0) std::memcpy(bytes->data() + offset, buffer, count);
  return 1;
}

const void* EvalTestHost::Map(void* user, const char16_t* name, uint32_t* size) {
  EvalTestHost* host = HostOf(user);
  ++host->maps;
  if (std::u16string(name) != kYatSesFileName || !host->file) return nullptr;
  *size = host->mappedSize.value_or(static_cast<uint32_t>(host->file->size()));
  // This points into the live vector, so a later write that grows the file can invalidate it.
  return host->file->data();
}

void EvalTestHost::Unmap(void* user, void*) { ++HostOf(user)->unmaps; }

OrvuResource MemPackage::Resource() {
  OrvuResource r{};
  r.hFile = this;
  r.pfnRead = &Read;
  return r;
}

int32_t MemPackage::Read(void* file, void* buffer, int32_t offset, uint32_t count) {
  auto* package = static_cast<MemPackage*>(file);
  ++package->reads;
  if (offset < 0 || uint64_t(offset) + count > package->bytes.size()) return 0;
  if (count != 0) std::memcpy(buffer, package->bytes.data() + offset, count);
  // Success is -1 here, where the host's Read gives 1; failure is 0 in both.
  return -1;
}

}  // namespace Corvane::Evaluation::Testing
