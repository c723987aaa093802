// The network compiler's first stage for the grammar kinds 0, 1, 3 and 4:
// the callback sets that lay out the item tables and make the edges at
// word, sentence and top level, and the run of a set over a grammar's
// tables into an item graph (YatBuildItemGraph), which the node and arc
// stage of the network builder then expands.
//
// Kind 1 is the kind of every read text: each word is its phones or a run
// of silences and pauses; between words, and before the first and after the
// last, lies an optional gap of silences and pauses; a word may be left out
// (forwardCost per word), repeated, or the word before it read again
// (backwardCost). Kinds 0, 3 and 4 join words into sentences and sentences
// into a top level with optional silences (and pauses, kinds 0 and 4)
// after words and sentences.
//
// Groups of silence and pause items (the low 16 bits become the node's
// group, which the silence and pause marks compare): the index of the last
// phone of the word or sentence that the unit follows, 0xFFFF for a unit
// that follows nothing (the leading gap) and for the in-word alternative of
// kind 1. In kind 1 the leading unit is gap 0, the gap made after word k is
// gap k + 1 (before word k + 1) and the trailing unit is gap n, so every gap
// carries the group of the word before it.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/network/YatGrammarTables.h"
#include "evaluation/network/YatItemGraph.h"
#include "evaluation/network/YatNetBuild.h"

namespace Corvane::Evaluation {

// Kind-0 options (costs and penalties Q13 nats).
struct YatKind0Options {
  // Sentences that one forward skip may pass over; kYatSkipAny: any.
  uint16_t maxForward = 0;
  // Sentences that one backward jump may go back, the current one included.
  uint16_t maxBackward = 0;
  // Non-zero: a sentence may end after any of its words.
  uint16_t sentenceEnds = 0;
  uint16_t spare = 0;
  uint32_t backgroundPhone = 0;
  int32_t gapPausePenalty = 0;
  int32_t sentencePausePenalty = 0;
  uint16_t wordPausePenalty = 0;
  uint16_t spare2 = 0;
  int32_t phonePenalty = 0;
  int32_t forwardCost = 0;
  int32_t backwardCost = 0;
  int32_t sentenceExitCost = 0;
};

// Kind-1 options; the defaults are those of every read text.
struct YatKind1Options {
  // Repeating a word or going back to the word before it: 80 nats.
  int32_t backwardCost = 655360;
  // Leaving out a word: 50 nats.
  int32_t forwardCost = 409600;
  // Words that one forward skip may leave out.
  uint16_t skipSpan = 1;
  // 1: a word may be repeated; 2: the word before it may be read again too.
  uint16_t repeatSpan = 2;
  // Pause penalty of the leading and trailing gaps.
  int32_t gapPausePenalty = 0;
  // Pause penalty of each word's silence-and-pause alternative: 50 nats.
  int32_t inWordPausePenalty = 409600;
  int32_t phonePenalty = 0;
};

// A table operation adds its table's size (from the grammar tables) to the
// counts; a level operation makes its level's units and edges.
using YatItemsOp = void (*)(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
using YatLevelOp = OrvuCode (*)(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);

struct YatNetCallbacks {
  YatItemsOp phones = nullptr;
  // A null silence or pause operation also means no creator of that kind.
  YatItemsOp silences = nullptr;
  YatItemsOp pauses = nullptr;
  YatItemsOp connectors = nullptr;
  YatItemsOp edgeArrays = nullptr;
  YatLevelOp words = nullptr;
  YatLevelOp sentences = nullptr;
  YatLevelOp top = nullptr;
};

// The callback set of grammar kind 0, 1, 3 or 4; false (set untouched) for
// any other kind.
bool YatNetCallbacksForKind(uint32_t kind, YatNetCallbacks* out);

// Table operations. Phones: one item per phone record. Silences and pauses
// (kinds 0, 3, 4): word bytes / 20 + 2 each. Connectors: (sentence bytes /
// 20 + 2 x word bytes / 24) x 2 + 6. Kind 1: 2 x words + 1 silences and
// pauses, 8 x words + 4 connectors. Edge arrays: unit records for as many
// as there are connectors.
void YatItemsPhones(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
void YatItemsSilences(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
void YatItemsPauses(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
void YatItemsConnectors(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
void YatItemsSilencesLoop(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
void YatItemsPausesLoop(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
void YatItemsConnectorsLoop(const YatGrammarTables& tables, YatItemCounts* inoutCounts);
void YatItemsEdgeArrays(const YatGrammarTables& tables, YatItemCounts* inoutCounts);

// Level operations; `options` is a YatKind0Options for kind 0, a
// YatKind1Options for kind 1 and ignored for kinds 3 and 4.
OrvuCode YatWordsKind0(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatWordsKind1(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatWordsKind3(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatWordsKind4(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatSentencesKind0(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatSentencesKind3(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatSentencesKind4(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatTopKind0(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatTopKind1(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatTopKind3(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);
OrvuCode YatTopKind4(YatItemGraph* graph, const YatGrammarTables& tables, const void* options);

// The first stage of a build: the set's table operations give the counts,
// the item tables are laid out in `work` (`workSize` bytes), the word,
// sentence and top level operations run in this order, and the incoming
// lists are grouped. On return 0 the graph holds every item, the edges and
// the network's entry and exit items. qvORVU_ERR_ARGUMENT for null
// arguments, a set without phones, connectors or top level, or tables whose
// shape does not fit the set's table sizes; qvORVU_ERR_MEMORY when the work
// area is too small (YatItemGraphFixedBytes plus room for the edges).
OrvuCode YatBuildItemGraph(YatItemGraph* graph, const YatNetCallbacks& callbacks, const YatGrammarTables& tables,
                           const void* options, void* work, uint32_t workSize);

// Where a whole build writes: the work area of the item graph (which also
// serves the builder's scratch), the network output and the side array of
// each node's item.
struct YatNetBuildArea {
  void* work = nullptr;
  uint32_t workSize = 0;
  uint8_t* net = nullptr;
  uint32_t capacity = 0;
  uint32_t* nodeItem = nullptr;
  uint32_t nodeItemCapacity = 0;
};

// A whole build of grammar kind 0, 1, 3 or 4: YatBuildItemGraph with the
// kind's callback set into `outGraph`, then YatNetBuild with the kind's
// background phone (kind 0: the options' backgroundPhone, kind 1: 50,
// kinds 3 and 4: 52), its scratch carved from the work area. `outCounts`
// (may be null) receives the network's counts. The codes of both stages;
// also qvORVU_ERR_ARGUMENT for a kind-0 backgroundPhone above 0xFFFF and
// qvORVU_ERR_MEMORY when the work area cannot hold the builder's scratch.
OrvuCode YatNetBuildKind0(const YatGrammarTables& tables, const YatKind0Options& options,
                          const YatTriphoneTable* triphones, const YatNetBuildArea& area, YatItemGraph* outGraph,
                          YatNetCounts* outCounts);
OrvuCode YatNetBuildKind1(const YatGrammarTables& tables, const YatKind1Options& options,
                          const YatTriphoneTable* triphones, const YatNetBuildArea& area, YatItemGraph* outGraph,
                          YatNetCounts* outCounts);
OrvuCode YatNetBuildKind3(const YatGrammarTables& tables, const YatTriphoneTable* triphones,
                          const YatNetBuildArea& area, YatItemGraph* outGraph, YatNetCounts* outCounts);
OrvuCode YatNetBuildKind4(const YatGrammarTables& tables, const YatTriphoneTable* triphones,
                          const YatNetBuildArea& area, YatItemGraph* outGraph, YatNetCounts* outCounts);

}  // namespace Corvane::Evaluation
