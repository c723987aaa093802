/*
 * Fetches one section of a resource package by GUID, or just its size, in a self-contained call.
 * qvReadResource checks the arguments and takes one heap block, in which the arena, the cache
 * record and the streams all live; ReadSection does the lookup and hands out the result, and the
 * block is freed before the return.
 */
#include "evaluation/core/ResourceReader.h"

#include <new>

#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatArena.h"
#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

OrvuCode ReadSection(ResEnv* env, ResCache* cache, const YatGuid& guid, void** data, uint32_t* size) {
  ResPackageSet* packages = ResOpenStream(env, cache);
  if (packages == nullptr) return qvORVU_ERR_MEMORY;
  OrvuCode code = qvORVU_OK;
  ResStream* section = ResFindSection(packages, env, guid);
  if (section == nullptr) {
    code = qvORVU_ERR_RESOURCE;
  } else {
    const uint32_t sectionBytes = section->end - section->start;
    // Without a data pointer only the size is reported, or 0 when the host maps the package, since
    // no caller buffer is filled then.
    if (data == nullptr) {
      *size = cache->pfnMap != nullptr ? 0 : sectionBytes;
    } else if (*size > sectionBytes) {
      code = qvORVU_ERR_RESOURCE;
    } else if (cache->pfnMap != nullptr) {
      // Only a pointer into the host's mapped memory may leave the call: a
      // copy would live in the scratch block, which goes at the end.
      const uint8_t* mapped = sectionBytes != 0 ? ResGetBlock(env, section, sectionBytes) : nullptr;
      if (sectionBytes == 0) {
        *data = nullptr;
      } else if (mapped == nullptr || section->lastBlockKind != kResBlockInPlace) {
        code = qvORVU_ERR_RESOURCE;
      } else {
        *data = const_cast<uint8_t*>(mapped);
      }
      ResReleaseBlock(env, section);
    } else if (!ResReadBytes(env, section, *data, *size)) {
      code = qvORVU_ERR_RESOURCE;
    }
    // The section was pushed after the packages, so it goes first.
    ResFreeStream(env, section);
  }
  ResCloseStream(env, packages);
  return code;
}

}  // namespace

OrvuCode qvReadResource(YatCore* core, const OrvuResource* resource, const YatGuid* guid, void** data,
                        uint32_t* size) {
  if (resource == nullptr || guid == nullptr || size == nullptr) return qvORVU_ERR_ARGUMENT;
  // A null target with a size to fill is accepted only with pfnMap, where *data is an output.
  if (data != nullptr && *data == nullptr && *size != 0 && resource->pfnMap == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  if (!ResIsValid(resource)) return qvORVU_ERR_ARGUMENT;
  void* scratch = YatHeapAlloc(core, kResScratchBytes);
  if (scratch == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(kResScratchBytes, scratch);
  OrvuCode code = qvORVU_ERR_MEMORY;
  ResEnv* env = YatArenaInit(scratch, kResScratchBytes);
  void* cacheMemory = env != nullptr ? YatArenaAllocTop(sizeof(ResCache), env->arena) : nullptr;
  if (cacheMemory != nullptr) {
    auto* cache = new (cacheMemory) ResCache{};
    // Its answer needs no test, as ResIsValid has already accepted the record.
    ResCacheInit(cache, resource, 0);
    code = ReadSection(env, cache, *guid, data, size);
    YatArenaReleaseTop(sizeof(ResCache), env->arena);
  }
  YatHeapFree(core, scratch);
  return code;
}

}  // namespace Corvane::Evaluation
