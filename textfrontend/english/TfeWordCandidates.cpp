#include "textfrontend/english/TfeWordCandidates.h"

#include "textfrontend/english/TfeAffixes.h"

namespace Corvane::TextFrontEnd {

namespace {

// Cost terms (the path search adds 64 per piece on top). A lexicon stem is
// cheaper the higher its score; a base of 80 makes a prefix not set off
// by '-' dearer than the same stem without it.
constexpr int32_t kBaseCost = 1;
constexpr int32_t kPrefixBaseCost = 80;
constexpr int32_t kWholeWordCost = 255;
constexpr int32_t kSuffixCost = 319;
constexpr int32_t kStemAloneCost = 351;
constexpr int32_t kOneLetterStemCost = 200;
constexpr int32_t kRuleCost = 255;
// Rule stretches of 3 .. L - 4 letters are offered for runs above this.
constexpr uint32_t kRuleStretchMinRun = 6;
constexpr uint32_t kRuleStretchMinLetters = 3;
constexpr uint32_t kRuleStretchTail = 4;

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a word end lies at `at` (`bytes` to the end of the line): the
// end, a zero byte, a space, CR, LF, the ideographic space or a
// punctuation mark that ends a chunk.
bool WordEndAt(const uint8_t* at, uint32_t bytes) {
  if (bytes == 0 || at[0] == 0) return true;
  const uint8_t c = at[0];
  if (c == ' ' || c == '\r' || c == '\n' || c == ',' || c == '.' || c == '?' || c == ';' || c == '!') return true;
  if (bytes < 2) return false;
  const uint16_t pair = static_cast<uint16_t>((c << 8) | at[1]);
  // Ideographic space, full-width comma, full stop, question mark,
  // exclamation mark, semicolon.
  if (pair == 0xA1A1 || pair == 0xA3AC || pair == 0xA1A3 || pair == 0xA3BF || pair == 0xA3A1 || pair == 0xA3BB) {
    return true;
  }
  // The doubled ellipsis and dash.
  return bytes >= 4 && (pair == 0xA1AD || pair == 0xA1AA) && at[2] == at[0] && at[3] == at[1];
}

// Whether a non-letter (or the end of the line) lies at `at`.
bool NonLetterAt(const uint8_t* at, uint32_t bytes) { return bytes == 0 || !IsLetter(at[0]); }

uint16_t CostOf(int32_t cost) {
  if (cost < 0) return 0;
  return cost > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(cost);
}

struct CandidateList {
  TfeWordCandidate* out;
  uint32_t count;
};

// Keeps the candidate while there is room; later ones are dropped.
void Keep(CandidateList* list, const TfeWordCandidate& candidate) {
  if (list->count < kTfeMaxCandidates) list->out[list->count++] = candidate;
}

TfeWordCandidate LexCandidate(uint8_t prefix, uint8_t suffix, const TfeLexMatch& match, uint32_t start,
                              uint32_t suffixLength, int32_t cost) {
  TfeWordCandidate c{};
  c.prefix = prefix;
  c.suffix = suffix;
  c.kind = match.kind;
  c.isRule = 0;
  c.ref = match.ref;
  c.start = static_cast<uint8_t>(start);
  c.stemLength = match.length;
  c.suffixLength = static_cast<uint8_t>(suffixLength);
  c.end = static_cast<uint8_t>(start + match.length + suffixLength);
  c.cost = CostOf(cost);
  return c;
}

// Outcome of one pass.
enum class Pass : uint8_t { kGoOn, kSingle, kFailed };

// One pass over the stem at `start` with prefix row `prefix` (0 none) and
// base cost `base`. kSingle when one candidate is the whole answer (it is
// then list->out[0]).
Pass RunPass(ResEnv* env, const TfeEnglishLexicon* lexicon, const uint8_t* text, uint32_t textBytes, uint32_t letters,
             uint32_t prefix, uint32_t start, int32_t base, CandidateList* list) {
  const TfePrefix* prefixRow = TfePrefixAt(prefix);
  const uint8_t* condition = prefixRow != nullptr ? prefixRow->condition : nullptr;
  const uint8_t* stem = text + start;
  TfeLexMatch matches[kTfeLexMaxMatches];
  const uint32_t found = TfeLexLookup(env, lexicon, stem, letters - start, matches);
  if (env->status == 0) return Pass::kFailed;
  const uint32_t n = found < kTfeLexMaxMatches ? found : kTfeLexMaxMatches;
  if (n == 0) return Pass::kGoOn;

  uint32_t longest = 0;
  for (uint32_t i = 1; i < n; ++i) {
    if (matches[i].length > matches[longest].length) longest = i;
  }
  {
    const TfeLexMatch& m = matches[longest];
    const uint32_t end = start + m.length;
    TfeLexRecord record;
    uint8_t cls = 0;
    if (m.kind == kTfeMatchExact && WordEndAt(text + end, textBytes - end)) {
      if (TfeLexDecode(env, lexicon, m.ref, &record) && TfeConditionApply(condition, record.cls, &cls)) {
        list->out[0] = LexCandidate(static_cast<uint8_t>(prefix), 0, m, start, 0, base - record.score + kWholeWordCost);
        list->count = 1;
        return Pass::kSingle;
      }
      if (env->status == 0) return Pass::kFailed;
    }
  }

  for (uint32_t i = 0; i < n; ++i) {
    const TfeLexMatch& m = matches[i];
    TfeLexRecord record;
    if (!TfeLexDecode(env, lexicon, m.ref, &record)) {
      if (env->status == 0) return Pass::kFailed;
      continue;
    }
    uint8_t cls = 0;
    if (!TfeConditionApply(condition, record.cls, &cls)) continue;
    const uint32_t end = start + m.length;
    if (m.length > 1) {
      TfeSuffixMatch suffix{};
      if (TfeFindSuffix(text + end, letters - end, stem, m.length, m.kind, record.cls, &suffix) != 0) {
        const uint32_t after = end + suffix.length;
        int32_t cost = base - record.score + kSuffixCost;
        if (NonLetterAt(text + after, textBytes - after)) {
          list->out[0] = LexCandidate(static_cast<uint8_t>(prefix), suffix.row, m, start, suffix.length, cost);
          list->count = 1;
          return Pass::kSingle;
        }
        cost += 4 * (static_cast<int32_t>(kTfeCandidateMaxLetters) - static_cast<int32_t>(after));
        Keep(list, LexCandidate(static_cast<uint8_t>(prefix), suffix.row, m, start, suffix.length, cost));
      }
    }
    if (m.kind == kTfeMatchExact) {
      const int32_t cost = m.length == 1 ? base + kOneLetterStemCost
                                         : base - 4 * static_cast<int32_t>(end) - record.score + kStemAloneCost;
      Keep(list, LexCandidate(static_cast<uint8_t>(prefix), 0, m, start, 0, cost));
    }
  }
  return Pass::kGoOn;
}

}  // namespace

uint32_t TfeWordCandidates(ResEnv* env, const TfeEnglishLexicon* lexicon, const uint8_t* text, uint32_t textBytes,
                           uint32_t letters, TfeWordCandidate* outCandidates) {
  if (env->status == 0 || lexicon == nullptr || text == nullptr || outCandidates == nullptr) return 0;
  uint32_t total = letters < kTfeCandidateMaxLetters ? letters : kTfeCandidateMaxLetters;
  if (total > textBytes) total = textBytes;
  if (total == 0) return 0;

  CandidateList list{outCandidates, 0};
  // Pass 1 without a prefix, pass 2 with the longest prefix that starts
  // the word (and its '-').
  Pass pass = RunPass(env, lexicon, text, textBytes, total, 0, 0, kBaseCost, &list);
  if (pass == Pass::kFailed) return 0;
  if (pass == Pass::kSingle) return 1;
  uint32_t prefixBytes = 0;
  const uint32_t prefix = TfeFindPrefix(text, total, &prefixBytes);
  if (prefix != 0 && prefixBytes < total) {
    const int32_t base = text[prefixBytes - 1] == '-' ? kBaseCost : kPrefixBaseCost;
    pass = RunPass(env, lexicon, text, textBytes, total, prefix, prefixBytes, base, &list);
    if (pass == Pass::kFailed) return 0;
    if (pass == Pass::kSingle) return 1;
  }
  if (list.count == 0) return 0;

  // Candidates that end close to either end of the run are dearer.
  const int32_t q = static_cast<int32_t>(total / 4 + 1);
  for (uint32_t i = 0; i < list.count; ++i) {
    const int32_t end = list.out[i].end;
    if (end <= q || end >= static_cast<int32_t>(total) - q) {
      list.out[i].cost = CostOf(list.out[i].cost + 4 * (static_cast<int32_t>(kTfeCandidateMaxLetters) - q));
    }
  }
  // Rule stretches in the room left: the whole run, then 3 .. L - 4
  // letters of longer runs.
  auto rule = [&list](uint32_t length) {
    TfeWordCandidate c{};
    c.isRule = 1;
    c.stemLength = static_cast<uint8_t>(length);
    c.end = static_cast<uint8_t>(length);
    c.cost = static_cast<uint16_t>(kRuleCost);
    Keep(&list, c);
  };
  rule(total);
  if (total > kRuleStretchMinRun) {
    for (uint32_t length = kRuleStretchMinLetters; length + kRuleStretchTail <= total; ++length) rule(length);
  }
  return list.count;
}

}  // namespace Corvane::TextFrontEnd
