/*
 * Turns a checked grammar into the native node and arc arrays that the search walks. Both entry
 * points run the same check first, so the counts a caller sizes its arrays with are those the load
 * later fills. Loading decodes the header and tables into locals, then writes the arrays, and sets
 * the search's own fields last.
 */
#include "evaluation/decoder/YatDecNetwork.h"

#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/network/YatNetwork.h"

namespace Corvane::Evaluation {

namespace {

// The grammar check against the model set of the search.
OrvuCode Check(const YatSearch* s, const uint8_t* grammar, uint32_t bytes, YatGrmView* view) {
  // The model count is read through s->models, so the model set must be attached before either
  // entry point is called.
  if (s == nullptr || grammar == nullptr || s->models == nullptr) return qvORVU_ERR_ARGUMENT;
  YatGrmLimits limits;
  limits.modelCount = s->models->modelCount;
  return YatGrmValidate(grammar, bytes, limits, view);
}

}  // namespace

OrvuCode YatDecMeasureNetwork(const YatSearch* s, const uint8_t* grammar, uint32_t bytes, uint32_t* nodeCount,
                              uint32_t* arcCount) {
  if (nodeCount == nullptr || arcCount == nullptr) return qvORVU_ERR_ARGUMENT;
  YatGrmView view;
  const OrvuCode code = Check(s, grammar, bytes, &view);
  // On failure both outputs keep the caller's values.
  if (code != qvORVU_OK) return code;
  *nodeCount = view.nodeCount;
  *arcCount = view.arcCount;
  return qvORVU_OK;
}

OrvuCode YatDecLoadNetwork(YatSearch* s, const uint8_t* grammar, uint32_t bytes) {
  YatGrmView view;
  OrvuCode code = Check(s, grammar, bytes, &view);
  if (code != qvORVU_OK) return code;
  // A network without arcs may come with a null arc array; the node array is required even then.
  if (s->nodes == nullptr || (view.arcCount > 0 && s->arcs == nullptr)) return qvORVU_ERR_ARGUMENT;

  const uint8_t* net = grammar + view.networkOffset;
  const uint32_t netBytes = view.networkSize;
  YatNetHeader header;
  if (!YatNetReadHeader(net, netBytes, &header)) return qvORVU_ERR_ARGUMENT;

  YatGrammarTables tables;
  code = YatGrammarTablesOpen(grammar + view.tableOffset, view.tableSize, &tables);
  if (code != qvORVU_OK) return code;

  // Indices are kept as they are, so arc targets index s->nodes directly and a node with firstArc
  // 5 and arcCount 2 owns s->arcs[5] and s->arcs[6].
  for (uint32_t i = 0; i < view.nodeCount; ++i) {
    YatNetNode n;
    if (!YatNetReadNode(net, netBytes, i, &n)) return qvORVU_ERR_ARGUMENT;
    YatDecNode& d = s->nodes[i];
    d.firstArc = n.firstArc;
    d.arcCount = n.arcCount;
    d.unit = n.unit;
    d.phone = n.phone;
    d.model = n.model;
    d.context = n.context;
    d.pauseNext = n.pauseNext;
    d.silenceNext = n.silenceNext;
    d.group = n.group;
    d.penalty = n.penalty;
  }
  for (uint32_t j = 0; j < view.arcCount; ++j) {
    YatNetArc a;
    if (!YatNetReadArc(net, netBytes, view.nodeCount, j, &a)) return qvORVU_ERR_ARGUMENT;
    s->arcs[j].target = a.target;
    s->arcs[j].cost = a.cost;
  }

  // Reached only when every read succeeded: an earlier failure leaves these fields as they were,
  // though the arrays may be partly overwritten. The pointer is kept, not a copy, so the grammar
  // bytes must outlive their use by the search.
  s->grammar = grammar;
  s->view = view;
  s->tables = tables;
  s->nodeCount = view.nodeCount;
  s->arcCount = view.arcCount;
  s->entryNode = header.entryNode;
  s->exitNode = header.exitNode;
  // The validator keeps the background model below the model count; the
  // model set keeps every model's first state inside its state table.
  s->backgroundState = header.backgroundModel == kYatNetNone
                           ? 0xFFFFFFFFu
                           : static_cast<uint32_t>(s->models->models[header.backgroundModel].state[0]);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
