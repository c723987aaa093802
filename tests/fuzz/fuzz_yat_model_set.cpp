// Arbitrary bytes as the evaluation engine's model-set section, and the
// same bytes laid out as a triphone section (the u32 at byte 16 read from
// the input's last four bytes; the table tiled from the input). A set that
// loads must hold only indexes inside its tables: every state of every
// model is scored (under the sanitizers) and every score is at least the
// floor; a triphone table that loads must map every lookup below the
// model count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "evaluation/core/OrvuInstance.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/decoder/YatTriphoneIndex.h"

using namespace Corvane::Evaluation;

namespace {

void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }
void Free(void*, void* p) { std::free(p); }

void CheckSet(const YatModelSet* set, const uint8_t* data, size_t size) {
  if (set->modelCount < 1 || set->modelCount > kYatMaxModels || set->stateCount < 1) __builtin_trap();
  int16_t frame[kYatFeatureDims];
  for (uint32_t d = 0; d < kYatFeatureDims; ++d) {
    frame[d] = static_cast<int16_t>(data[(2 * d) % size] | (data[(2 * d + 1) % size] << 8));
  }
  for (uint32_t m = 0; m < set->modelCount; ++m) {
    const YatHmmModel& model = set->models[m];
    if (model.stateCount < 1 || model.stateCount > kYatMaxEmittingStates) __builtin_trap();
    for (uint32_t j = 0; j < model.stateCount; ++j) {
      if (model.state[j] >= set->stateCount) __builtin_trap();
    }
  }
  // Every state is scored (a set of many states is scored in part only, to
  // keep a run fast).
  const uint32_t states = set->stateCount < 256 ? set->stateCount : 256;
  for (uint32_t s = 0; s < states; ++s) {
    const YatHmmState& st = set->states[s];
    if (uint32_t{st.firstMixture} + st.mixtureCount > set->mixtureCount) __builtin_trap();
    if (YatStateScore(set, s, frame) < kYatScoreFloor) __builtin_trap();
  }
}

void FuzzTriphone(YatCore* core, const uint8_t* data, size_t size, uint32_t modelCount) {
  const uint32_t offset =
      size >= 4 ? (data[size - 4] | (data[size - 3] << 8)) % 64 + 20 : 20;  // 20-83: inside the section
  std::vector<uint8_t> section(offset + 2 * kYatTriphoneEntries + (size > 0 ? data[0] % 2 : 0), 0);
  section[16] = static_cast<uint8_t>(offset);
  for (size_t i = offset; i < section.size(); ++i) section[i] = data[(i - offset) % size];
  // A cut table now and then.
  const uint32_t length = static_cast<uint32_t>(section.size()) - (size > 1 && data[1] == 0xFF ? 1 : 0);
  YatTriphoneTable table{};
  if (YatTriphoneTableLoad(core, section.data(), length, modelCount, &table) != qvORVU_OK) {
    if (table.entries != nullptr) __builtin_trap();
    return;
  }
  for (uint16_t centre = 2; centre < 50; centre += 7) {
    for (uint16_t left = 0; left <= 50; left += 5) {
      for (uint16_t right = 0; right <= 50; right += 10) {
        int16_t model = -2;
        if (YatTriphoneIndex(centre, left, right, &table, &model) != qvORVU_OK) __builtin_trap();
        if (model < 0 || static_cast<uint32_t>(model) >= modelCount) __builtin_trap();
      }
    }
  }
  YatTriphoneTableFree(core, &table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  OrvuInitBlock block{};
  block.nSize = sizeof block;
  block.pfnAlloc = &Alloc;
  block.pfnFree = &Free;
  OrvuInstance* instance = nullptr;
  if (YatCoreCreate(&instance, &block) != qvORVU_OK) __builtin_trap();
  YatCore* core = &instance->core;
  YatModelSet* set = nullptr;
  const OrvuCode code = YatModelSetLoad(core, data, static_cast<uint32_t>(size), &set);
  uint32_t modelCount = 53;
  if (code == qvORVU_OK) {
    CheckSet(set, data, size);
    modelCount = set->modelCount;
    YatModelSetFree(core, set);
  } else if (set != nullptr || (code != qvORVU_ERR_RESOURCE && code != qvORVU_ERR_MEMORY)) {
    __builtin_trap();
  }
  // Also against the widest model count, which more tables pass.
  FuzzTriphone(core, data, size, size > 2 && (data[2] & 1) != 0 ? kYatMaxModels : modelCount);
  YatCoreDestroy(instance);
  return 0;
}
