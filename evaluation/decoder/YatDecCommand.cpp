#include "evaluation/decoder/YatDecCommand.h"

#include "evaluation/decoder/YatDecPrune.h"
#include "evaluation/decoder/YatDecTrace.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/decoder/YatTriphoneIndex.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint16_t kNoLabel = 0xFFFF;
constexpr uint16_t kNoUnit = 0xFFFF;
constexpr uint16_t kNoContext = 0xFFFF;

bool HasContext(const YatSearch* s, const YatPathRecord* r) {
  return r->node < s->nodeCount && s->nodes[r->node].context != kNoContext;
}

uint16_t UnitOf(const YatSearch* s, const YatPathRecord* r) {
  return r->node < s->nodeCount ? s->nodes[r->node].unit : kNoUnit;
}

// The sentence of a phone record, and whether the phone ends it (the last
// phone of its word, that word the last of its sentence).
struct Completion {
  bool ends;
  uint32_t sentence;
};

Completion CompletionOf(const YatSearch* s, uint16_t unit) {
  Completion c{false, 0};
  if (unit == kNoUnit || unit >= s->tables.phoneCount) return c;
  const YatPhoneRec phone = YatGrammarPhone(s->tables, unit);
  const YatWordRec word = YatGrammarWord(s->tables, phone.word);
  c.sentence = word.sentence;
  const YatSentenceRec sentence = YatGrammarSentence(s->tables, word.sentence);
  const bool lastPhone = word.phoneCount != 0 && unit == uint32_t{word.firstPhone} + word.phoneCount - 1u;
  const bool lastWord =
      sentence.wordCount != 0 && phone.word == uint32_t{sentence.firstWord} + sentence.wordCount - 1u;
  c.ends = lastPhone && lastWord;
  return c;
}

uint32_t WordOfUnit(const YatSearch* s, uint16_t unit) { return YatGrammarPhone(s->tables, unit).word; }

// The frame at which the last word of `record`'s path begins: that of the
// newest record, from `record` back, on a node without context, in another
// word, or on phone record 0; -1 when the chain holds none.
int32_t LastWordStart(const YatSearch* s, const YatPathRecord* record) {
  const uint16_t unit = UnitOf(s, record);
  const uint32_t word = unit < s->tables.phoneCount ? WordOfUnit(s, unit) : 0xFFFFFFFFu;
  for (const YatPathRecord* r = record; r != nullptr; r = r->previous) {
    if (!HasContext(s, r)) return r->frame;
    const uint16_t u = UnitOf(s, r);
    if (u == 0 || u >= s->tables.phoneCount || WordOfUnit(s, u) != word) return r->frame;
  }
  return -1;
}

// The entry that the next completed sentence goes to, and the score it
// must beat: the first empty entry after entry 0 (threshold the floor), else
// the weakest entry (entry 0 first, a strictly smaller score taking over).
uint16_t NextToFill(const YatSearch* s, uint16_t slots, int32_t* threshold) {
  for (uint16_t e = 1; e < slots; ++e) {
    if (s->results[e].path == nullptr) {
      *threshold = kYatScoreFloor;
      return e;
    }
  }
  uint16_t weakest = 0;
  for (uint16_t e = 1; e < slots; ++e) {
    if (s->results[e].score < s->results[weakest].score) weakest = e;
  }
  *threshold = s->results[weakest].score;
  return weakest;
}

}  // namespace

int32_t YatDecCommandCheck(YatSearch* s) {
  if (s == nullptr || s->results == nullptr || s->nodes == nullptr) return 0;
  const uint16_t slots = s->settings.resultSlots;
  if (slots == 0) return 0;
  for (uint16_t e = 0; e < slots; ++e) {
    s->results[e].path = nullptr;
    s->results[e].label = kNoLabel;
    s->results[e].score = kYatScoreFloor;
  }
  s->resultCount = 0;
  uint16_t fill = 0;
  int32_t threshold = kYatScoreFloor;

  for (const YatNodeInstance* inst = s->instances.first; inst != nullptr; inst = inst->next) {
    if (inst->node >= s->nodeCount || s->nodes[inst->node].model < 0 || inst->bestSlot >= inst->slotCount) continue;
    const YatSlot& top = inst->slots[inst->bestSlot];
    YatPathRecord* r = top.path;
    while (r != nullptr && !HasContext(s, r)) r = r->previous;
    if (r == nullptr) continue;
    const Completion c = CompletionOf(s, UnitOf(s, r));
    if (!c.ends || top.score <= kYatScoreFloor || top.score <= threshold) continue;
    const uint16_t label = YatGrammarSentence(s->tables, c.sentence).label;
    uint16_t held = slots;
    for (uint16_t e = 0; e < slots; ++e) {
      if (s->results[e].path != nullptr && s->results[e].label == label) {
        held = e;
        break;
      }
    }
    if (held < slots) {
      if (top.score > s->results[held].score) {
        s->results[held].path = r;
        s->results[held].score = top.score;
      }
    } else {
      s->results[fill].path = r;
      s->results[fill].label = label;
      s->results[fill].score = top.score;
    }
    fill = NextToFill(s, slots, &threshold);
  }

  if (s->results[0].path == nullptr) return 0;
  uint16_t count = 0;
  uint16_t bestEntry = 0;
  for (uint16_t e = 0; e < slots; ++e) {
    if (s->results[e].path == nullptr) continue;
    ++count;
    if (s->results[e].score > s->results[bestEntry].score) bestEntry = e;
  }
  s->resultCount = count;
  if (bestEntry != 0) {
    // The whole entry moves, so its label stays with its path.
    YatDecResult& a = s->results[0];
    YatDecResult& b = s->results[bestEntry];
    YatPathRecord* path = a.path;
    const uint16_t label = a.label;
    const int32_t score = a.score;
    a.path = b.path;
    a.label = b.label;
    a.score = b.score;
    b.path = path;
    b.label = label;
    b.score = score;
  }

  const YatNodeInstance* best = YatDecBestInstance(s);
  if (best == nullptr || best->bestSlot >= best->slotCount) return 0;
  const YatDecResult& head = s->results[0];
  if (head.score != best->slots[best->bestSlot].score) return 0;
  const uint16_t unit = UnitOf(s, head.path);
  if (unit == s->lastUnit && LastWordStart(s, head.path) <= s->lastFrame) return 0;
  s->lastUnit = unit;
  s->lastFrame = head.path->frame;
  return -1;
}

OrvuCode YatDecGetCmndResult(YatDecoder* d, const YatAlignEntry** alignments, uint32_t* counts,
                             uint32_t* count) {
  if (d == nullptr || alignments == nullptr || counts == nullptr) return qvORVU_ERR_ARGUMENT;
  const YatSearch* s = d->search;
  if (s == nullptr) return qvORVU_ERR_STATE;
  if (count != nullptr) *count = 0;
  if (s->results == nullptr || s->nodes == nullptr) return qvORVU_OK;
  const uint16_t slots = s->settings.resultSlots;
  for (uint16_t e = 0; e < slots; ++e) {
    alignments[e] = nullptr;
    counts[e] = 0;
  }
  const uint16_t results = s->resultCount < slots ? s->resultCount : slots;
  for (uint16_t e = 0; e < results; ++e) {
    YatDecResult& result = s->results[e];
    if (result.path == nullptr) continue;
    // The sentence's first phone: where the walk back ends.
    const uint16_t unit = UnitOf(s, result.path);
    uint32_t firstPhone = 0xFFFFFFFFu;
    if (unit < s->tables.phoneCount) {
      const YatWordRec word = YatGrammarWord(s->tables, WordOfUnit(s, unit));
      const YatSentenceRec sentence = YatGrammarSentence(s->tables, word.sentence);
      firstPhone = YatGrammarWord(s->tables, sentence.firstWord).firstPhone;
    }
    uint32_t written = 0;
    bool fits = true;
    for (const YatPathRecord* r = result.path; r != nullptr; r = r->previous) {
      if (written == kYatCmndAlignEntries) {
        // A path longer than the buffer gives this result no alignment.
        fits = false;
        break;
      }
      // Newest first; the acoustic score of each segment as the trace-back
      // gives it.
      YatAlignEntry& a = result.align[written++];
      a = YatDecTraceEntry(s, r);
      if (a.unit == firstPhone) break;
    }
    if (fits) {
      alignments[e] = result.align;
      counts[e] = written;
    }
  }
  if (count != nullptr) *count = results;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
