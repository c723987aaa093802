#include "evaluation/decoder/YatDecPropagate.h"

#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecScores.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {

namespace {

constexpr char kBudgetLine[] = "ERROR:\tYatDecPropagate expansion budget exceeded\n";

bool HasModel(const YatSearch* s, uint32_t node) { return s->nodes[node].model >= 0; }

uint16_t StatesOf(const YatSearch* s, uint32_t node) {
  const int16_t m = s->nodes[node].model;
  if (m < 0) return 0;
  return s->models->models[m].stateCount;
}

// A model-less node passes its entry straight to its exit.
void PassThrough(const YatSearch* s, YatNodeInstance* inst) {
  if (!HasModel(s, inst->node) && inst->slotCount >= 2) inst->slots[inst->slotCount - 1] = inst->slots[0];
}

}  // namespace

uint32_t YatDecPropagateBudget(const YatSearch* s) {
  if (s == nullptr || s->nodes == nullptr) return kYatPropagateSlack;
  uint32_t modelLess = 0;
  for (uint32_t v = 0; v < s->nodeCount; ++v)
    if (!HasModel(s, v)) ++modelLess;
  // At most 65535 nodes: below 2^21 + the slack.
  return kYatPropagatePerNode * modelLess + kYatPropagateSlack;
}

OrvuCode YatDecPropagateWithin(YatSearch* s, YatNodeInstance* inst, uint32_t budget, uint32_t* outExpansions) {
  if (outExpansions != nullptr) *outExpansions = 0;
  if (s == nullptr || inst == nullptr) return qvORVU_ERR_ARGUMENT;
  if (s->propagateStack == nullptr) return kOrvuErrNoProgress;
  // The stack holds (instance, next arc) in the order of a depth-first
  // recursion. A model-less node is pushed only when its best rises
  // strictly above every value on the stack below it (costs are at least
  // 0), so no node is on it twice: depth <= model-less nodes + 1.
  const uint32_t capacity = s->nodeCount + 1;
  PassThrough(s, inst);
  s->propagateStack[0] = YatSearch::PropagateFrame{inst, 0};
  uint32_t depth = 1;
  uint32_t expansions = 0;
  OrvuCode code = qvORVU_OK;
  while (depth > 0) {
    YatSearch::PropagateFrame& top = s->propagateStack[depth - 1];
    YatNodeInstance* source = top.instance;
    const YatDecNode& v = s->nodes[source->node];
    const YatSlot exitSlot = source->slots[source->slotCount - 1];
    if (exitSlot.score <= kYatScoreFloor || top.nextArc >= v.arcCount) {
      --depth;
      continue;
    }
    const YatDecArc& arc = s->arcs[v.firstArc + top.nextArc];
    ++top.nextArc;
    const uint32_t target = arc.target;
    YatNodeInstance* t = YatDecInstanceOf(&s->instances, target);
    if (t == nullptr) {
      t = YatDecActivate(&s->instances, target, StatesOf(s, target));
      if (t == nullptr) {
        code = kOrvuErrNoProgress;
        break;
      }
    }
    const int32_t cost = arc.cost < 0 ? 0 : arc.cost;
    const int32_t carried = HasModel(s, source->node) ? 0 : exitSlot.penaltySum;
    const int32_t value = YatDecSubSat(exitSlot.score, cost);
    if (t->slots[0].score < value) {
      t->slots[0] = YatSlot{value, exitSlot.path, YatDecAddSat(carried, cost)};
    }
    if (t->best < value) {
      t->best = value;
      t->bestSlot = 0;
      if (!HasModel(s, target)) {
        // The walk stops before the expansion beyond the budget: the
        // target keeps its new entry and best, its exit is not set.
        if (expansions >= budget) {
          YatLog(s->heap, kBudgetLine);
          code = kOrvuErrNoProgress;
          break;
        }
        if (depth >= capacity) {
          code = kOrvuErrNoProgress;
          break;
        }
        ++expansions;
        PassThrough(s, t);
        s->propagateStack[depth] = YatSearch::PropagateFrame{t, 0};
        ++depth;
      }
    }
  }
  s->propagateDepth = 0;
  if (outExpansions != nullptr) *outExpansions = expansions;
  return code;
}

OrvuCode YatDecPropagate(YatSearch* s, YatNodeInstance* inst) {
  if (s == nullptr || inst == nullptr) return qvORVU_ERR_ARGUMENT;
  return YatDecPropagateWithin(s, inst, YatDecPropagateBudget(s), nullptr);
}

OrvuCode YatDecPropagateActiveWithin(YatSearch* s, uint32_t budget, uint32_t* outMostExpansions) {
  if (outMostExpansions != nullptr) *outMostExpansions = 0;
  if (s == nullptr) return qvORVU_ERR_ARGUMENT;
  for (YatNodeInstance* inst = s->instances.first; inst != nullptr; inst = inst->next) {
    uint32_t expansions = 0;
    const OrvuCode code = YatDecPropagateWithin(s, inst, budget, &expansions);
    if (outMostExpansions != nullptr && expansions > *outMostExpansions) *outMostExpansions = expansions;
    if (code != qvORVU_OK) return code;
  }
  return qvORVU_OK;
}

OrvuCode YatDecPropagateActive(YatSearch* s) {
  if (s == nullptr) return qvORVU_ERR_ARGUMENT;
  return YatDecPropagateActiveWithin(s, YatDecPropagateBudget(s), nullptr);
}

}  // namespace Corvane::Evaluation
