// The session-state file "qvYatSes" as the engine opens it through the
// creation block's callbacks: the 28-byte engine file header
// (engines/runtime/EngineFileHeader.h) and the data behind it.
//
// Reading: through pfnMap when the block has one (the image and its size as
// the host reports them; nothing is read before the header and the data
// size are known to fit that size), else through pfnOpen (mode 1) and
// pfnRead. The header must carry the magic and the check word, natively or
// byte-swapped with byte 12 = 0. A non-zero checksum is verified when the
// block's bCheckSum is set. Writing: pfnOpen (mode 2), the state at offset
// 28, and the header (checksum 0) at offset 0 when the file is closed.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatSesOpenRead = 1;
constexpr uint32_t kYatSesOpenWrite = 2;
// The fourth argument of every pfnOpen call.
constexpr uint32_t kYatSesOpenShare = 3;
// The size of the checksum chunks read from a file.
constexpr uint32_t kYatSesChunkBytes = 4096;
constexpr uint32_t kYatSesNameChars = 33;
// The name given to pfnMap and pfnOpen.
constexpr char16_t kYatSesFileName[] = u"qvYatSes";

// Byte-order flag.
constexpr uint8_t kYatSesNativeOrder = 0xFF;
constexpr uint8_t kYatSesSwappedOrder = 0;

struct YatSesFile {
  YatCore* core;
  YatSesFile* next;
  // From pfnOpen; null for a mapped image.
  void* handle;
  // Bytes behind the header.
  uint32_t dataSize;
  uint32_t position;
  char16_t name[kYatSesNameChars];
  uint8_t byteOrder;
  uint8_t mode;
  uint8_t mapped;
  // The mapped image (header first), or null.
  const uint8_t* image;
};

// Opens the file in `mode` (1 read, with the header checks; 2 write) and
// pushes the record on the core's open-file list. Stores null through
// `outFile` first. Codes: 0; 0x80000003 for a null argument; 0x8000000B
// when pfnOpen, pfnClose, pfnRead or pfnWrite is missing or for another
// mode; 0x80000007 when the file cannot be opened, read or recognised (or
// its checksum does not match); 0x80000004 without heap memory.
OrvuCode YatSesFileOpen(YatCore* core, uint32_t mode, YatSesFile** outFile);

// The 184 state bytes: in the mapped image, else read from offset 28 into
// `buffer` (184 bytes). Null unless the file is open for reading with at
// least 184 data bytes, or when the read fails.
const uint8_t* YatSesFileRead(YatSesFile* file, uint8_t* buffer);

// Writes the 184 state bytes at offset 28 (mode 2 only); the data size
// becomes at least 184. False when nothing was written.
bool YatSesFileWrite(YatSesFile* file, const uint8_t* stateBytes);

// Gives a mapped image back through pfnUnmap (when the block has one);
// else writes the header of a file opened for writing and closes the file.
// Unlinks the record and frees it. Null does nothing.
void YatSesFileClose(YatSesFile* file);

}  // namespace Corvane::Evaluation
