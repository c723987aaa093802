// An open engine data file (or mapped image) of a runtime, and its closing.
//
// No engine of this family opens one; the record and its close are here for
// any opener of engine data files, and RtDestroy closes whatever is still
// open. A resource lives on its runtime's heap and in its open-resource list,
// newest at the head.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

// Open modes.
constexpr uint8_t kRtResourceForReading = 1;
constexpr uint8_t kRtResourceForWriting = 2;

struct EngineResource {
  EngineRuntime* owner;
  EngineResource* next;
  // From pfnOpen; null when none.
  void* file;
  // Data bytes behind the 28-byte file header.
  uint32_t dataSize;
  uint8_t openMode;
  // Non-zero: a mapped image rather than a file.
  uint8_t memoryFlag;
  // A mapped image: just behind its header.
  uint8_t* data;
};

// Closes and frees `resource`:
//  - a mapped image goes back through pfnUnmap (when given) with the start of
//    the image, header included;
//  - a file opened for writing first gets its header (magic, 0xFF, the check
//    word, the data size, checksum 0) at offset 0 through pfnWrite, then is
//    closed through pfnClose; the results are ignored. Without pfnWrite the
//    header is not written (the file is still closed);
//  - the resource leaves its runtime's list (the count drops) and is freed.
// RtDestroy always passes the head of the list; a resource elsewhere in the
// list is unlinked from where it is. Null does nothing.
void RtCloseResource(EngineResource* resource);

}  // namespace Corvane::Engines
