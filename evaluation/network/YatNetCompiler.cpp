/*
 * Turns grammar tables into a search network for four network kinds. A kind is a set of callbacks:
 * the counting ones size the item graph, then the word level, the sentence level where the kind
 * has one, and the top level run in that order, each joining smaller units between connectors by
 * an edge pattern. The levels hand units on through array 1, reached by wordUnit and sentenceUnit,
 * and through array 2, which holds gap units. Once the edges are grouped, BuildKind carves scratch
 * from the graph's work area and lets YatNetBuild write the nodes and arcs.
 */
#include "evaluation/network/YatNetCompiler.h"

#include "evaluation/network/YatConnectPatterns.h"
#include "evaluation/network/YatEmitEdges.h"
#include "evaluation/network/YatUnitAdd.h"

namespace Corvane::Evaluation {

namespace {

// Group for a pause unit tied to no preceding phone, such as the leading unit of the top level.
// Other pause units get the index of a phone counted from the grammar's first phone, not an item
// index.
constexpr uint32_t kNoGroup = 0xFFFFu;

// ---- connection makers for YatEmitPattern -------------------------------

struct CountArgs {
  // Number of sub-units, the same as the count given to YatEmitPattern in that call. Makers
  // receive their arguments as const void*, so only the call site keeps a maker paired with the
  // struct it casts to.
  uint32_t n;
};
uint32_t MakeSequence(YatConnection* out, const void* a) {
  return YatPatternSequence(out, static_cast<const CountArgs*>(a)->n, 0);
}
uint32_t MakeSequenceEnds(YatConnection* out, const void* a) {
  return YatPatternSequenceEnds(out, static_cast<const CountArgs*>(a)->n);
}
uint32_t MakeParallel(YatConnection* out, const void* a) {
  return YatPatternParallel(out, static_cast<const CountArgs*>(a)->n);
}
// The loop makers ignore their argument, which is why TopLevel034 can pass nullptr for it.
uint32_t MakeLoop(YatConnection* out, const void*) { return YatPatternLoop(out); }
uint32_t MakeLoopRepeat(YatConnection* out, const void*) { return YatPatternLoopRepeat(out); }

struct SentenceEndsArgs {
  uint32_t n;
  uint16_t sentenceEnds;
  int32_t exitCost;
};
uint32_t MakeSentenceEnds(YatConnection* out, const void* a) {
  const SentenceEndsArgs* s = static_cast<const SentenceEndsArgs*>(a);
  return YatPatternSentenceEnds(out, s->n, s->sentenceEnds, s->exitCost);
}

struct TopSkipArgs {
  uint32_t n;
  const YatKind0Options* o;
};
uint32_t MakeTopSkip(YatConnection* out, const void* a) {
  const TopSkipArgs* t = static_cast<const TopSkipArgs*>(a);
  return YatPatternTopSkip(out, t->n, t->o->maxForward, t->o->maxBackward, t->o->forwardCost, t->o->backwardCost);
}

struct WordSkipArgs {
  // Counts words, not sub-units: the list that goes with it has 2 * words + 1 entries, gaps and
  // words in turn.
  uint32_t words;
  const YatKind1Options* o;
};
uint32_t MakeWordSkip(YatConnection* out, const void* a) {
  const WordSkipArgs* w = static_cast<const WordSkipArgs*>(a);
  return YatPatternWordSkip(out, w->words, w->o->skipSpan, w->o->repeatSpan, w->o->forwardCost, w->o->backwardCost);
}

// ---- shared steps --------------------------------------------------------

OrvuCode NewUnit(YatItemGraph* g, YatUnitRecord* out) {
  // A unit is known to the outside by its two connectors alone. If the second take fails the first
  // stays taken, so callers give up the whole build on an error.
  OrvuCode rc = YatTakeConnector(g, &out->entry);
  if (rc == qvORVU_OK) rc = YatTakeConnector(g, &out->exit);
  return rc;
}

// Sub-unit lists live as scratch on the top of the work area.
YatUnitRecord* TakeSubunits(YatItemGraph* g, uint32_t n) {
  // 8 is the size of one unit record, two 32-bit item indexes. An empty list still asks for one
  // record, so the callers can read null as out of memory.
  return static_cast<YatUnitRecord*>(YatItemGraphTakeTop(g, static_cast<uint64_t>(n == 0 ? 1 : n) * 8));
}
void ReleaseSubunits(YatItemGraph* g, uint32_t n) {
  // The size is computed again from n, not remembered, so n must be that of the matching
  // TakeSubunits. Each function that takes a list releases it before returning, also when emitting
  // the edges failed.
  YatItemGraphReleaseTop(g, static_cast<uint64_t>(n == 0 ? 1 : n) * 8);
}

// The phone chain of a word: two connectors a and b, a -> first phone, each
// phone -> the next, last phone -> b (YatPhoneChainUnit).
OrvuCode PhoneChainUnit(YatItemGraph* g, const YatWordRec& w, YatUnitRecord* out) {
  OrvuCode rc = NewUnit(g, out);
  if (rc != qvORVU_OK) return rc;
  YatUnitRecord* subunits = TakeSubunits(g, w.phoneCount);
  if (subunits == nullptr) return qvORVU_ERR_MEMORY;
  for (uint32_t i = 0; i < w.phoneCount; ++i) {
    // firstPhone counts within the phone table and phoneFirst shifts it to item numbers: with
    // phoneFirst 100 and firstPhone 5, the word's third phone (i = 2) is item 107.
    const uint32_t item = g->phoneFirst + w.firstPhone + i;
    // A phone is a single item, so it serves as both the entry and the exit of its sub-unit.
    subunits[i] = YatUnitRecord{item, item};
  }
  const CountArgs args{w.phoneCount};
  rc = YatEmitPattern(g, *out, subunits, w.phoneCount, MakeSequence, &args);
  ReleaseSubunits(g, w.phoneCount);
  return rc;
}

OrvuCode StoreRecord1(YatItemGraph* g, const YatUnitRecord& unit, uint32_t* outIndex) {
  const OrvuCode rc = YatTakeRecord1(g, outIndex);
  // The callers in the word and sentence levels pass the address of a wordUnit or sentenceUnit
  // entry, so taking the record also notes where the next level finds the unit.
  if (rc == qvORVU_OK) g->array1[*outIndex] = unit;
  return rc;
}
OrvuCode StoreRecord2(YatItemGraph* g, const YatUnitRecord& unit, uint32_t* outIndex) {
  const OrvuCode rc = YatTakeRecord2(g, outIndex);
  if (rc == qvORVU_OK) g->array2[*outIndex] = unit;
  return rc;
}

// Overwrites the penalty of every phone item in one pass, so a level calls it once after its word
// loop instead of per word.
void SetPhonePenalties(YatItemGraph* g, int32_t penalty) {
  for (uint32_t i = 0; i < g->phoneCount; ++i) g->items[g->phoneFirst + i].penalty = penalty;
}

// Joins `first` and `second` by YatPatternSequenceEnds inside the unit
// {first entry, second exit} (the second may be left out).
OrvuCode JoinWithTrailing(YatItemGraph* g, const YatUnitRecord& first, const YatUnitRecord& second,
                          YatUnitRecord* out) {
  const YatUnitRecord subunits[2] = {first, second};
  // No connector is taken here: the joined unit borrows the entry of the first and the exit of the
  // second, while first.exit and second.entry become inner joints. The level above then sees a
  // single unit.
  const YatUnitRecord unit{first.entry, second.exit};
  const CountArgs args{2};
  const OrvuCode rc = YatEmitPattern(g, unit, subunits, 2, MakeSequenceEnds, &args);
  if (rc == qvORVU_OK) *out = unit;
  return rc;
}

// Gives an index in the phone table, used as the group of the pause unit after the word:
// firstPhone 5 with phoneCount 3 gives 7.
uint32_t LastPhoneOfWord(const YatWordRec& w) { return static_cast<uint32_t>(w.firstPhone) + w.phoneCount - 1u; }

// ---- kinds 0, 3 and 4 ----------------------------------------------------

OrvuCode WordLevel034(YatItemGraph* g, const YatGrammarTables& t, int32_t wordPausePenalty) {
  // Carried from one word to the next: it is set at the word with position 0 and holds until the
  // next sentence starts, so the loop must visit the words in table order.
  uint32_t lastWordOfSentence = kYatNoIndex;
  for (uint32_t k = 0; k < t.wordCount; ++k) {
    const YatWordRec w = YatGrammarWord(t, k);
    if (w.position == 0) {
      const YatSentenceRec s = YatGrammarSentence(t, w.sentence);
      // A sentence with firstWord 4 and wordCount 3 ends at word 6; words 4 and 5 get a trailing
      // pause unit, word 6 does not.
      lastWordOfSentence = static_cast<uint32_t>(s.firstWord) + s.wordCount - 1u;
    }
    YatUnitRecord inner;
    OrvuCode rc = PhoneChainUnit(g, w, &inner);
    if (rc != qvORVU_OK) return rc;
    YatUnitRecord unit = inner;
    // The last word goes without a pause unit because SentenceLevel034 puts one after the whole
    // sentence, with its own penalty and the same phone as group.
    if (k != lastWordOfSentence) {
      YatUnitRecord trailing;
      rc = YatUnitAdd(g, YatPatternFull, wordPausePenalty, LastPhoneOfWord(w), &trailing);
      if (rc == qvORVU_OK) rc = JoinWithTrailing(g, inner, trailing, &unit);
      if (rc != qvORVU_OK) return rc;
    }
    // Stores the widest unit, the word together with its pause when there is one, so the sentence
    // level need not know which case applied.
    rc = StoreRecord1(g, unit, &g->wordUnit[k]);
    if (rc != qvORVU_OK) return rc;
  }
  return qvORVU_OK;
}

OrvuCode SentenceLevel034(YatItemGraph* g, const YatGrammarTables& t, const YatKind0Options* kind0,
                          int32_t sentencePausePenalty) {
  for (uint32_t s = 0; s < t.sentenceCount; ++s) {
    const YatSentenceRec rec = YatGrammarSentence(t, s);
    YatUnitRecord core;
    OrvuCode rc = NewUnit(g, &core);
    if (rc != qvORVU_OK) return rc;
    YatUnitRecord* subunits = TakeSubunits(g, rec.wordCount);
    if (subunits == nullptr) return qvORVU_ERR_MEMORY;
    for (uint32_t i = 0; i < rec.wordCount && rc == qvORVU_OK; ++i) {
      const uint32_t unitIndex = g->wordUnit[rec.firstWord + i];
      // Catches an index that names no stored unit before it is used to read array 1. The loop
      // then stops, and the list is still released below.
      if (unitIndex >= g->array1Used) {
        rc = qvORVU_ERR_ARGUMENT;
      } else {
        subunits[i] = g->array1[unitIndex];
      }
    }
    if (rc == qvORVU_OK) {
      // Only kind 0 passes options. Its pattern also takes the sentence-ends setting and an exit
      // cost; the other kinds run the words strictly in sequence.
      if (kind0 != nullptr) {
        const SentenceEndsArgs args{rec.wordCount, kind0->sentenceEnds, kind0->sentenceExitCost};
        rc = YatEmitPattern(g, core, subunits, rec.wordCount, MakeSentenceEnds, &args);
      } else {
        const CountArgs args{rec.wordCount};
        rc = YatEmitPattern(g, core, subunits, rec.wordCount, MakeSequence, &args);
      }
    }
    ReleaseSubunits(g, rec.wordCount);
    if (rc != qvORVU_OK) return rc;
    uint32_t group = kNoGroup;
    // A sentence without words has no last phone, so its pause unit keeps kNoGroup and no word
    // record is read.
    if (rec.wordCount != 0) group = LastPhoneOfWord(YatGrammarWord(t, rec.firstWord + rec.wordCount - 1u));
    YatUnitRecord trailing;
    YatUnitRecord unit;
    rc = YatUnitAdd(g, YatPatternFull, sentencePausePenalty, group, &trailing);
    // The pause unit is joined outside the core, so it follows the word pattern as a whole. The
    // result lands in array 1 behind the word units, and sentenceUnit tells the two apart.
    if (rc == qvORVU_OK) rc = JoinWithTrailing(g, core, trailing, &unit);
    if (rc == qvORVU_OK) rc = StoreRecord1(g, unit, &g->sentenceUnit[s]);
    if (rc != qvORVU_OK) return rc;
  }
  return qvORVU_OK;
}

// The leading and trailing units of the top level (YatTopUnits), in array 2.
OrvuCode TopUnits(YatItemGraph* g, int32_t gapPausePenalty, YatUnitRecord* leading, YatUnitRecord* trailing) {
  // The trailing unit follows the last phone of the grammar, phoneCount - 1 in the numbering of
  // LastPhoneOfWord; without phones the subtraction would wrap, hence the separate case.
  const uint32_t lastPhoneGroup = g->phoneCount == 0 ? kNoGroup : g->phoneCount - 1u;
  uint32_t index = 0;
  OrvuCode rc = YatUnitAdd(g, YatPatternFull, gapPausePenalty, kNoGroup, leading);
  // Both records are appended to array 2. In kind 1 they come after the word gaps, whose indexes
  // therefore stay valid; callers use the returned units and not the indexes.
  if (rc == qvORVU_OK) rc = StoreRecord2(g, *leading, &index);
  if (rc == qvORVU_OK) rc = YatUnitAdd(g, YatPatternFull, gapPausePenalty, lastPhoneGroup, trailing);
  if (rc == qvORVU_OK) rc = StoreRecord2(g, *trailing, &index);
  return rc;
}

OrvuCode TopLevel034(YatItemGraph* g, const YatGrammarTables& t, const YatKind0Options* kind0,
                     int32_t gapPausePenalty, bool repeat) {
  YatUnitRecord leading;
  YatUnitRecord trailing;
  OrvuCode rc = TopUnits(g, gapPausePenalty, &leading, &trailing);
  if (rc != qvORVU_OK) return rc;
  YatUnitRecord middle;
  rc = NewUnit(g, &middle);
  if (rc != qvORVU_OK) return rc;
  const uint32_t n = t.sentenceCount;
  YatUnitRecord* subunits = TakeSubunits(g, n);
  if (subunits == nullptr) return qvORVU_ERR_MEMORY;
  for (uint32_t s = 0; s < n && rc == qvORVU_OK; ++s) {
    if (g->sentenceUnit[s] >= g->array1Used) {
      rc = qvORVU_ERR_ARGUMENT;
    } else {
      subunits[s] = g->array1[g->sentenceUnit[s]];
    }
  }
  if (rc == qvORVU_OK) {
    // Kind 0 joins the sentences by a pattern with limits and costs for moving forward and
    // backward among them; the other kinds offer them as parallel alternatives, one per pass.
    if (kind0 != nullptr) {
      const TopSkipArgs args{n, kind0};
      rc = YatEmitPattern(g, middle, subunits, n, MakeTopSkip, &args);
    } else {
      const CountArgs args{n};
      rc = YatEmitPattern(g, middle, subunits, n, MakeParallel, &args);
    }
  }
  ReleaseSubunits(g, n);
  if (rc != qvORVU_OK) return rc;
  // Leading, middle and trailing in a loop whose entry and exit are the
  // leading unit's entry and the trailing unit's exit.
  const YatUnitRecord parts[3] = {leading, middle, trailing};
  const YatUnitRecord whole{leading.entry, trailing.exit};
  // Only kind 3 asks for the repeat form of the loop.
  rc = YatEmitPattern(g, whole, parts, 3, repeat ? MakeLoopRepeat : MakeLoop, nullptr);
  if (rc != qvORVU_OK) return rc;
  // Both are connectors, which YatNetBuild requires of the entry and exit items.
  g->entryItem = whole.entry;
  g->exitItem = whole.exit;
  return qvORVU_OK;
}

// ---- kind 1 ----------------------------------------------------------------

const YatKind1Options& Kind1(const void* options) {
  return *static_cast<const YatKind1Options*>(options);
}

OrvuCode BuildKind(uint32_t kind, const YatGrammarTables& t, const void* options, uint16_t backgroundPhone,
                   const YatTriphoneTable* triphones, const YatNetBuildArea& area, YatItemGraph* g,
                   YatNetCounts* outCounts) {
  YatNetCallbacks callbacks;
  // The callbacks are looked up before any work is done, so an unknown kind leaves the graph and
  // the output untouched.
  if (g == nullptr || !YatNetCallbacksForKind(kind, &callbacks)) return qvORVU_ERR_ARGUMENT;
  OrvuCode rc = YatBuildItemGraph(g, callbacks, t, options, area.work, area.workSize);
  if (rc != qvORVU_OK) return rc;
  // The scratch size depends on the finished graph, so it can be asked for only after
  // YatBuildItemGraph. Scratch and graph share the work area, which must have room for both.
  const uint64_t scratchBytes = YatNetBuildScratchBytes(*g);
  void* scratch = YatItemGraphCarve(g, scratchBytes == 0 ? 8 : scratchBytes);
  if (scratch == nullptr) return qvORVU_ERR_MEMORY;
  YatNetCounts counts;
  rc = YatNetBuild(g, backgroundPhone, triphones, scratch, scratchBytes, area.net, area.capacity, area.nodeItem,
                   area.nodeItemCapacity, &counts);
  // The counts go to the caller only on success; after a failure outCounts keeps its old value.
  if (rc == qvORVU_OK && outCounts != nullptr) *outCounts = counts;
  return rc;
}

}  // namespace

// ---- table operations ------------------------------------------------------

void YatItemsPhones(const YatGrammarTables& t, YatItemCounts* c) { c->phones = t.phoneCount; }
// Kinds 0, 3 and 4 add at most W - S pause units after words, S after sentences and 2 at the top,
// W + 2 for W words in S non-empty sentences. At 24 bytes a word this formula gives at least that:
// 10 words are 240 bytes and give 14, where 12 are added.
void YatItemsSilences(const YatGrammarTables& t, YatItemCounts* c) { c->silences = t.wordBytes / 20u + 2u; }
void YatItemsPauses(const YatGrammarTables& t, YatItemCounts* c) { c->pauses = t.wordBytes / 20u + 2u; }
void YatItemsConnectors(const YatGrammarTables& t, YatItemCounts* c) {
  // Two connectors per unit. W words in S non-empty sentences make W phone chains, S sentence
  // cores, one middle unit and W + 2 pause units, so 2W + S + 3 units and 4W + 2S + 6 connectors.
  // Adding a unit to a level of kinds 0, 3 or 4 means raising this count.
  c->connectors = (t.sentenceBytes / 20u + 2u * (t.wordBytes / 24u)) * 2u + 6u;
}
// Kind 1 adds a pause unit inside each word, one in each of the W - 1 gaps and two at the top: W +
// (W - 1) + 2 = 2W + 1.
void YatItemsSilencesLoop(const YatGrammarTables& t, YatItemCounts* c) { c->silences = 2u * t.wordCount + 1u; }
void YatItemsPausesLoop(const YatGrammarTables& t, YatItemCounts* c) { c->pauses = 2u * t.wordCount + 1u; }
// Two connectors per unit of kind 1: three units per word (word, chain, block), W - 1 gaps, and
// leading, trailing and top, so 4W + 2 units. For 3 words that is 14 units and 28 connectors.
void YatItemsConnectorsLoop(const YatGrammarTables& t, YatItemCounts* c) { c->connectors = 8u * t.wordCount + 4u; }
// The unit-record arrays are laid out by YatItemGraphInit with room for as
// many records as there are connectors, which no level can exceed (every
// unit record takes at least one connector of its own or names a
// connector pair taken before).
void YatItemsEdgeArrays(const YatGrammarTables&, YatItemCounts*) {}

// ---- levels ----------------------------------------------------------------

OrvuCode YatWordsKind0(YatItemGraph* g, const YatGrammarTables& t, const void* options) {
  if (options == nullptr) return qvORVU_ERR_ARGUMENT;
  const YatKind0Options& o = *static_cast<const YatKind0Options*>(options);
  const OrvuCode rc = WordLevel034(g, t, o.wordPausePenalty);
  if (rc == qvORVU_OK) SetPhonePenalties(g, o.phonePenalty);
  return rc;
}

// Unlike kinds 0 and 4, this leaves the phone penalties as the graph setup made them.
OrvuCode YatWordsKind3(YatItemGraph* g, const YatGrammarTables& t, const void*) { return WordLevel034(g, t, 0); }

OrvuCode YatWordsKind4(YatItemGraph* g, const YatGrammarTables& t, const void*) {
  const OrvuCode rc = WordLevel034(g, t, 0);
  if (rc == qvORVU_OK) SetPhonePenalties(g, 0);
  return rc;
}

OrvuCode YatSentencesKind0(YatItemGraph* g, const YatGrammarTables& t, const void* options) {
  if (options == nullptr) return qvORVU_ERR_ARGUMENT;
  const YatKind0Options* o = static_cast<const YatKind0Options*>(options);
  return SentenceLevel034(g, t, o, o->sentencePausePenalty);
}
OrvuCode YatSentencesKind3(YatItemGraph* g, const YatGrammarTables& t, const void*) {
  return SentenceLevel034(g, t, nullptr, 0);
}
OrvuCode YatSentencesKind4(YatItemGraph* g, const YatGrammarTables& t, const void*) {
  return SentenceLevel034(g, t, nullptr, 0);
}

OrvuCode YatTopKind0(YatItemGraph* g, const YatGrammarTables& t, const void* options) {
  if (options == nullptr) return qvORVU_ERR_ARGUMENT;
  const YatKind0Options* o = static_cast<const YatKind0Options*>(options);
  return TopLevel034(g, t, o, o->gapPausePenalty, false);
}
OrvuCode YatTopKind3(YatItemGraph* g, const YatGrammarTables& t, const void*) {
  return TopLevel034(g, t, nullptr, 0, true);
}
OrvuCode YatTopKind4(YatItemGraph* g, const YatGrammarTables& t, const void*) {
  return TopLevel034(g, t, nullptr, 0, false);
}

OrvuCode YatWordsKind1(YatItemGraph* g, const YatGrammarTables& t, const void* options) {
  // Without words, the unsigned n - 1 in YatTopKind1 would wrap, so both levels of kind 1 refuse
  // an empty grammar.
  if (options == nullptr || t.wordCount == 0) return qvORVU_ERR_ARGUMENT;
  const YatKind1Options& o = Kind1(options);
  for (uint32_t k = 0; k < t.wordCount; ++k) {
    const YatWordRec w = YatGrammarWord(t, k);
    YatUnitRecord word;
    YatUnitRecord chain;
    YatUnitRecord block;
    OrvuCode rc = NewUnit(g, &word);
    if (rc == qvORVU_OK) rc = PhoneChainUnit(g, w, &chain);
    // The word's silence-and-pause alternative: one or more in any order.
    if (rc == qvORVU_OK) rc = YatUnitAdd(g, YatPatternFull, o.inWordPausePenalty, kNoGroup, &block);
    if (rc == qvORVU_OK) {
      // Parallel branches: a pass through the word takes either the pause block or the phone
      // chain, so a word can be crossed without its phones.
      const YatUnitRecord alternatives[2] = {block, chain};
      const CountArgs args{2};
      rc = YatEmitPattern(g, word, alternatives, 2, MakeParallel, &args);
    }
    if (rc == qvORVU_OK) rc = StoreRecord1(g, word, &g->wordUnit[k]);
    // The gap after the word (not after the last): it carries the group of
    // the word's last phone; the top level joins it.
    if (rc == qvORVU_OK && k + 1 < t.wordCount) {
      YatUnitRecord gap;
      uint32_t index = 0;
      // The group ties the gap to the word before it, as the pause after a word is in the other
      // kinds; its penalty is fixed at 0 and not taken from the options.
      rc = YatUnitAdd(g, YatPatternFull, 0, LastPhoneOfWord(w), &gap);
      if (rc == qvORVU_OK) rc = StoreRecord2(g, gap, &index);
    }
    if (rc != qvORVU_OK) return rc;
  }
  SetPhonePenalties(g, o.phonePenalty);
  return qvORVU_OK;
}

OrvuCode YatTopKind1(YatItemGraph* g, const YatGrammarTables& t, const void* options) {
  if (options == nullptr || t.wordCount == 0) return qvORVU_ERR_ARGUMENT;
  const YatKind1Options& o = Kind1(options);
  const uint32_t n = t.wordCount;
  // The word gaps are records 0 .. n - 2 of array 2.
  if (g->array2Used != n - 1u) return qvORVU_ERR_ARGUMENT;
  YatUnitRecord leading;
  YatUnitRecord trailing;
  OrvuCode rc = TopUnits(g, o.gapPausePenalty, &leading, &trailing);
  if (rc != qvORVU_OK) return rc;
  // Gaps sit at even positions and words at odd ones. For 3 words there are 7: leading, word 0,
  // gap, word 1, gap, word 2, trailing.
  const uint32_t positions = 2u * n + 1u;
  YatUnitRecord* subunits = TakeSubunits(g, positions);
  if (subunits == nullptr) return qvORVU_ERR_MEMORY;
  // Gap 0 is the leading unit, gap k (1 .. n - 1) the gap made after word
  // k - 1, gap n the trailing unit: each gap in the group of the word
  // before it.
  subunits[0] = leading;
  // Reads the gaps by position, which holds because the word level stored them in word order and
  // TopUnits appended its records only afterwards. With a single word the loop does not run.
  for (uint32_t k = 1; k < n; ++k) subunits[2u * k] = g->array2[k - 1u];
  subunits[2u * n] = trailing;
  for (uint32_t k = 0; k < n && rc == qvORVU_OK; ++k) {
    if (g->wordUnit[k] >= g->array1Used) {
      rc = qvORVU_ERR_ARGUMENT;
    } else {
      subunits[2u * k + 1u] = g->array1[g->wordUnit[k]];
    }
  }
  YatUnitRecord top;
  uint32_t index = 0;
  // The connectors are taken while the sub-unit list is still held at the top of the work area, so
  // the list is released only after the edges are emitted.
  if (rc == qvORVU_OK) rc = NewUnit(g, &top);
  if (rc == qvORVU_OK) rc = StoreRecord1(g, top, &index);
  if (rc == qvORVU_OK) {
    const WordSkipArgs args{n, &o};
    rc = YatEmitPattern(g, top, subunits, positions, MakeWordSkip, &args);
  }
  ReleaseSubunits(g, positions);
  if (rc != qvORVU_OK) return rc;
  g->entryItem = top.entry;
  g->exitItem = top.exit;
  return qvORVU_OK;
}

bool YatNetCallbacksForKind(uint32_t kind, YatNetCallbacks* out) {
  if (out == nullptr) return false;
  // Filled locally and copied at the end, so an unknown kind leaves *out as it was.
  YatNetCallbacks c;
  c.phones = YatItemsPhones;
  c.edgeArrays = YatItemsEdgeArrays;
  switch (kind) {
    case 0:
      c.silences = YatItemsSilences;
      c.pauses = YatItemsPauses;
      c.connectors = YatItemsConnectors;
      c.words = YatWordsKind0;
      c.sentences = YatSentencesKind0;
      c.top = YatTopKind0;
      break;
    case 1:
      c.silences = YatItemsSilencesLoop;
      c.pauses = YatItemsPausesLoop;
      c.connectors = YatItemsConnectorsLoop;
      c.words = YatWordsKind1;
      // Kind 1 sets no sentence callback: its top level works on the words directly, and
      // YatBuildItemGraph skips a null level.
      c.top = YatTopKind1;
      break;
    case 3:
      // Kind 3 sets no pause callback, so its graph is built with hasPauseCreator false.
      c.silences = YatItemsSilences;
      c.connectors = YatItemsConnectors;
      c.words = YatWordsKind3;
      c.sentences = YatSentencesKind3;
      c.top = YatTopKind3;
      break;
    case 4:
      c.silences = YatItemsSilences;
      c.pauses = YatItemsPauses;
      c.connectors = YatItemsConnectors;
      c.words = YatWordsKind4;
      c.sentences = YatSentencesKind4;
      c.top = YatTopKind4;
      break;
    default:
      return false;
  }
  *out = c;
  return true;
}

OrvuCode YatBuildItemGraph(YatItemGraph* g, const YatNetCallbacks& c, const YatGrammarTables& t,
                           const void* options, void* work, uint32_t workSize) {
  // The phone, connector and top callbacks are called without a further check, so they are
  // required; the others may be null and are skipped.
  if (g == nullptr || work == nullptr || c.phones == nullptr || c.connectors == nullptr || c.top == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  YatItemCounts counts;
  c.phones(t, &counts);
  if (c.silences != nullptr) c.silences(t, &counts);
  if (c.pauses != nullptr) c.pauses(t, &counts);
  c.connectors(t, &counts);
  if (c.edgeArrays != nullptr) c.edgeArrays(t, &counts);
  // Fixes the table and array sizes from the counts, so all counting callbacks must have run
  // before it and the levels can only fill what they asked for.
  OrvuCode rc = YatItemGraphInit(g, work, workSize, counts, t);
  if (rc != qvORVU_OK) return rc;
  // Set after the init and before the first level, so that the levels run with the flags already
  // in place.
  g->hasSilenceCreator = c.silences != nullptr;
  g->hasPauseCreator = c.pauses != nullptr;
  if (c.words != nullptr) rc = c.words(g, t, options);
  if (rc == qvORVU_OK && c.sentences != nullptr) rc = c.sentences(g, t, options);
  if (rc == qvORVU_OK) rc = c.top(g, t, options);
  // The top level has to set both items; an index outside the item table is refused here, before
  // the edges are grouped.
  if (rc == qvORVU_OK && (g->entryItem >= g->itemCount || g->exitItem >= g->itemCount)) rc = qvORVU_ERR_ARGUMENT;
  // Grouping waits until the last level has emitted its edges, and YatNetBuild needs the edges
  // grouped.
  if (rc == qvORVU_OK) rc = YatItemGraphGroupBySource(g);
  if (rc == qvORVU_OK) rc = YatItemGraphGroupEdges(g);
  return rc;
}

OrvuCode YatNetBuildKind0(const YatGrammarTables& t, const YatKind0Options& options, const YatTriphoneTable* triphones,
                          const YatNetBuildArea& area, YatItemGraph* outGraph, YatNetCounts* outCounts) {
  // Checked before the narrowing cast, which would turn 65536 into 0, a background phone that
  // YatNetBuild accepts.
  if (options.backgroundPhone > 0xFFFFu) return qvORVU_ERR_ARGUMENT;
  return BuildKind(0, t, &options, static_cast<uint16_t>(options.backgroundPhone), triphones, area, outGraph,
                   outCounts);
}

OrvuCode YatNetBuildKind1(const YatGrammarTables& t, const YatKind1Options& options, const YatTriphoneTable* triphones,
                          const YatNetBuildArea& area, YatItemGraph* outGraph, YatNetCounts* outCounts) {
  // Kinds 1, 3 and 4 fix the background phone here; only kind 0 takes it from its options.
  return BuildKind(1, t, &options, kYatPhonePause, triphones, area, outGraph, outCounts);
}

OrvuCode YatNetBuildKind3(const YatGrammarTables& t, const YatTriphoneTable* triphones, const YatNetBuildArea& area,
                          YatItemGraph* outGraph, YatNetCounts* outCounts) {
  return BuildKind(3, t, nullptr, kYatPhoneSpecial, triphones, area, outGraph, outCounts);
}

OrvuCode YatNetBuildKind4(const YatGrammarTables& t, const YatTriphoneTable* triphones, const YatNetBuildArea& area,
                          YatItemGraph* outGraph, YatNetCounts* outCounts) {
  return BuildKind(4, t, nullptr, kYatPhoneSpecial, triphones, area, outGraph, outCounts);
}

}  // namespace Corvane::Evaluation
