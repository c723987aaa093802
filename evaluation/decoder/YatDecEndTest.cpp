#include "evaluation/decoder/YatDecEndTest.h"

#include "engines/runtime/EngineParamText.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecTrace.h"
#include "evaluation/network/YatGrammarTables.h"

namespace Corvane::Evaluation {

namespace {

// Texts of the test's log line.
constexpr char kValidText[] = "YatCheckAudioEnd nValidPhoneCnt: ";
constexpr char kTotalText[] = " nTotalPhoneCount: ";
constexpr char kLineEnd[] = "\n";
// Room for the longer prefix and ten decimal digits.
constexpr uint32_t kLineBytes = 48;

// `prefix` followed by `value` (0 .. 65535) in decimal, zero-terminated in
// `out`.
void Compose(const char* prefix, uint32_t value, char (&out)[kLineBytes]) {
  uint32_t n = 0;
  while (prefix[n] != '\0' && n + 11u < kLineBytes) {
    out[n] = prefix[n];
    ++n;
  }
  n += static_cast<uint32_t>(Engines::RtIntToStr(static_cast<int32_t>(value), out + n));
  out[n] = '\0';
}

// The last phone of the sentence holding phone record `unit`, or -1 when a
// record on the way is missing.
int32_t SentenceLastPhone(const YatGrammarTables& t, uint32_t unit) {
  if (unit >= t.phoneCount) return -1;
  const YatPhoneRec phone = YatGrammarPhone(t, unit);
  if (phone.word >= t.wordCount) return -1;
  const YatWordRec word = YatGrammarWord(t, phone.word);
  if (word.sentence >= t.sentenceCount) return -1;
  const YatSentenceRec sentence = YatGrammarSentence(t, word.sentence);
  if (sentence.wordCount == 0) return -1;
  const uint32_t lastWord = static_cast<uint32_t>(sentence.firstWord) + sentence.wordCount - 1u;
  if (lastWord >= t.wordCount) return -1;
  const YatWordRec last = YatGrammarWord(t, lastWord);
  if (last.phoneCount == 0) return -1;
  return static_cast<int32_t>(last.firstPhone) + last.phoneCount - 1;
}

}  // namespace

void YatCheckAudioEnd(YatSearch* s) {
  if (s == nullptr || s->endFlag == -1) return;
  if (s->traceCount == 0) YatDecTraceBest(s, 0);
  if (s->traceCount == 0 || s->trace == nullptr) return;
  const YatGrammarTables& t = s->tables;
  const YatAlignEntry* trace = s->trace;
  const uint32_t count = s->traceCount;

  int32_t target = -1;
  if (s->settings.endTarget == 0) {
    if (t.phoneCount == 0) return;
    target = static_cast<int32_t>(t.phoneCount) - 1;
  } else {
    const uint16_t unit = trace[count - 1].unit;
    if (static_cast<int16_t>(unit) < 0) return;
    target = SentenceLastPhone(t, unit);
    if (target < 0) return;
  }

  uint32_t found = count;
  for (uint32_t i = count; i > 0; --i) {
    if (trace[i - 1].unit == static_cast<uint32_t>(target)) {
      found = i - 1;
      break;
    }
  }
  if (found == count) return;

  const YatPhoneRec phone = YatGrammarPhone(t, static_cast<uint32_t>(target));
  if (phone.word >= t.wordCount) return;
  const YatWordRec word = YatGrammarWord(t, phone.word);
  const uint32_t total = word.phoneCount;
  // Entries to look at: the target and the phones of its word before it
  // (at least 1 even for a target before its word's first phone, which a
  // checked table does not have).
  const int32_t span = target - static_cast<int32_t>(word.firstPhone) + 1;
  uint32_t valid = 0;
  for (int32_t k = 0; k < span && static_cast<uint32_t>(k) <= found; ++k) {
    const YatAlignEntry& e = trace[found - static_cast<uint32_t>(k)];
    if (e.end > e.start && static_cast<uint32_t>(e.end - e.start) > kYatEndMinPhoneFrames) ++valid;
  }

  char line[kLineBytes];
  Compose(kValidText, valid, line);
  YatLog(s->heap, line);
  Compose(kTotalText, total, line);
  YatLog(s->heap, line);
  YatLog(s->heap, kLineEnd);

  if (total == 0) return;
  // valid <= 65535, so the Q13 product fits in 32 bits.
  if (valid * 8192u / total > s->settings.endRatio) s->endFlag = -1;
}

}  // namespace Corvane::Evaluation
