#include "evaluation/YatBindResources.h"

#include "evaluation/core/ResourceReader.h"

namespace Corvane::Evaluation {

namespace {

constexpr const YatGuid* kAcousticSections[] = {&kYatTriphoneSectionGuid, &kYatModelSetSectionGuid,
                                                &kYatScoringSectionGuid};

// 0 when `resource` holds all three sections, qvORVU_ERR_RESOURCE when one
// is missing or the record cannot be read at all, qvORVU_ERR_MEMORY when the
// reader had no scratch block (that says nothing about the package, so it
// is passed on rather than taken for a missing section).
OrvuCode HoldsAcousticModel(YatCore* core, const OrvuResource* resource) {
  for (const YatGuid* guid : kAcousticSections) {
    uint32_t size = 0;
    const OrvuCode rc = qvReadResource(core, resource, guid, nullptr, &size);
    if (rc == qvORVU_ERR_MEMORY) return rc;
    if (rc != qvORVU_OK) return qvORVU_ERR_RESOURCE;
  }
  return qvORVU_OK;
}

}  // namespace

OrvuCode YatBindResources(OrvuInstance* instance) {
  if (instance == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatCoreOf(instance);
  const OrvuResource* pair = core->block.pResources;
  if (pair == nullptr) return qvORVU_ERR_RESOURCE;

  uint32_t acoustic = 0;
  OrvuCode rc = HoldsAcousticModel(core, &pair[0]);
  if (rc == qvORVU_ERR_RESOURCE) {
    acoustic = 1;
    rc = HoldsAcousticModel(core, &pair[1]);
  }
  if (rc != qvORVU_OK) return rc;

  instance->acousticResource = pair[acoustic];
  instance->dictionaryResource = pair[1 - acoustic];
  instance->acousticModel = &instance->acousticResource;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
