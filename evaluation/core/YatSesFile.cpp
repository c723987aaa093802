/*
 * Keeps session state in a host file, reached through the callbacks of the core's block either as
 * a mapped image or as an open handle. YatSesFileOpen chooses the route, checks the header of a
 * file to be read and links a heap record into the core's list. Reads and writes then move one
 * fixed-size state that lies right behind the header. A written file gets its header at
 * YatSesFileClose, so it is not complete before that call, which also unlinks and frees the
 * record.
 */
#include "evaluation/core/YatSesFile.h"

#include <cstring>
#include <new>

#include "engines/runtime/ByteReader.h"
#include "engines/runtime/ByteWriter.h"
#include "engines/runtime/EngineFileHeader.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatSesState.h"

namespace Corvane::Evaluation {

namespace {

using Engines::EngineFileHeader;
using Engines::EngineFileHeaderStatus;
using Engines::kEngineFileHeaderBytes;

// All four are required in either mode, even for a mapped read that calls none of them; pfnMap and
// pfnUnmap may be null.
bool HasFileCallbacks(const OrvuInitBlock& b) {
  return b.pfnOpen != nullptr && b.pfnClose != nullptr && b.pfnRead != nullptr && b.pfnWrite != nullptr;
}

// The host's read and write callbacks take a signed offset.
bool ReadAt(const OrvuInitBlock& b, void* handle, void* buffer, uint64_t offset, uint32_t count) {
  // A larger offset would not fit the signed parameter, so it counts as a failed read and the
  // callback is not called.
  if (offset > INT32_MAX) return false;
  return b.pfnRead(b.pUserData, handle, buffer, static_cast<int32_t>(offset), count) != 0;
}

bool WriteAt(const OrvuInitBlock& b, void* handle, void* buffer, uint64_t offset, uint32_t count) {
  if (offset > INT32_MAX) return false;
  return b.pfnWrite(b.pUserData, handle, buffer, static_cast<int32_t>(offset), count) != 0;
}

// The checksum of the data behind the header, read in chunks through a heap
// block.
OrvuCode VerifyFileChecksum(YatCore* core, void* handle, const EngineFileHeader& header) {
  auto* chunk = static_cast<uint8_t*>(YatHeapAlloc(core, kYatSesChunkBytes));
  if (chunk == nullptr) return qvORVU_ERR_MEMORY;
  uint32_t sum = 0;
  OrvuCode code = qvORVU_OK;
  for (uint32_t done = 0; done < header.dataSize;) {
    const uint32_t left = header.dataSize - done;
    const uint32_t n = left < kYatSesChunkBytes ? left : kYatSesChunkBytes;
    // The offset is summed in 64 bits: with a data size near 2^32, a 32-bit sum could wrap to a
    // small offset and read the wrong bytes instead of being refused by ReadAt.
    if (!ReadAt(core->block, handle, chunk, uint64_t{kEngineFileHeaderBytes} + done, n)) {
      code = qvORVU_ERR_RESOURCE;
      break;
    }
    // `done` doubles as the running index, so the chunked sum equals one taken over the whole data
    // at once.
    sum = YatChecksum(chunk, n, done, sum);
    done += n;
  }
  // Both the finished loop and the failed read come through here, so the chunk is freed on either
  // path; a read error then skips the comparison of the partial sum.
  YatHeapFree(core, chunk);
  if (code == qvORVU_OK && sum != header.checksum) code = qvORVU_ERR_RESOURCE;
  return code;
}

// Maps the image and checks it; its size must hold the header and the data.
OrvuCode MapForReading(YatCore* core, const uint8_t** outImage, EngineFileHeader* outHeader) {
  const OrvuInitBlock& b = core->block;
  uint32_t imageBytes = 0;
  const auto* image = static_cast<const uint8_t*>(b.pfnMap(b.pUserData, kYatSesFileName, &imageBytes));
  if (image == nullptr) return qvORVU_ERR_RESOURCE;
  const EngineFileHeaderStatus status =
      Engines::RtCheckEngineFileImage(image, imageBytes, b.bCheckSum != 0, outHeader);
  if (status != EngineFileHeaderStatus::kOk) {
    // The image goes back to the host as it came.
    if (b.pfnUnmap != nullptr) b.pfnUnmap(b.pUserData, const_cast<uint8_t*>(image));
    return qvORVU_ERR_RESOURCE;
  }
  *outImage = image;
  return qvORVU_OK;
}

OrvuCode OpenForReading(YatCore* core, void** outHandle, EngineFileHeader* outHeader) {
  const OrvuInitBlock& b = core->block;
  void* handle = b.pfnOpen(b.pUserData, kYatSesFileName, kYatSesOpenRead, kYatSesOpenShare);
  if (handle == nullptr) return qvORVU_ERR_RESOURCE;
  uint8_t headBytes[kEngineFileHeaderBytes] = {};
  Engines::ByteReader reader(headBytes, sizeof headBytes);
  OrvuCode code = qvORVU_OK;
  // The order matters: the header is parsed only once the read has succeeded, not from the zeroed
  // buffer.
  if (!ReadAt(b, handle, headBytes, 0, sizeof headBytes) ||
      Engines::RtReadEngineFileHeader(reader, outHeader) != EngineFileHeaderStatus::kOk) {
    code = qvORVU_ERR_RESOURCE;
  } else if (outHeader->checksum != 0 && b.bCheckSum != 0) {
    // Reached only when the header carries a non-zero checksum and the host's block asks for
    // checking; a stored 0 skips this pass over the data.
    code = VerifyFileChecksum(core, handle, *outHeader);
  }
  // The handle is closed here because the caller receives it only on success and could not close
  // it itself.
  if (code != qvORVU_OK) {
    b.pfnClose(b.pUserData, handle);
    return code;
  }
  *outHandle = handle;
  return qvORVU_OK;
}

// Gives back what an open got, for an open that cannot complete.
void Abandon(YatCore* core, void* handle, const uint8_t* image) {
  // An open holds either an image or a handle, not both, so just one of them is given back.
  const OrvuInitBlock& b = core->block;
  if (image != nullptr) {
    if (b.pfnUnmap != nullptr) b.pfnUnmap(b.pUserData, const_cast<uint8_t*>(image));
  } else if (handle != nullptr) {
    b.pfnClose(b.pUserData, handle);
  }
}

}  // namespace

OrvuCode YatSesFileOpen(YatCore* core, uint32_t mode, YatSesFile** outFile) {
  if (outFile == nullptr) return qvORVU_ERR_ARGUMENT;
  *outFile = nullptr;
  if (core == nullptr) return qvORVU_ERR_ARGUMENT;
  const OrvuInitBlock& b = core->block;
  if (!HasFileCallbacks(b)) return qvORVU_ERR_NOFUNC;
  if (mode != kYatSesOpenRead && mode != kYatSesOpenWrite) return qvORVU_ERR_NOFUNC;

  // Opening for writing leaves this header as it is, so the byte order recorded below then comes
  // from these starting values.
  EngineFileHeader header{};
  header.byteOrderMark = Engines::kEngineFileLittleEndianMark;
  void* handle = nullptr;
  const uint8_t* image = nullptr;
  OrvuCode code = qvORVU_OK;
  if (mode == kYatSesOpenWrite) {
    handle = b.pfnOpen(b.pUserData, kYatSesFileName, kYatSesOpenWrite, kYatSesOpenShare);
    if (handle == nullptr) code = qvORVU_ERR_RESOURCE;
  } else if (b.pfnMap != nullptr) {
    code = MapForReading(core, &image, &header);
  } else {
    code = OpenForReading(core, &handle, &header);
  }
  // A failed open has already given back its image or handle; from here on, a failure has to call
  // Abandon.
  if (code != qvORVU_OK) return code;

  void* memory = YatHeapAlloc(core, sizeof(YatSesFile));
  if (memory == nullptr) {
    Abandon(core, handle, image);
    return qvORVU_ERR_MEMORY;
  }
  auto* file = new (memory) YatSesFile{};
  file->core = core;
  file->handle = handle;
  // A write starts at 0 and YatSesFileWrite raises it, so closing without any write records a data
  // size of 0.
  file->dataSize = mode == kYatSesOpenRead ? header.dataSize : 0;
  static_assert(sizeof kYatSesFileName / sizeof kYatSesFileName[0] <= kYatSesNameChars, "name fits");
  std::memcpy(file->name, kYatSesFileName, sizeof kYatSesFileName);
  file->byteOrder = header.swapped ? kYatSesSwappedOrder : kYatSesNativeOrder;
  file->mode = static_cast<uint8_t>(mode);
  file->mapped = image != nullptr ? 1 : 0;
  file->image = image;
  // New records go to the front; YatCoreDestroy relies on this when it closes the head again and
  // again, newest first.
  file->next = core->openFiles;
  core->openFiles = file;
  core->openFileCount += 1;
  *outFile = file;
  return qvORVU_OK;
}

// A mapped file gives a pointer into its image and leaves `buffer` untouched; that pointer must
// not be used after YatSesFileClose. Otherwise `buffer` must hold kYatSesStateBytes and is
// returned once filled. Neither route swaps bytes, so the caller has to consider the file's
// byteOrder.
const uint8_t* YatSesFileRead(YatSesFile* file, uint8_t* buffer) {
  // A file with more data than one state is accepted, and only its leading state is used.
  if (file == nullptr || file->mode != kYatSesOpenRead || file->dataSize < kYatSesStateBytes) return nullptr;
  // The open checked that the image holds the header and the data size.
  if (file->mapped != 0) return file->image + kEngineFileHeaderBytes;
  if (buffer == nullptr) return nullptr;
  if (!ReadAt(file->core->block, file->handle, buffer, kEngineFileHeaderBytes, kYatSesStateBytes)) return nullptr;
  return buffer;
}

bool YatSesFileWrite(YatSesFile* file, const uint8_t* stateBytes) {
  if (file == nullptr || stateBytes == nullptr || file->mode != kYatSesOpenWrite || file->mapped != 0) {
    return false;
  }
  // The callback takes a writable buffer.
  uint8_t copy[kYatSesStateBytes];
  std::memcpy(copy, stateBytes, sizeof copy);
  // The offset is fixed, so a second write replaces the first instead of appending to it.
  const bool ok = WriteAt(file->core->block, file->handle, copy, kEngineFileHeaderBytes, kYatSesStateBytes);
  if (file->dataSize < kYatSesStateBytes) file->dataSize = kYatSesStateBytes;
  return ok;
}

void YatSesFileClose(YatSesFile* file) {
  if (file == nullptr) return;
  YatCore* core = file->core;
  const OrvuInitBlock& b = core->block;
  if (file->mapped != 0) {
    // A block may leave pfnUnmap null: the image then simply stays the
    // host's.
    if (b.pfnUnmap != nullptr) b.pfnUnmap(b.pUserData, const_cast<uint8_t*>(file->image));
  } else {
    // The header waits until now because it holds the final data size, and it must go out before
    // pfnClose ends the handle.
    if (file->mode == kYatSesOpenWrite) {
      uint8_t head[kEngineFileHeaderBytes] = {};
      Engines::ByteWriter writer(head, sizeof head);
      if (Engines::RtWriteEngineFileHeader(writer, file->dataSize, 0)) {
        WriteAt(b, file->handle, head, 0, sizeof head);
      }
    }
    b.pfnClose(b.pUserData, file->handle);
  }
  // `link` points at the pointer that leads to the record, so the head and a later record are
  // removed by the same assignment.
  for (YatSesFile** link = &core->openFiles; *link != nullptr; link = &(*link)->next) {
    if (*link == file) {
      *link = file->next;
      core->openFileCount -= 1;
      break;
    }
  }
  // The free comes last, since the steps above still read the record's handle, image and next.
  YatHeapFree(core, file);
}

}  // namespace Corvane::Evaluation
