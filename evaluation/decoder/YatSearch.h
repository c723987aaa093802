// The working state of the token-passing search: the compiled network as
// the decoder reads it, the record pools, the per-frame caches and logs,
// the trace of the best path, and the extra state of passage reading
// (tracking, resynchronisation) and recognition (the result list).
//
// The compiled grammar is never written: its network is decoded at the
// start of a stream into native node and arc arrays of the work block, and
// the run-time links (the entry and exit nodes, each node's token) live in
// the search (entryNode, exitNode) and in the instance pool's node array.
//
// Scores are Q13 nats in i32; kYatScoreFloor (YatStateScore.h) means "no
// token" and a score is live when it is above it.
#pragma once

#include <cstdint>

#include "evaluation/core/YatCore.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatDecodeParams.h"
#include "evaluation/decoder/YatInstancePool.h"
#include "evaluation/decoder/YatPathStore.h"
#include "evaluation/decoder/YatPositionTracker.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "evaluation/network/YatGrammarTables.h"

namespace Corvane::Evaluation {

struct YatModelSet;

// A network node as the search reads it.
struct YatDecNode {
  uint32_t firstArc;
  uint16_t arcCount;
  // Phone record index, 0xFFFF for none.
  uint16_t unit;
  // 0 silence, 1 short break, 50 pause, 51 boundary.
  uint16_t phone;
  // Model id, kYatNoModel (-1) for a node without model.
  int16_t model;
  // Left << 8 | right context, 0xFFFF for none.
  uint16_t context;
  uint16_t pauseNext;
  uint16_t silenceNext;
  uint16_t group;
  // Cost of every transition inside the node.
  int32_t penalty;
};

// An outgoing arc; the source is implied by the node's arc range.
struct YatDecArc {
  uint16_t target;
  // As stored; the search counts a negative cost as 0.
  int32_t cost;
};

// Entries of one recognition result's alignment buffer.
constexpr uint32_t kYatCmndAlignEntries = 30;

// One entry of the result list of kinds 3 and 4.
struct YatDecResult {
  YatPathRecord* path;
  // The sentence's label; 0xFFFF while empty.
  uint16_t label;
  int32_t score;
  YatAlignEntry align[kYatCmndAlignEntries];
};

// The token hash of the resynchronisation test: key slots (0xFFFFFFFF
// empty; low 16 bits the key, high 16 bits the next slot of the chain,
// 0xFFFF the end) and the values beside them.
constexpr uint32_t kYatTokenHashSlots = 1200;
struct YatTokenHash {
  uint32_t key[kYatTokenHashSlots];
  int32_t value[kYatTokenHashSlots];
};

// Tests may put their own state scores in place of the acoustic ones: the
// log-likelihood of `state` at `frame` (Q13 nats). The decoder treats the
// answer as it treats a computed score (a positive one counts as the
// floor) and caches it per state and frame.
using YatDecStateHook = int32_t (*)(void* user, uint32_t state, uint32_t frame);

struct YatSearch {
  YatCore* heap;
  const YatModelSet* models;

  // Node instances (with the node -> instance links) and path records.
  YatInstancePool instances;
  YatPathStore paths;

  // From the settings.
  int32_t beam;
  uint16_t maxActive;

  // The compiled grammar (validated at the start) and its parts.
  const uint8_t* grammar;
  YatGrmView view;
  YatGrammarTables tables;
  // The decoded network, in the work block.
  YatDecNode* nodes;
  uint32_t nodeCount;
  YatDecArc* arcs;
  uint32_t arcCount;
  uint16_t entryNode;
  uint16_t exitNode;

  // Frames decoded, and the first frame of the tracking window.
  uint16_t frame;
  uint16_t trackStart;

  // Slots used while one instance is updated; all the floor between uses.
  YatSlot tempSlots[kYatMaxSlots];

  // The current frame's state log-likelihoods, one per state of the model
  // set; 0 = not computed yet.
  int32_t* stateCache;
  uint32_t stateCount;
  // First state of the background model, and its score this frame.
  uint32_t backgroundState;
  int32_t backgroundScore;
  // Per frame, maxFrames words each: the background log-likelihood and the
  // normalisation subtracted.
  int32_t* backgroundLog;
  int32_t* normLog;
  uint32_t maxFrames;

  // The last trace-back (oldest first), room for maxFrames entries.
  YatAlignEntry* trace;
  uint32_t traceCount;
  uint32_t traceCapacity;

  // The frame's best instance, null when not searched yet.
  YatNodeInstance* bestInstance;

  YatDecodeParams settings;
  // -1 once the end of the utterance has been detected.
  int32_t endFlag;

  // Histogram pruning: bucket (B - best) / 32 of each active instance,
  // counted only when the active count reaches maxActive; `bucketWork`
  // holds `bucketWorkCapacity` words of scratch for it.
  uint32_t bucketCount;
  uint32_t* bucketWork;
  uint32_t bucketWorkCapacity;

  // Propagation through nodes without a model: an explicit depth-first
  // stack of (instance, next arc), as deep as the model-less nodes.
  struct PropagateFrame {
    YatNodeInstance* instance;
    uint32_t nextArc;
  }* propagateStack;
  uint32_t propagateDepth;

  // Kinds 3 and 4: resultSlots entries.
  YatDecResult* results;
  uint16_t resultCount;
  // Kind 3: the phone record and frame of the last result that fired.
  uint16_t lastUnit;
  int32_t lastFrame;

  // Kind 2: the two token hashes (model 0, model 2 scores by segment).
  YatTokenHash* syncHash[2];

  // Kinds 1 and 2.
  YatTracker tracker;

  // The one work block of the stream (everything above that is not a pool).
  void* workBlock;

  // Test hook; null in the product.
  YatDecStateHook stateHook;
  void* stateHookUser;
};

}  // namespace Corvane::Evaluation
