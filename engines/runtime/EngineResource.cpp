/*
 * Shuts a resource down in a fixed order: the host's mapping or file first, then the runtime's
 * list, and the record's own memory last, because every earlier step still reads it.
 */
#include "engines/runtime/EngineResource.h"

#include "engines/runtime/ByteWriter.h"
#include "engines/runtime/EngineFileHeader.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

void RtCloseResource(EngineResource* resource) {
  if (resource == nullptr) return;
  EngineRuntime* rt = resource->owner;
  const EngineInitParam& param = rt->param;

  if (resource->memoryFlag != 0) {
    if (param.pfnUnmap != nullptr) {
      param.pfnUnmap(param.pUserData, resource->data - kEngineFileHeaderBytes);
    }
  } else if (resource->file != nullptr) {
    // The header can only be written now, as it holds the final data size, and it needs the file
    // still open.
    if (resource->openMode == kRtResourceForWriting && param.pfnWrite != nullptr) {
      uint8_t header[kEngineFileHeaderBytes] = {};
      ByteWriter writer(header, sizeof header);
      RtWriteEngineFileHeader(writer, resource->dataSize, 0);
      param.pfnWrite(param.pUserData, resource->file, header, 0, kEngineFileHeaderBytes);
    }
    param.pfnClose(param.pUserData, resource->file);
  }

  EngineResource** link = &rt->openResources;
  while (*link != nullptr && *link != resource) link = &(*link)->next;
  if (*link != nullptr) {
    *link = resource->next;
    --rt->openResourceCount;
  }
  // Unlinking came first, so the list never points at freed memory.
  RtFree(rt, resource);
}

}  // namespace Corvane::Engines
