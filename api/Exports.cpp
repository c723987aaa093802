// The exported functions of the library. Each one turns its arguments into
// the instance's or the file operation's arguments, calls once and hands the
// result back. Handles are looked up in the registry of live instances, null
// pointers and negative sizes are answered with 1, and no exception ever
// leaves an export.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "api/AvuKitComponents.h"
#include "api/AvuKitImpl.h"
#include "api/CallbackScope.h"
#include "api/InstanceRegistry.h"
#include "avuKit.h"
#include "base/LogFacade.h"
#include "base/TextConvert.h"
#include "soundfile/AvuFileImpl.h"

using Corvane::SoundUtility::AvuFileImpl;
using Corvane::SoundUtility::AvuKitImpl;
using Corvane::SoundUtility::CallbackScope;
using Corvane::SoundUtility::ExportComponents;
using Corvane::SoundUtility::InstanceRegistry;

namespace {

// Runs the body of an export; an exception (an allocation failure, most
// likely) becomes the result 1 with a log line that is itself guarded.
template <typename Body>
int Guarded(const char* exportName, Body body) {
  // The body's own result passes through unchanged, so a 1 from here may equally be a refusal by
  // the body.
  try {
    return body();
  } catch (...) {
    // Building the log line can allocate and throw in turn. An exception must not cross the C
    // boundary, so a second failure only costs the log line and the caller still gets 1.
    try {
      Corvane::Base::LogStream(Corvane::Base::LOG_LVL_ERR) << exportName << " - failed: out of memory or internal error";
    } catch (...) {
    }
    return 1;
  }
}

// The returned pointer is the export's own hold on the instance. Another thread may take the
// handle out of the registry during the call, and the object still lives until the export returns.
// Null means the handle is not registered.
std::shared_ptr<AvuKitImpl> Find(void* handle) { return InstanceRegistry::Instance().Find(handle); }

// Callers check `text` for null first.
std::string Utf8(const char16_t* text) { return Corvane::Base::WStringToString(text); }

// A buffer the callee reads (`size` bytes) or writes (`capacity` bytes):
// null is allowed only when there is nothing to read or write.
bool BufferUsable(const void* buffer, int size) { return size >= 0 && (buffer != nullptr || size == 0); }

}  // namespace

extern "C" {

// The result is 0 whatever happens. A host recognises a failure only by `*handle` being null,
// which is why it is cleared before anything that can fail.
AVU_EXPORT int avuCreateInstance(void** handle) {
  if (handle == nullptr) return 0;
  *handle = nullptr;
  // Guarded is not used here because it would turn an exception into 1, while this export reports
  // failure through the handle.
  try {
    std::unique_ptr<AvuKitImpl> instance = AvuKitImpl::Create(ExportComponents());
    // Ownership moves into the registry, and the host receives only the value that later lookups
    // go by.
    if (instance) *handle = InstanceRegistry::Instance().Add(std::move(instance));
  } catch (...) {
    *handle = nullptr;
  }
  return 0;
}

// Always answers 0, also for a null or unknown handle. `*handle` is only read; the host's variable
// keeps its old value.
AVU_EXPORT int avuDestoryInstance(void** handle) {
  if (handle == nullptr) return 0;
  try {
    // Removal comes first, so no new export call can find the instance. The registry's hold passes
    // to this local pointer, and when it is the last one the instance is destroyed at the end of
    // this block, on the calling thread. If another export is still running on the instance, its
    // own hold delays that until it returns.
    std::shared_ptr<AvuKitImpl> instance = InstanceRegistry::Instance().Remove(*handle);
    // From inside one of the instance's own callbacks the calling thread
    // belongs to the instance: nothing may wait for it here. The stops are
    // only requested, and the thread releases the instance when it ends.
    if (instance && CallbackScope::IsInside(instance.get())) instance->RequestStopForRelease();
  } catch (...) {
  }
  return 0;
}

AVU_EXPORT int avuSetParam(void* handle, const char16_t* key, const char16_t* value) {
  return Guarded("avuSetParam", [&] {
    if (key == nullptr || value == nullptr) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->SetParam(key, value) : 1;
  });
}

// `buffer` and `length` work in both directions: the request goes in and the answer comes out,
// with `*length` giving the room in char16_t units in and the answer's size out. With room for 4
// units and an answer of 10, `*length` becomes 10, the result is 1 and the buffer still holds the
// request; a second call with room for 10 units can then succeed.
AVU_EXPORT int avuGetParam(void* handle, const char16_t* key, char16_t* buffer, int* length) {
  return Guarded("avuGetParam", [&] {
    if (key == nullptr || length == nullptr) return 1;
    // Kept apart because `*length` is overwritten with the needed size before the two are
    // compared.
    const int capacity = *length;
    // A null buffer with a room of 0 passes. This lets a host ask for the size alone, with an
    // empty request.
    if (!BufferUsable(buffer, capacity)) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    if (!instance) return 1;
    // The request: the buffer's units up to its first NUL, never more than
    // the capacity.
    std::u16string text;
    // The index is tested before the unit is read, so a request that fills the whole buffer needs
    // no NUL, and a null buffer of room 0 is never touched.
    for (int i = 0; i < capacity && buffer[i] != u'\0'; ++i) text.push_back(buffer[i]);
    const int result = instance->GetParam(key, text);
    // A refused request leaves both `*length` and the buffer as they were.
    if (result != 0) return result;
    // Checked before the cast, since a larger size has no int value to report.
    if (text.size() > static_cast<size_t>(INT_MAX)) return 1;
    const int needed = static_cast<int>(text.size());
    *length = needed;
    if (capacity < needed) return 1;
    // Exactly `needed` units are written and no NUL is added, so the host has to take the end of
    // the text from `*length`.
    std::copy(text.begin(), text.end(), buffer);
    return 0;
  });
}

AVU_EXPORT int avuStop(void* handle) {
  return Guarded("avuStop", [&] {
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->Stop() : 1;
  });
}

AVU_EXPORT int avuPause(void* handle) {
  return Guarded("avuPause", [&] {
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->Pause() : 1;
  });
}

AVU_EXPORT int avuContinue(void* handle) {
  return Guarded("avuContinue", [&] {
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->Continue() : 1;
  });
}

// Only the file name is checked here; `begin`, `end` and `user` reach the instance unexamined.
AVU_EXPORT int avuPlay(void* handle, const char16_t* file, int begin, int end, void* user) {
  return Guarded("avuPlay", [&] {
    if (file == nullptr) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->Play(file, begin, end, user) : 1;
  });
}

AVU_EXPORT int avuPlayA(void* handle, const char16_t* leftFile, const char16_t* rightFile, int begin, int end,
                        void* user) {
  return Guarded("avuPlayA", [&] {
    if (leftFile == nullptr || rightFile == nullptr) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->PlayA(leftFile, rightFile, begin, end, user) : 1;
  });
}

AVU_EXPORT int avuPlayBinary(void* handle, const char16_t* type, const char* data, int size, int begin, int end,
                             void* user) {
  return Guarded("avuPlayBinary", [&] {
    // Null data with size 0 passes this test, so the instance must cope with an empty block.
    if (type == nullptr || !BufferUsable(data, size)) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->PlayBinary(type, data, size, begin, end, user) : 1;
  });
}

AVU_EXPORT int avuPlayData(void* handle, const char* data, int length, void* user) {
  return Guarded("avuPlayData", [&] {
    if (!BufferUsable(data, length)) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->PlayData(data, length, user) : 1;
  });
}

AVU_EXPORT int avuRecord(void* handle, const char16_t* file, int maxLength, void* user) {
  return Guarded("avuRecord", [&] {
    if (file == nullptr) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->Record(file, maxLength, user) : 1;
  });
}

AVU_EXPORT int avuScanfile(void* handle, const char16_t* file, int* timeLength, void* user) {
  return Guarded("avuScanfile", [&] {
    if (file == nullptr || timeLength == nullptr) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    if (!instance) return 1;
    // The worker writes the duration while it starts; it stays 0 when the
    // start failed before the file was measured.
    int length = 0;
    // The instance gets the address of a local variable, so it may write the duration only until
    // Scanfile returns, never later from the worker. Once an instance is found, the host's
    // `*timeLength` is set on success and failure alike; a null argument, an unknown handle or an
    // exception leaves it untouched.
    const int result = instance->Scanfile(file, &length, user);
    *timeLength = length;
    return result;
  });
}

AVU_EXPORT int avuScanfileA(void* handle, const char16_t* leftFile, const char16_t* rightFile, int* timeLength,
                            void* user) {
  return Guarded("avuScanfileA", [&] {
    if (leftFile == nullptr || rightFile == nullptr || timeLength == nullptr) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    if (!instance) return 1;
    int length = 0;
    // `length` follows the same rule as in avuScanfile: it must not be written after this call
    // returns.
    const int result = instance->ScanfileA(leftFile, rightFile, &length, user);
    *timeLength = length;
    return result;
  });
}

AVU_EXPORT int avuScanfileBinary(void* handle, const char16_t* type, const char* data, int size, void* user) {
  return Guarded("avuScanfileBinary", [&] {
    if (type == nullptr || !BufferUsable(data, size)) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    return instance ? instance->ScanfileBinary(type, data, size, user) : 1;
  });
}

AVU_EXPORT int avuAudiocheck(void* handle, const char16_t* file, int* timeLength, void* user) {
  return Guarded("avuAudiocheck", [&] {
    if (file == nullptr || timeLength == nullptr) return 1;
    std::shared_ptr<AvuKitImpl> instance = Find(handle);
    if (!instance) return 1;
    int length = 0;
    // The address of `length` is valid for this call only, as in the scans.
    const int result = instance->Audiocheck(file, &length, user);
    *timeLength = length;
    return result;
  });
}

// The handle is ignored. The work goes to the shared component set, so the call needs no live
// instance.
AVU_EXPORT int avuGetVAD(void*, const char16_t* file, char16_t* result) {
  return Guarded("avuGetVAD", [&] {
    if (file == nullptr || result == nullptr) return 1;
    std::u16string segments;
    const int status = ExportComponents()->GetVAD(file, &segments);
    if (status != 0) return status;
    // The host's buffer holds AVU_GETVAD_CAPACITY units; nothing is written
    // past it, and a list that does not fit is not cut short either.
    if (segments.size() > static_cast<size_t>(AVU_GETVAD_CAPACITY)) {
      Corvane::Base::LogStream(Corvane::Base::LOG_LVL_ERR)
          << "avuGetVAD - the segment list of " << segments.size() << " units exceeds "
          << AVU_GETVAD_CAPACITY << ", nothing written";
      return 1;
    }
    std::copy(segments.begin(), segments.end(), result);
    return 0;
  });
}

// The explicit string types here and in avuConvertfileA choose between the wide and the narrow
// overload of Convertfile.
AVU_EXPORT int avuConvertfile(const char16_t* src, const char16_t* dst) {
  return Guarded("avuConvertfile", [&] {
    if (src == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().Convertfile(std::u16string(src), std::u16string(dst));
  });
}

AVU_EXPORT int avuConvertfileA(const char* src, const char* dst) {
  return Guarded("avuConvertfileA", [&] {
    if (src == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().Convertfile(std::string(src), std::string(dst));
  });
}

AVU_EXPORT int avuNormalizefile(const char16_t* src, const char16_t* dst) {
  return Guarded("avuNormalizefile", [&] {
    if (src == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().Normalizefile(std::u16string(src), std::u16string(dst));
  });
}

// The narrow names are handed on byte for byte, with no conversion at this level.
AVU_EXPORT int avuNormalizefileA(const char* src, const char* dst) {
  return Guarded("avuNormalizefileA", [&] {
    if (src == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().Normalizefile(std::string(src), std::string(dst));
  });
}

AVU_EXPORT int avuChannelfile(const char16_t* left, const char16_t* right, const char16_t* dst) {
  return Guarded("avuChannelfile", [&] {
    if (left == nullptr || right == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().Channelfile(left, right, dst);
  });
}

// This operation takes narrow names, so the wide ones are converted to UTF-8 first. The conversion
// runs inside the guard, where a failed allocation becomes 1. `begin` and `end` are not checked
// here.
AVU_EXPORT int avuSliceFile(const char16_t* src, const char16_t* dst, float begin, float end) {
  return Guarded("avuSliceFile", [&] {
    if (src == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().SliceFile(Utf8(src), Utf8(dst), begin, end);
  });
}

AVU_EXPORT int avuDeleteFile(const char16_t* src, const char16_t* dst, float begin, float end) {
  return Guarded("avuDeleteFile", [&] {
    if (src == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().DeleteFile(Utf8(src), Utf8(dst), begin, end);
  });
}

// Works on memory without an instance; the handle is ignored. Each of the two outputs has its own
// buffer and length pointer.
AVU_EXPORT int avuCutFile(void*, const char16_t* type, const char* data, int size, char* restOut, int* restLength,
                          char* cutOut, int* cutLength, float begin, float end) {
  return Guarded("avuCutFile", [&] {
    // The file operation refuses null buffers and negative sizes and
    // capacities itself, with a log line.
    if (type == nullptr) return 1;
    return AvuFileImpl::Instance().CutFile(type, data, size, restOut, restLength, cutOut, cutLength, begin, end);
  });
}

AVU_EXPORT int avuCopyFile(void*, const char16_t* type, const char* data, int size, char* out, int* outLength,
                           float begin, float end) {
  return Guarded("avuCopyFile", [&] {
    if (type == nullptr) return 1;
    return AvuFileImpl::Instance().CopyFile(type, data, size, out, outLength, begin, end);
  });
}

// `sizeB` is a pointer where `sizeA` is a value; it is handed on without being read here.
AVU_EXPORT int avuAppendFile(void*, const char16_t* type, const char* dataA, int sizeA, char* out, int* outLength,
                             const char* dataB, int* sizeB, float position) {
  return Guarded("avuAppendFile", [&] {
    if (type == nullptr) return 1;
    return AvuFileImpl::Instance().AppendFile(type, dataA, sizeA, out, outLength, dataB, sizeB, position);
  });
}

AVU_EXPORT int avuMergeFile(const char16_t* first, const char16_t* second, const char16_t* dst) {
  return Guarded("avuMergeFile", [&] {
    if (first == nullptr || second == nullptr || dst == nullptr) return 1;
    return AvuFileImpl::Instance().MergeFile(Utf8(first), Utf8(second), Utf8(dst));
  });
}

AVU_EXPORT int avuGetFileDetail(const char16_t* file, int* timeLength) {
  return Guarded("avuGetFileDetail", [&] {
    if (file == nullptr || timeLength == nullptr) return 1;
    // Unlike in the scans, the host's own pointer is passed on, so what it holds after a failure
    // is up to the file operation.
    return AvuFileImpl::Instance().GetFileDetail(file, timeLength);
  });
}

}  // extern "C"
