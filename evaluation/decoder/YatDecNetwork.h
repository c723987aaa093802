// Loading a compiled grammar into the search: the whole grammar is checked
// against the model set before anything reads it, then its network is
// decoded into native node and arc arrays of the search's work memory and
// its table part is opened. The grammar bytes are never written.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// Validates the `bytes` bytes at `grammar` (YatGrmValidate with the model
// count of s->models), then fills s->grammar, s->view, s->tables,
// s->nodes / s->nodeCount, s->arcs / s->arcCount, s->entryNode, s->exitNode
// and s->backgroundState (the first state of the network's background
// model; none when it is 0xFFFF, then backgroundState is 0xFFFFFFFF and the
// background scores 0). s->nodes and s->arcs must already point at room for
// the view's node and arc counts: call YatDecMeasureNetwork first.
// Codes: 0; qvORVU_ERR_ARGUMENT for a null argument or a grammar that fails
// the check.
OrvuCode YatDecLoadNetwork(YatSearch* s, const uint8_t* grammar, uint32_t bytes);

// Validates the grammar as above and gives its node and arc counts, so the
// caller can size the work block before loading. Codes as above.
OrvuCode YatDecMeasureNetwork(const YatSearch* s, const uint8_t* grammar, uint32_t bytes, uint32_t* nodeCount,
                              uint32_t* arcCount);

}  // namespace Corvane::Evaluation
