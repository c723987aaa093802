/*
 * Builds one unit of optional silence and pause in an item graph. Items are taken and labelled
 * first, then two connectors, and the edge emission runs last because it needs both the sub-units
 * and the unit's ends. The caller's record is filled only after the emission succeeds.
 */
#include "evaluation/network/YatUnitAdd.h"

#include "evaluation/network/YatEmitEdges.h"

namespace Corvane::Evaluation {

namespace {

struct PatternArgs {
  YatPatternFn pattern;
  uint32_t n;
};

// Adapter that lets a plain pattern function travel through YatEmitPattern's callback; args must
// point to a PatternArgs.
uint32_t MakePattern(YatConnection* out, const void* args) {
  const PatternArgs* a = static_cast<const PatternArgs*>(args);
  return a->pattern(out, a->n);
}

}  // namespace

OrvuCode YatUnitAdd(YatItemGraph* g, YatPatternFn pattern, int32_t penalty, uint32_t group, YatUnitRecord* outUnit) {
  if (g == nullptr || pattern == nullptr || outUnit == nullptr) return qvORVU_ERR_ARGUMENT;
  YatUnitRecord subunits[2];
  uint32_t n = 0;
  if (g->hasSilenceCreator) {
    uint32_t s = 0;
    const OrvuCode rc = YatTakeSilence(g, &s);
    if (rc != qvORVU_OK) return rc;
    g->items[s].kind = kYatItemSilence;
    g->items[s].group = group;
    g->items[s].penalty = 0;
    // A single item is both entry and exit of its sub-unit. With one creator present n ends at 1,
    // whichever it is.
    subunits[n++] = YatUnitRecord{s, s};
  }
  if (g->hasPauseCreator) {
    uint32_t p = 0;
    const OrvuCode rc = YatTakePause(g, &p);
    if (rc != qvORVU_OK) return rc;
    g->items[p].kind = kYatItemPause;
    g->items[p].group = group;
    g->items[p].penalty = penalty;
    subunits[n++] = YatUnitRecord{p, p};
  }
  YatUnitRecord unit;
  OrvuCode rc = YatTakeConnector(g, &unit.entry);
  if (rc == qvORVU_OK) rc = YatTakeConnector(g, &unit.exit);
  if (rc != qvORVU_OK) return rc;
  const PatternArgs args{pattern, n};
  rc = YatEmitPattern(g, unit, subunits, n, MakePattern, &args);
  if (rc != qvORVU_OK) return rc;
  *outUnit = unit;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
