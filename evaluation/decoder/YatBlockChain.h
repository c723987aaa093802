// Chains of zeroed heap blocks that are freed in one go: the decoder's
// record pools and the network compiler's work memory.
//
// Block layout: a two-word header (the block's own data address, then the
// previous head of the chain: 16 bytes on a 64-bit host, which keeps the
// data 16-byte aligned like every heap block) followed by the data. The
// chain's head is the newest block.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"

namespace Corvane::Evaluation {

struct YatChainBlock {
  // The data that follows this header.
  void* data;
  // The block linked before this one, or null.
  YatChainBlock* previous;
};

struct YatBlockChain {
  // Newest block, or null for an empty chain.
  YatChainBlock* head;
};

constexpr uint32_t kYatChainHeaderBytes = static_cast<uint32_t>(sizeof(YatChainBlock));

// Allocates `size` data bytes plus the header from the heap of `core`,
// zeroes them all, links the block at the head of `chain` and stores the
// data address through `out` (null on failure). Codes: 0;
// qvORVU_ERR_ARGUMENT for a null core, chain or out; qvORVU_ERR_MEMORY when
// the heap cannot serve it or size + header passes 32 bits (the chain is
// unchanged then).
OrvuCode YatBlockChainAlloc(YatCore* core, uint32_t size, YatBlockChain* chain, void** out);

// Gives every block of the chain back to the heap (newest first; the heap
// sends its lock notices and leaves tag-4 blocks alone) and leaves the
// chain empty. An empty chain, or a null core or chain, does nothing.
void YatBlockChainFree(YatCore* core, YatBlockChain* chain);

}  // namespace Corvane::Evaluation
