/*
 * Links each new block in front of the chain through a header inside the block itself, so freeing
 * needs only the head pointer.
 */
#include "evaluation/decoder/YatBlockChain.h"

#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

OrvuCode YatBlockChainAlloc(YatCore* core, uint32_t size, YatBlockChain* chain, void** out) {
  if (out != nullptr) *out = nullptr;
  if (core == nullptr || chain == nullptr || out == nullptr) return qvORVU_ERR_ARGUMENT;
  // Summed in 64 bits because a 32-bit sum could wrap: with a 16-byte header, size 0xFFFFFFF8
  // would give 8 and pass as a tiny block.
  const uint64_t total = uint64_t{size} + kYatChainHeaderBytes;
  if (total > UINT32_MAX) return qvORVU_ERR_MEMORY;
  void* memory = YatHeapAlloc(core, static_cast<uint32_t>(total));
  if (memory == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(static_cast<uint32_t>(total), memory);
  YatChainBlock* block = static_cast<YatChainBlock*>(memory);
  block->data = static_cast<uint8_t*>(memory) + kYatChainHeaderBytes;
  block->previous = chain->head;
  chain->head = block;
  *out = block->data;
  return qvORVU_OK;
}

void YatBlockChainFree(YatCore* core, YatBlockChain* chain) {
  if (core == nullptr || chain == nullptr) return;
  YatChainBlock* block = chain->head;
  chain->head = nullptr;
  while (block != nullptr) {
    // The link lies inside the block, so it must be read before the block is freed.
    YatChainBlock* previous = block->previous;
    YatHeapFree(core, block);
    block = previous;
  }
}

}  // namespace Corvane::Evaluation
