/*
 * Turns a phone alignment and its word alignment into the averages that scoring works on. In the
 * sentence form, YatClassifyPhones first marks which word claimed each aligned phone, and
 * YatMeasureSentFeatures then walks alignment and marks in step, so both must cover the same
 * entries in the same order. The chapter form needs no marks and finds words and sentence ends
 * through the grammar. Frames and scores are summed in 64 bits and divided once at the end.
 * Measuring does not clamp; YatClampFeatures is a separate step to be run afterwards.
 */
#include "evaluation/scoring/YatSentFeatures.h"

#include "evaluation/scoring/YatMulQ13.h"
#include "evaluation/scoring/YatScoreTables.h"

namespace Corvane::Evaluation::Scoring {

namespace {

constexpr uint16_t kSilence = 0;
// Only the chapter walk treats code 1 as non-speech. The sentence-form functions skip just 0 and
// 50, so an entry of code 1 is claimed and measured there like a phone.
constexpr uint16_t kBreak = 1;
constexpr uint16_t kPause = 50;
// A phone scoring above this (-3 nats) counts as good in the chapter form.
constexpr int32_t kGoodAbove = -24576;

// The lower limit is -INT32_MAX and not INT32_MIN, so a saturated result can be negated without
// overflow.
int32_t Saturate32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < -static_cast<int64_t>(INT32_MAX)) return -INT32_MAX;
  return static_cast<int32_t>(v);
}

// num / den truncating toward zero, 0 for a zero divisor, saturated.
int32_t Quotient(int64_t num, int64_t den) { return den == 0 ? 0 : Saturate32(num / den); }

int32_t Min32(int32_t v, int32_t cap) { return v < cap ? v : cap; }

int32_t Clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Both frames are widened to signed before subtracting, so an end before the start gives a
// negative duration and does not wrap.
int32_t Frames(const YatAlignEntry& e) { return static_cast<int32_t>(e.end) - static_cast<int32_t>(e.start); }

// Deletions are left out because a missed word has no aligned phones to claim.
bool IsClaimingKind(uint16_t kind) {
  return kind == kYatDpMatch || kind == kYatDpSubstitution || kind == kYatDpInsertion ||
         kind == kYatDpConfidentInsertion;
}

// The phone count of the word of `entry`'s reference phone; false when the
// phone or its word lies outside the grammar.
bool WordOfPhone(const YatScoreGrammar& g, const YatAlignEntry& entry, uint16_t* word, uint16_t* phones) {
  // Both lookups must succeed before the outputs are written, so on false the caller's values stay
  // as they were.
  YatScorePhone p;
  YatScoreWord w;
  if (!YatScoreGrammarPhone(g, entry.refIndex, &p) || !YatScoreGrammarWord(g, p.word, &w)) return false;
  *word = p.word;
  *phones = w.phoneCount;
  return true;
}

// The duration log-likelihood (Q13 nats) of a phone of `code` lasting `d`
// frames: c - (lambda x (ln d - mu)^2) / 2.
int32_t DurationTerm(uint16_t code, int32_t d) {
  // The code indexes the table unchecked: callers must pass one below kYatDurationModels. The
  // penalty grows with the squared distance from the mean: x = 8192 and lambda = 8192 take 4096,
  // half a nat, off c.
  const YatDurationModel& m = kYatDurationTable[code];
  const uint16_t frames = d <= 0 ? 0 : (d > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(d));
  const int32_t x = YatLnFrames(frames) - m.mu;
  return m.c - (YatMulQ13(YatMulQ13(x, x), m.lambda) >> 1);
}

}  // namespace

void YatClampFeatures(YatScoreFeatures* f) {
  if (f == nullptr) return;
  // Zero lies outside the ranges of words 6, 9 and 10, so a record with nothing measured leaves
  // here with 67700, -3911 and -1467 in them.
  f->word[6] = Clamp32(f->word[6], 67700, 223915);
  f->word[7] = Clamp32(f->word[7], 0, 60855);
  f->word[8] = Clamp32(f->word[8], 0, 40960);
  f->word[9] = Clamp32(f->word[9], -22161, -3911);
  f->word[10] = Clamp32(f->word[10], -26526, -1467);
  f->word[11] = Clamp32(f->word[11], -26975, 0);
}

void YatClassifyPhones(const YatScoreGrammar& grammar, YatPhoneClass* classes, const YatWordDpResult* words,
                       const YatAlignEntry* align, uint32_t count) {
  if (classes == nullptr) return;
  // The reset comes before the other inputs are checked, so a missing word result still leaves
  // defined marks, which the measurement passes over one by one.
  for (uint32_t i = 0; i < count; ++i) classes[i] = YatPhoneClass{kYatPhoneUnclassified, 0, 0, 0};
  if (words == nullptr || words->entries == nullptr || align == nullptr) return;
  uint32_t p = 0;
  for (uint32_t k = 0; k < words->count; ++k) {
    const YatWordDpEntry& e = words->entries[k];
    while (p < count && (align[p].phone == kSilence || align[p].phone == kPause)) ++p;
    // The position p only moves forward and is shared by all DP entries. An entry that claims
    // nothing leaves p in place for the next one.
    if (!IsClaimingKind(e.kind) || p >= count) continue;
    uint16_t word = 0;
    uint16_t limit = 0;
    if (!WordOfPhone(grammar, align[p], &word, &limit)) continue;
    // The phone count separates two readings of the same word in a row, which the word index alone
    // cannot. For a three-phone word read twice, the first entry claims three phones and the
    // second the next three.
    for (uint32_t j = 0; j < limit && p < count; ++j) {
      if (!WordOfPhone(grammar, align[p], &word, &limit) || word != e.word) break;
      classes[p] = YatPhoneClass{e.kind, e.word, e.refWord, 0};
      ++p;
    }
  }
}

void YatSpeechStartFrame(const YatAlignEntry* align, uint32_t count, uint16_t* out) {
  if (out == nullptr) return;
  *out = 0;
  if (align == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (align[i].phone != kSilence && align[i].phone != kPause) {
      *out = align[i].start;
      return;
    }
  }
}

void YatSpeechEndFrame(uint32_t count, const YatAlignEntry* align, uint16_t* out) {
  if (out == nullptr) return;
  *out = 0;
  if (align == nullptr) return;
  for (uint32_t i = count; i > 1; --i) {
    const YatAlignEntry& e = align[i - 1];
    if (e.phone != kSilence && e.phone != kPause) {
      *out = e.end;
      return;
    }
  }
}

uint32_t YatReferencePhones(const YatScoreGrammar& grammar, uint16_t sentence) {
  if (sentence == kYatWholeText) return grammar.phoneCount;
  YatScoreSentence s;
  if (!YatScoreGrammarSentence(grammar, sentence, &s)) return 0;
  uint32_t phones = 0;
  // The words of a sentence lie one after another in the word table from firstWord on. A word that
  // cannot be read adds no phones.
  for (uint32_t w = 0; w < s.wordCount; ++w) {
    YatScoreWord word;
    if (YatScoreGrammarWord(grammar, static_cast<uint32_t>(s.firstWord) + w, &word)) phones += word.phoneCount;
  }
  return phones;
}

void YatMeasureSentFeatures(const YatScoreGrammar& grammar, const YatPhoneClass* classes, const YatWordDpResult* words,
                            const YatAlignEntry* align, uint32_t count, uint16_t sentence, YatScoreFeatures* out) {
  if (out == nullptr) return;
  *out = YatScoreFeatures{};
  // With no alignment or marks the walk is skipped, but missed words still enter word 9.
  if (align == nullptr || classes == nullptr) count = 0;
  uint16_t speechStart = 0;
  uint16_t speechEnd = 0;
  YatSpeechStartFrame(align, count, &speechStart);
  YatSpeechEndFrame(count, align, &speechEnd);

  // durSum / durCount becomes word 9, gopSum / gopCount word 10 and speechFrames / speechPhones
  // word 6. otherFrames and innerSilence are divided by the reference phones, weighted by
  // speechFrames.
  int64_t durSum = 0;
  int64_t durCount = 0;
  int64_t gopSum = 0;
  int64_t gopCount = 0;
  int64_t speechFrames = 0;
  int64_t speechPhones = 0;
  int64_t otherFrames = 0;
  int64_t innerSilence = 0;
  int64_t weighted = 0;

  // Missed words of the unit's sentence.
  if (words != nullptr && words->entries != nullptr) {
    for (uint32_t k = 0; k < words->count; ++k) {
      const YatWordDpEntry& e = words->entries[k];
      YatScoreWord w;
      // Missed words have no alignment entries, so the walk below cannot see them and they are
      // added here. A missed word of three phones adds -73728 over 3 phones.
      if (e.kind != kYatDpDeletion || !YatScoreGrammarWord(grammar, e.word, &w)) continue;
      if (sentence != kYatWholeText && w.sentence != sentence) continue;
      durSum += static_cast<int64_t>(w.phoneCount) * kYatMissedPhoneDuration;
      durCount += w.phoneCount;
    }
  }

  uint32_t i = 0;
  while (i < count) {
    const YatAlignEntry& a = align[i];
    const int32_t d = Frames(a);
    if (a.phone == kPause) {
      otherFrames += d;
      weighted += static_cast<int64_t>(d) * a.score;
      ++i;
      continue;
    }
    if (a.phone == kSilence) {
      // Silence before the first or after the last speech phone is left out. With speech from
      // frame 20 to 180, silence 0-20 and 180-200 fail the test, while 90-100 adds 10 frames.
      if (a.end > speechStart && a.start < speechEnd) innerSilence += d;
      ++i;
      continue;
    }
    const YatPhoneClass& c = classes[i];
    YatScoreWord w;
    if (c.kind == kYatPhoneUnclassified || !YatScoreGrammarWord(grammar, c.word, &w) || w.phoneCount == 0) {
      // Not claimed by any word (or a word without phones): passed over alone.
      ++i;
      continue;
    }
    // YatClassifyPhones writes claiming kinds only, so this is reached only with marks filled in
    // another way. The walk then ends and the sums so far are used.
    if (!IsClaimingKind(c.kind)) break;
    // The entries of the word, at most up to the end of the alignment.
    const uint32_t n = (count - i < w.phoneCount) ? count - i : w.phoneCount;
    int64_t frames = 0;
    int64_t scores = 0;
    for (uint32_t j = i; j < i + n; ++j) {
      frames += Frames(align[j]);
      scores += align[j].score;
      // The code check keeps DurationTerm inside its table. Phones without a model also stay out
      // of durCount and so do not dilute the average.
      if (c.kind == kYatDpMatch && align[j].phone < kYatDurationModels) {
        durSum += DurationTerm(align[j].phone, Frames(align[j]));
        ++durCount;
      }
    }
    if (c.kind == kYatDpMatch) {
      gopSum += scores;
      gopCount += n;
      speechFrames += frames;
      speechPhones += n;
    } else if (c.kind == kYatDpSubstitution) {
      speechFrames += frames;
      durSum += static_cast<int64_t>(n) * kYatMissedPhoneDuration;
      durCount += n;
      // A misread word directly before a pause counts as one phone, which raises word 6: 40 frames
      // over 4 phones then enter as 40 / 1 instead of 40 / 4.
      const bool pauseAfter = i + n < count && align[i + n].phone == kPause;
      speechPhones += pauseAfter ? 1 : n;
    } else {
      // Inserted words count both as read frames and as other frames. Their average score is
      // weighted by their length: scores -8192 and -16384 over 20 frames add -12288 x 20.
      speechFrames += frames;
      otherFrames += frames;
      weighted += (scores / static_cast<int64_t>(n)) * frames;
      speechPhones += n;
    }
    i += n;
  }

  const int64_t reference = YatReferencePhones(grammar, sentence);
  // Frame counts are scaled by 8192 to reach Q13; the sums behind words 9 to 11 hold Q13 scores
  // already. With no reference phones, Quotient makes words 7 and 8 zero.
  out->word[6] = Min32(Quotient(speechFrames * 8192, speechPhones), kYatWord6Cap);
  out->word[7] = Min32(Quotient(otherFrames * 8192, reference), kYatWord7Cap);
  out->word[8] = Min32(Quotient(innerSilence * 8192, reference), kYatWord8Cap);
  out->word[9] = Quotient(durSum, durCount);
  out->word[10] = Quotient(gopSum, gopCount);
  out->word[11] = Quotient(weighted, speechFrames);
}

bool YatMeasureChapterFeatures(const YatScoreGrammar& grammar, const YatAlignEntry* align, uint32_t count,
                               int32_t accuracy, YatScoreFeatures* out) {
  if (out == nullptr) return false;
  *out = YatScoreFeatures{};
  out->word[3] = accuracy;
  if (align == nullptr) return false;
  auto isSpeech = [](uint16_t code) { return code != kSilence && code != kBreak && code != kPause; };
  // The value count stands for "no speech phone found yet", as no index can reach it.
  uint32_t first = count;
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!isSpeech(align[i].phone)) continue;
    if (first == count) first = i;
    last = i;
  }
  if (first == count) return false;

  int64_t counted = 0;
  int64_t pauseSum = 0;
  int64_t speechFrames = 0;
  int64_t phones = 0;
  int64_t good = 0;
  int64_t scoreSum = 0;
  bool sentenceEnd = false;
  for (uint32_t i = first; i <= last; ++i) {
    const YatAlignEntry& a = align[i];
    const int32_t d = Frames(a);
    counted += d;
    if (!isSpeech(a.phone)) {
      // The pause's weighted score enters word 5 even after a sentence end; only its frames are
      // taken back from counted.
      if (a.phone == kPause) pauseSum += static_cast<int64_t>(d) * a.score;
      // The pause or silence after a sentence's last phone is not counted.
      if (sentenceEnd) counted -= d;
      continue;
    }
    speechFrames += d;
    ++phones;
    if (a.score > kGoodAbove) ++good;
    scoreSum += a.score;
    // The mark lasts over every non-speech entry up to the next speech phone, which clears it.
    // That phone is already in the sums, so the continue skips only the end test.
    if (sentenceEnd) {
      sentenceEnd = false;
      continue;
    }
    YatScorePhone p;
    YatScoreWord w;
    YatScoreSentence s;
    if (YatScoreGrammarPhone(grammar, a.refIndex, &p) && YatScoreGrammarWord(grammar, p.word, &w) &&
        YatScoreGrammarSentence(grammar, w.sentence, &s)) {
      // True for the last phone of the sentence's last word, such as position 2 of 3 phones in
      // word 4 of 5. If a lookup fails, the mark stays false.
      sentenceEnd = p.position + 1u == w.phoneCount && w.position + 1u == s.wordCount;
    }
  }
  // At least one speech phone was found, so phones is not zero here. As an example for word 1, 300
  // speech frames of 400 counted give 6144, or 0.75.
  out->word[0] = Quotient(speechFrames * 8192, phones);
  out->word[1] = Quotient(speechFrames * 8192, counted);
  out->word[2] = Quotient(good * 8192, phones);
  out->word[3] = accuracy;
  out->word[4] = Quotient(scoreSum, phones);
  out->word[5] = Quotient(pauseSum, phones);
  return true;
}

}  // namespace Corvane::Evaluation::Scoring
