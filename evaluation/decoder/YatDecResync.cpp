#include "evaluation/decoder/YatDecResync.h"

#include "evaluation/core/YatFeatureFormat.h"
#include "evaluation/decoder/YatDecPropagate.h"
#include "evaluation/decoder/YatDecPrune.h"
#include "evaluation/decoder/YatDecScores.h"
#include "evaluation/decoder/YatDecTrace.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/decoder/YatTokenHash.h"
#include "evaluation/decoder/YatTriphoneIndex.h"

namespace Corvane::Evaluation {

namespace {

// The models scored against a segment: the silence model (against pauses)
// and the pause model (against speech phones).
constexpr uint32_t kSilenceModel = 0;
constexpr uint32_t kPauseModel = 2;
// Q13: one nat, and two.
constexpr int32_t kOneNat = 8192;
constexpr int64_t kTwoNats = 16384;
// The restart pause's own segment scores exactly minus one nat: it is not
// counted as a pause of the reader.
constexpr int64_t kRestartPauseScore = -8192;
// Out-of-order records are forgiven (the walk starts over in a new
// position) while fewer than this many speech phones, silence-run frames
// and trailing-silence frames have been seen.
constexpr uint32_t kForgivePhones = 5;
constexpr uint32_t kLongSilence = 400;
constexpr uint32_t kLongTrailing = 500;
// The rule of grammarOption 0 and 1 needs more than this many phones.
constexpr uint32_t kFewPhones = 4;
constexpr uint16_t kNoGroup = 0xFFFF;
constexpr uint16_t kNoNode = 0xFFFF;

bool IsSilenceOrPause(uint16_t phone) {
  return phone == kYatPhoneSilence || phone == kYatPhoneSilence2 || phone == kYatPhonePause;
}

// Where a record lies in the text: its node's group read as a phone-record
// index gives the word and the sentence; no group counts as sentence 0,
// word 0.
struct Place {
  uint16_t phone;
  bool noGroup;
  uint32_t sentence;
  uint32_t word;
  bool lastWord;
};

Place PlaceOf(const YatSearch* s, const YatPathRecord* r) {
  Place p{kYatPhoneNone, true, 0, 0, false};
  uint16_t group = kNoGroup;
  if (r->node < s->nodeCount) {
    p.phone = s->nodes[r->node].phone;
    group = s->nodes[r->node].group;
  }
  if (group != kNoGroup) {
    p.noGroup = false;
    p.word = YatGrammarPhone(s->tables, group).word;
    p.sentence = YatGrammarWord(s->tables, p.word).sentence;
  }
  const YatSentenceRec sentence = YatGrammarSentence(s->tables, p.sentence);
  p.lastWord = sentence.wordCount != 0 && p.word == uint32_t{sentence.firstWord} + sentence.wordCount - 1u;
  return p;
}

// A silence or pause outside the text (no group): the restart point of a
// read that went astray before the text began.
bool IsOutside(const Place& p) { return IsSilenceOrPause(p.phone) && p.noGroup; }

bool IsSpeech(const Place& p) { return !IsSilenceOrPause(p.phone); }

// The model's score over the segment first .. last (inclusive), kept in
// `hash` under the segment's middle frame so that a segment at the same
// place is scored once per test.
int32_t CachedModelScore(YatSearch* s, YatTokenHash* hash, uint32_t model, uint32_t first, uint32_t last,
                         uint32_t duration) {
  const int32_t key = static_cast<int32_t>(first + duration / 2u);
  const int32_t slot = YatTokenHashFind(key, hash);
  if (slot >= 0) return hash->value[slot];
  const int32_t score = YatDecScoreModel(s, model, first, last + 1u);
  // A full table or a key beyond the i16 range is simply not cached.
  (void)YatTokenHashInsert(key, score, hash);
  return score;
}

bool OnPath(const YatPathRecord* from, const YatPathRecord* record) {
  for (const YatPathRecord* r = from; r != nullptr; r = r->previous) {
    if (r == record) return true;
  }
  return false;
}

}  // namespace

int32_t YatDecScoreModel(YatSearch* s, uint32_t model, uint32_t firstFrame, uint32_t endFrame) {
  if (s == nullptr || s->models == nullptr || model >= s->models->modelCount) return kYatScoreFloor;
  if (s->backgroundLog == nullptr || s->normLog == nullptr) return kYatScoreFloor;
  if (s->stateHook == nullptr && s->settings.features == nullptr) return kYatScoreFloor;
  // Frames with logs: those decoded, and during a frame step that frame too.
  if (firstFrame >= endFrame || endFrame > s->maxFrames || endFrame > uint32_t{s->frame} + 1u) {
    return kYatScoreFloor;
  }
  const YatHmmModel& hmm = s->models->models[model];
  const uint32_t n = hmm.stateCount;
  if (n == 0 || n > kYatMaxEmittingStates) return kYatScoreFloor;
  const YatHmmState* states = s->models->states;
  // Slot 0 the entry (a token of 0 at the first frame only), 1 .. n the
  // emitting states.
  int32_t slot[kYatMaxEmittingStates + 1] = {0, kYatScoreFloor, kYatScoreFloor, kYatScoreFloor};
  for (uint32_t f = firstFrame; f < endFrame; ++f) {
    const int16_t* feature =
        s->settings.features != nullptr ? s->settings.features + uint64_t{f} * kYatFeatureDims : nullptr;
    int32_t fresh[kYatMaxEmittingStates + 1] = {kYatScoreFloor, kYatScoreFloor, kYatScoreFloor, kYatScoreFloor};
    for (uint32_t j = 1; j <= n; ++j) {
      const uint32_t state = hmm.state[j - 1];
      int32_t v = kYatScoreFloor;
      for (uint32_t i = j - 1; i <= j; ++i) {
        if (!YatDecLive(slot[i])) continue;
        int32_t cost = 0;
        if (i == j) {
          cost = states[state].selfLoopCost;
        } else if (i > 0) {
          cost = states[hmm.state[i - 1]].exitCost;
        }
        const int32_t candidate = YatDecSubSat(slot[i], cost);
        if (candidate > v) v = candidate;
      }
      if (YatDecLive(v)) {
        int32_t ll = s->stateHook != nullptr ? s->stateHook(s->stateHookUser, state, f)
                                             : YatStateScore(s->models, state, feature);
        if (ll > 0) ll = kYatScoreFloor;
        v = YatDecAddSat(v, YatDecSubSat(ll, s->backgroundLog[f]));
      }
      fresh[j] = v;
    }
    slot[0] = kYatScoreFloor;
    for (uint32_t j = 1; j <= n; ++j) {
      slot[j] = YatDecLive(fresh[j]) ? YatDecSubSat(fresh[j], s->normLog[f]) : fresh[j];
    }
  }
  int32_t best = kYatScoreFloor;
  for (uint32_t j = 1; j <= n; ++j) {
    if (slot[j] > best) best = slot[j];
  }
  return best;
}

OrvuCode YatDecRestart(YatSearch* s, YatPathRecord* record) {
  if (s == nullptr || record == nullptr || s->nodes == nullptr) return kOrvuErrNoProgress;
  // Everything that can refuse is settled before the search is touched:
  // the record on the best path, its pause successor, and the new record.
  YatNodeInstance* best = YatDecBestInstance(s);
  if (best == nullptr || best->bestSlot >= best->slotCount) return kOrvuErrNoProgress;
  if (!OnPath(best->slots[best->bestSlot].path, record)) return kOrvuErrNoProgress;
  if (record->node >= s->nodeCount) return kOrvuErrNoProgress;
  const uint16_t next = s->nodes[record->node].pauseNext;
  if (next == kNoNode || next >= s->nodeCount) return kOrvuErrNoProgress;
  const int16_t model = s->nodes[next].model;
  const uint16_t states =
      model >= 0 && static_cast<uint32_t>(model) < s->models->modelCount ? s->models->models[model].stateCount : 0;
  if (states > kYatMaxEmittingStates) return kOrvuErrNoProgress;
  YatPathRecord* fresh = YatPathAlloc(&s->paths);
  // An unused record stays on the used list until the next sweep frees it.
  if (fresh == nullptr) return kOrvuErrNoProgress;

  YatDecReleaseAll(&s->instances);
  s->bestInstance = nullptr;
  // The released records are on the free list: this activation reuses one.
  YatNodeInstance* inst = YatDecActivate(&s->instances, next, states);
  if (inst == nullptr) return kOrvuErrNoProgress;
  const int32_t score = YatDecSubSat(record->score, kOneNat);
  fresh->node = next;
  fresh->frame = s->frame;
  fresh->score = score;
  fresh->previous = record;
  fresh->penaltySum = 0;
  const uint16_t exitSlot = static_cast<uint16_t>(inst->slotCount - 1u);
  inst->slots[exitSlot] = YatSlot{score, fresh, 0};
  inst->best = score;
  inst->bestSlot = exitSlot;
  const OrvuCode code = YatDecPropagateActive(s);
  s->bestInstance = nullptr;
  return code == qvORVU_OK ? qvORVU_OK : kOrvuErrNoProgress;
}

OrvuCode YatDecResync(YatSearch* s) {
  if (s == nullptr || s->nodes == nullptr || s->syncHash[0] == nullptr || s->syncHash[1] == nullptr) {
    return qvORVU_OK;
  }
  YatNodeInstance* best = YatDecBestInstance(s);
  if (best == nullptr || best->bestSlot >= best->slotCount) return qvORVU_OK;
  YatPathRecord* newest = best->slots[best->bestSlot].path;
  if (newest == nullptr) return qvORVU_OK;
  YatTokenHashClear(s->syncHash[0]);
  YatTokenHashClear(s->syncHash[1]);

  // The reader is in a pause at the end of a sentence, or has not begun.
  const Place head = PlaceOf(s, newest);
  if (IsSilenceOrPause(head.phone) && (head.lastWord || head.noGroup)) return qvORVU_OK;

  bool haveLast = false;
  uint32_t lastSentence = 0;
  uint32_t lastWord = 0;
  uint32_t trailing = 0;
  uint32_t silenceRun = 0;
  uint32_t longestSilence = 0;
  uint32_t pauseFrames = 0;
  uint32_t speechFrames = 0;
  uint32_t speechPhones = 0;
  int64_t scoreSum = 0;
  bool deviation = false;
  YatPathRecord* restart = nullptr;

  for (YatPathRecord* r = newest; r != nullptr; r = r->previous) {
    const Place p = PlaceOf(s, r);
    if (!deviation) {
      bool inOrder = !IsOutside(p) && (!haveLast || (p.sentence == lastSentence && p.word <= lastWord));
      if (!inOrder && speechPhones < kForgivePhones && longestSilence < kLongSilence && trailing < kLongTrailing &&
          p.sentence != 0) {
        // A short stretch read elsewhere: start over from this record. It is
        // then in order (an outside record lies in sentence 0).
        haveLast = false;
        inOrder = !IsOutside(p);
      }
      if (!inOrder) deviation = true;
    }
    if (deviation) {
      if (IsSpeech(p) || IsOutside(p)) {
        restart = r;
        break;
      }
      continue;
    }

    const YatPathRecord* prev = r->previous;
    const uint32_t start = prev != nullptr ? uint32_t{prev->frame} + 1u : 0u;
    const uint32_t end = r->frame;
    const uint32_t duration = end + 1u >= start ? end + 1u - start : 0u;
    // The acoustic part, as the trace gives it: the oldest record's penalty
    // sum covers everything since the entry.
    const int64_t segment = static_cast<int64_t>(r->score) + r->penaltySum - (prev != nullptr ? prev->score : 0);
    if (IsSilenceOrPause(p.phone) && p.lastWord) {
      trailing += duration;
    } else if (p.phone == kYatPhoneSilence || p.phone == kYatPhoneSilence2) {
      silenceRun += duration;
      trailing = 0;
    } else if (p.phone == kYatPhonePause) {
      if (segment != kRestartPauseScore) {
        pauseFrames += duration;
        silenceRun += duration;
        scoreSum += static_cast<int64_t>(CachedModelScore(s, s->syncHash[0], kSilenceModel, start, end, duration)) -
                    segment;
        trailing = 0;
      }
    } else {
      if (silenceRun > longestSilence) longestSilence = silenceRun;
      silenceRun = 0;
      trailing = 0;
      speechFrames += duration;
      ++speechPhones;
      scoreSum += segment - CachedModelScore(s, s->syncHash[1], kPauseModel, start, end, duration);
    }
    if (IsSpeech(p) || p.phone == kYatPhoneSilence2) {
      haveLast = true;
      lastSentence = p.sentence;
      lastWord = p.word;
    }
  }

  if (restart == nullptr || speechFrames == 0) return qvORVU_OK;
  const int64_t pauseShare = static_cast<int64_t>(pauseFrames) * kOneNat / speechFrames;
  const int64_t average = scoreSum / static_cast<int64_t>(speechFrames);
  bool doRestart = false;
  if (s->settings.grammarOption == 0) {
    doRestart = speechPhones > kFewPhones ? !(pauseShare < kOneNat && average > kTwoNats)
                                          : longestSilence >= kLongSilence;
  } else if (s->settings.grammarOption == 1) {
    doRestart = speechPhones > kFewPhones && (average <= kTwoNats || pauseShare >= kTwoNats);
  }
  if (!doRestart) return qvORVU_OK;
  // A refused restart is not reported; the trace shows whatever the search
  // now holds.
  (void)YatDecRestart(s, restart);
  (void)YatDecTraceBest(s, s->trackStart);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
