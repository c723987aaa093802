/*
 * Moves the tokens of the active instances forward by one frame. Each emitting slot takes the
 * better of the token before it and its own, less costs and penalty, and adds the state's cached
 * log-likelihood relative to the background; a live exit then gets a path record that links back
 * to the one before. The frame's s->backgroundScore and a cleared s->stateCache must be in place
 * first. The path sweep waits until the instances hold their new slots, so that the chains it
 * keeps are the current ones.
 */
#include "evaluation/decoder/YatDecUpdate.h"

#include "evaluation/decoder/YatDecScores.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint32_t kSweepEvery = 20;

// The instance's node's model, or null for a node without one.
const YatHmmModel* ModelOf(const YatSearch* s, const YatNodeInstance* inst) {
  const int16_t m = s->nodes[inst->node].model;
  if (m < 0 || static_cast<uint32_t>(m) >= s->models->modelCount) return nullptr;
  return &s->models->models[m];
}

}  // namespace

int32_t YatDecStateLL(YatSearch* s, uint32_t state, const int16_t* feature) {
  if (s == nullptr || s->models == nullptr || state >= s->models->stateCount) return kYatScoreFloor;
  if (s->stateCache != nullptr && state < s->stateCount && s->stateCache[state] != 0) {
    return s->stateCache[state];
  }
  int32_t ll = s->stateHook != nullptr ? s->stateHook(s->stateHookUser, state, s->frame)
                                       : YatStateScore(s->models, state, feature);
  if (ll > 0) ll = kYatScoreFloor;
  // A state that fits better than the background comes out positive: -8000 against -10000 gives
  // 2000, while -30000 gives -20000.
  const int32_t value = YatDecSubSat(ll, s->backgroundScore);
  // 0 marks "not computed": a difference of exactly 0 is computed again on
  // its next use, which gives the same value.
  if (s->stateCache != nullptr && state < s->stateCount) s->stateCache[state] = value;
  return value;
}

OrvuCode YatDecUpdateInstances(YatSearch* s, const int16_t* feature, int32_t* outBest) {
  if (s == nullptr || outBest == nullptr) return qvORVU_ERR_ARGUMENT;
  int32_t frameBest = kYatScoreFloor;
  const YatHmmState* states = s->models->states;
  for (YatNodeInstance* inst = s->instances.first; inst != nullptr; inst = inst->next) {
    inst->best = kYatScoreFloor;
    inst->bestSlot = 0;
    const YatHmmModel* hmm = ModelOf(s, inst);
    const uint16_t n = inst->slotCount;
    // From 3 slots on there is an entry, an emitting slot and an exit, so k = n - 2 below is at
    // least 1 and state[k - 1] exists.
    if (hmm == nullptr || n < 3) {
      for (uint16_t k = 0; k < n; ++k) inst->slots[k] = YatSlot{kYatScoreFloor, nullptr, 0};
      continue;
    }
    const int32_t pen = s->nodes[inst->node].penalty;
    // Results are gathered here because the loop still reads last frame's slots. Written in place,
    // slot 2 could take the token slot 1 had just received and pass two states in one frame.
    // slotCount must not exceed kYatMaxSlots.
    YatSlot fresh[kYatMaxSlots];
    for (uint16_t j = 1; j + 1 < n; ++j) {
      const uint32_t state = hmm->state[j - 1];
      YatSlot v{kYatScoreFloor, nullptr, 0};
      // From the slot before (entry or the previous state's exit), then the
      // self-loop; a later candidate must be strictly better.
      for (uint16_t i = static_cast<uint16_t>(j - 1); i <= j; ++i) {
        const YatSlot& from = inst->slots[i];
        if (!YatDecLive(from.score)) continue;
        int32_t cost = 0;
        if (i == j) {
          cost = states[state].selfLoopCost;
        } else if (i > 0) {
          cost = states[hmm->state[i - 1]].exitCost;
        }
        // The penalty comes off in every frame spent in the node, self-loops included, and
        // penaltySum grows with it so that the trace can add it back. An entry score of 0 with
        // penalty 8192 gives -8192 and a sum of 8192; one self-loop later the sum is 16384.
        const int32_t candidate = YatDecSubSat(YatDecSubSat(from.score, cost), pen);
        if (candidate > v.score) {
          v.score = candidate;
          v.path = from.path;
          v.penaltySum = YatDecAddSat(from.penaltySum, pen);
        }
      }
      if (YatDecLive(v.score)) v.score = YatDecAddSat(v.score, YatDecStateLL(s, state, feature));
      fresh[j] = v;
      if (v.score > inst->best) {
        inst->best = v.score;
        inst->bestSlot = j;
      }
    }
    const uint16_t k = static_cast<uint16_t>(n - 2);
    YatSlot exitSlot{kYatScoreFloor, nullptr, 0};
    if (YatDecLive(fresh[k].score)) {
      const int32_t candidate = YatDecSubSat(fresh[k].score, states[hmm->state[k - 1]].exitCost);
      if (YatDecLive(candidate)) exitSlot = YatSlot{candidate, fresh[k].path, fresh[k].penaltySum};
    }
    if (YatDecLive(exitSlot.score)) {
      YatPathRecord* r = YatPathAlloc(&s->paths);
      if (r == nullptr) return qvORVU_ERR_MEMORY;
      r->node = inst->node;
      r->frame = s->frame;
      r->score = exitSlot.score;
      r->previous = exitSlot.path;
      r->penaltySum = exitSlot.penaltySum;
      exitSlot.path = r;
    }
    // An entry token is used for one frame only; the next one has to come from propagation.
    inst->slots[0] = s->tempSlots[0];
    for (uint16_t j = 1; j <= k; ++j) inst->slots[j] = fresh[j];
    inst->slots[n - 1] = exitSlot;
    if (inst->best > frameBest) frameBest = inst->best;
  }
  if (s->frame % kSweepEvery == 0) YatDecSweepPaths(s);
  *outBest = frameBest;
  return qvORVU_OK;
}

void YatDecSweepPaths(YatSearch* s) {
  if (s == nullptr) return;
  // A record survives only when a slot or the result list reaches it, so a record pointer held
  // anywhere else must not be used after a sweep.
  YatPathSweepBegin(&s->paths);
  for (YatNodeInstance* inst = s->instances.first; inst != nullptr; inst = inst->next) {
    for (uint16_t k = 0; k < inst->slotCount; ++k) {
      if (inst->slots[k].path != nullptr) YatPathKeepChain(&s->paths, inst->slots[k].path);
    }
  }
  // The result list of recognition keeps its paths across sweeps.
  if (s->results != nullptr) {
    for (uint16_t r = 0; r < s->settings.resultSlots; ++r) {
      if (s->results[r].path != nullptr) YatPathKeepChain(&s->paths, s->results[r].path);
    }
  }
}

}  // namespace Corvane::Evaluation
