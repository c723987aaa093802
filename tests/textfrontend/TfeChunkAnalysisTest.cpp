// The chunk analysis: the path search on candidate lists given here (ties,
// 32-bit costs on a long run, the cut near position 191), then whole lines
// over kit packages of chosen words with the committed letter-to-sound
// trees: an unknown 20-letter word whose cover flips between one rule piece
// and two lexicon pieces at one unit of score, the 24- and 16-letter cuts,
// comma pauses, '*' and '#', the a/A rule, mode 1, a transcription word, a
// rule word with 's, and chunks filled to each capacity. Expected values are
// worked out by hand from the stored phones and the cost rules (comments).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TfeLtsTestKit.h"
#include "textfrontend/english/TfeChunkAnalysis.h"
#include "textfrontend/english/TfeChunkAnalysisInternal.h"
#include "tools/cmulex/LtsTreesFile.h"
#include "tools/dictkit/TfeLexiconWriter.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Tools::TfeLexEntry;

// ---------------------------------------------------------------------------
// Path search on given candidates.

struct FakePiece {
  uint8_t end;  // letters from the position
  uint16_t cost;
};

// Candidates by run position; the source finds the position from the text
// pointer.
struct FakeSource {
  const uint8_t* run = nullptr;
  std::map<uint32_t, std::vector<FakePiece>> at;
  // Positions asked for, in order.
  std::vector<uint32_t> asked;

  static uint32_t Get(void* context, const uint8_t* text, uint32_t /*textBytes*/, uint32_t letters,
                      TfeWordCandidate* out) {
    auto* self = static_cast<FakeSource*>(context);
    const uint32_t p = static_cast<uint32_t>(text - self->run);
    self->asked.push_back(p);
    const auto it = self->at.find(p);
    if (it == self->at.end()) return 0;
    uint32_t n = 0;
    for (const FakePiece& piece : it->second) {
      if (n == kTfeMaxCandidates || piece.end > letters) continue;
      TfeWordCandidate c{};
      c.isRule = 1;
      c.end = piece.end;
      c.cost = piece.cost;
      out[n++] = c;
    }
    return n;
  }
};

// The path as (from, to) pairs.
std::vector<std::pair<uint32_t, uint32_t>> PathOf(FakeSource& source, uint32_t runLength) {
  static const std::string letters(400, 'x');
  auto work = NewWork(letters);
  source.run = work->line;
  TfePathPiece pieces[kTfePathLastPosition];
  const uint32_t n = TfeFindPath(work.get(), work->line, work->lineBytes, runLength, FakeSource::Get, &source, pieces);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t i = 0; i < n; ++i) out.emplace_back(pieces[i].from, pieces[i].to);
  return out;
}

using Path = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(TfePathSearchTest, FewestPiecesWinOnEqualCost) {
  // A run of 10: at 0 one piece to 10 (cost c0) and one to 4 (cost 0), at 4
  // one to 10 (cost 127). One piece: 1 + 64 + c0; two: 1 + 64 + 0 + 64 +
  // 127 = 256. c0 = 191 ties (256): the one piece, found first, stays.
  // c0 = 192 (257) loses to the two; c0 = 190 (255) wins.
  const struct {
    uint16_t c0;
    Path path;
  } cases[] = {
      {191, {{0, 10}}},
      {190, {{0, 10}}},
      {192, {{0, 4}, {4, 10}}},
  };
  for (const auto& c : cases) {
    FakeSource source;
    source.at[0] = {{10, c.c0}, {4, 0}};
    source.at[4] = {{6, 127}};
    EXPECT_EQ(PathOf(source, 10), c.path) << c.c0;
  }
  // The later of two equal one-piece arrivals loses too: at 0 a piece to 3
  // (cost 0, 65) and at 0 and 3 pieces to 6: from 0 cost 64 (129), from 3
  // cost 0 (65 + 64 = 129).
  FakeSource tie;
  tie.at[0] = {{3, 0}, {6, 64}};
  tie.at[3] = {{3, 0}};
  EXPECT_EQ(PathOf(tie, 6), (Path{{0, 6}}));
}

// The predecessor of each position that a model of the search keeping its
// costs in 16 bits finds: it shows that the cases below catch wrapped costs.
std::vector<uint32_t> WrappedModel(FakeSource& source, uint32_t runLength) {
  std::vector<uint32_t> cost(runLength + 1, 0), from(runLength + 1, 0);
  cost[0] = 1;
  for (uint32_t p = 0; p < runLength; ++p) {
    if (cost[p] == 0) continue;
    for (const FakePiece& piece : source.at[p]) {
      const uint32_t t = p + piece.end;
      const uint32_t c = (cost[p] + 64 + piece.cost) & 0xFFFF;
      if (t <= runLength && (cost[t] == 0 || c < cost[t])) {
        cost[t] = c;
        from[t] = p;
      }
    }
  }
  return from;
}

TEST(TfePathSearchTest, CostsPast65535KeepTheCheaperPath) {
  // A one-letter piece of cost 400 at every position: the chain reaches
  // position k at 1 + 464 k, past 65535 from k = 142.
  {
    // A run of 150; at 140 (1 + 464 * 140 = 64961) a piece to 150 of cost
    // 0: 65025, set before the chain's 1 + 464 * 150 = 69601, which is
    // dearer (but 4065 in 16 bits, which would replace it). The path: 140
    // one-letter pieces, then 140 -> 150.
    FakeSource source;
    for (uint32_t p = 0; p < 150; ++p) source.at[p] = {{1, 400}};
    source.at[140].push_back({10, 0});
    Path expected;
    for (uint32_t p = 0; p < 140; ++p) expected.emplace_back(p, p + 1);
    expected.emplace_back(140, 150);
    EXPECT_EQ(PathOf(source, 150), expected);
    EXPECT_EQ(WrappedModel(source, 150)[150], 149u) << "16-bit costs take the chain's wrapped 4065";
  }
  {
    // A run of 24; at 0 also a piece to 24 of cost 65535: 1 + 64 + 65535 =
    // 65600 (64 in 16 bits), set before the chain's 1 + 464 * 24 = 11137,
    // which replaces it. The path: 24 one-letter pieces.
    FakeSource source;
    for (uint32_t p = 0; p < 24; ++p) source.at[p] = {{1, 400}};
    source.at[0].push_back({24, 65535});
    Path expected;
    for (uint32_t p = 0; p < 24; ++p) expected.emplace_back(p, p + 1);
    EXPECT_EQ(PathOf(source, 24), expected);
    EXPECT_EQ(WrappedModel(source, 24)[24], 0u) << "16-bit costs keep the wrapped 64";
  }
}

TEST(TfePathSearchTest, LongRunCutAtTheCheapestOfTheLast16Positions) {
  // A run of 250: at every position a one-letter piece of cost 100 (chain:
  // 1 + 164 k) and a 24-letter piece of cost 30000 (never cheaper, and
  // from position 168 on it would pass 191). At 170 (27881) a piece to 190
  // of cost 0: 27945. Among 176 .. 191 the chain gives 1 + 164 k (176:
  // 28865), 191 is 27945 + 164 = 28109 from 190: the cheapest is 190.
  FakeSource source;
  for (uint32_t p = 0; p < 250; ++p) source.at[p] = {{1, 100}, {24, 30000}};
  source.at[170].push_back({20, 0});
  Path expected;
  for (uint32_t p = 0; p < 170; ++p) expected.emplace_back(p, p + 1);
  expected.emplace_back(170, 190);
  EXPECT_EQ(PathOf(source, 250), expected);
  // Positions past 190 are never looked up.
  for (uint32_t p : source.asked) EXPECT_LE(p, 190u);

  // Without candidates that pass 191 the path ends at the furthest position
  // reached: a run of 40 whose pieces stop at 30.
  FakeSource shortRun;
  shortRun.at[0] = {{10, 0}, {30, 500}};
  shortRun.at[10] = {{20, 0}};
  EXPECT_EQ(PathOf(shortRun, 40), (Path{{0, 10}, {10, 30}})) << "1+64+0+64+0 = 129 beats 565";
  // No candidate at 0: no path.
  FakeSource none;
  EXPECT_TRUE(PathOf(none, 5).empty());
}

// ---------------------------------------------------------------------------
// Whole lines over a kit package.

// Phones (TfePhoneTable.h): s 1, k 8, t 7, hh 9, z 15, jh 16, d 19, b 18,
// g 20, m 21, n 22, l 23, w 26, aa 28, ah 29, ay 31, oo 32, ao 34, ae 35,
// eh 36, ey 37, ax 39, ow 40, ih 42, iy 44, uh 45.
constexpr uint8_t kPatternOneSyllable = 4;  // "y"
constexpr uint8_t kPatternTwoSyllables = 0;  // "ya"

TfeLexEntry Entry(const std::string& spelling, std::vector<uint8_t> phones, uint8_t pattern, uint8_t score = 255) {
  TfeLexEntry e;
  e.spelling = spelling;
  e.phones = std::move(phones);
  e.stressPattern = pattern;
  e.cls = 1;
  e.score = score;
  return e;
}

// The run words of the tests. None starts with a prefix of the prefix table
// or ends in e, y or f (no inflected matches), and at every position that
// the search reaches inside them no kit word and no prefix begins; the
// letter after W1 (k) begins no suffix.
const std::string kW1 = "gazbokwilt";
const std::string kW2 = "kuzgobwult";
const std::vector<uint8_t> kW1Phones = {20, 35, 15, 18, 32, 8, 26, 42, 23, 7};
const std::vector<uint8_t> kW2Phones = {8, 29, 15, 20, 32, 18, 26, 45, 23, 7};
const std::string kW24 = "gwokjulgyzokjewlegkyxowq";
const std::vector<uint8_t> kW24Phones = {20, 26, 32, 8, 16, 45, 23, 20, 42, 15, 32, 8, 16, 36, 26, 23};

const std::vector<uint8_t> kBig = {18, 42, 20};
const std::vector<uint8_t> kDog = {19, 34, 20};
const std::vector<uint8_t> kCat = {8, 35, 7};

std::vector<TfeLexEntry> MainEntries() {
  return {
      Entry("a", {39}, kPatternOneSyllable),
      Entry("big", kBig, kPatternOneSyllable),
      Entry("cat", kCat, kPatternOneSyllable),
      Entry("dog", kDog, kPatternOneSyllable),
      Entry(kW24, kW24Phones, kPatternTwoSyllables),
      // Never found: the lookup sees 24 letters.
      Entry(kW24 + "x", kW24Phones, kPatternTwoSyllables),
  };
}

std::vector<std::pair<Evaluation::YatGuid, Bytes>> KitSections(const std::vector<TfeLexEntry>& entries) {
  std::vector<std::pair<Evaluation::YatGuid, Bytes>> sections;
  Bytes lexicon;
  Tools::TfeLexiconStats stats;
  std::string error;
  EXPECT_TRUE(Tools::TfeBuildLexiconSection(entries, &lexicon, &stats, &error)) << error;
  sections.emplace_back(kTfeEnglishLexiconGuid, lexicon);
  std::vector<Tools::LtsTreeSection> trees;
  EXPECT_TRUE(Tools::LoadLtsTreeSections(std::string(AVU_SOURCE_DIR) + "/tools/cmulex/data/english-lts.pkg", &trees,
                                         &error))
      << error;
  for (const auto& t : trees) sections.emplace_back(t.guid, t.bytes);
  return sections;
}

struct WordView {
  uint32_t at;  // offset in the line; ~0u for a pause word
  uint32_t letters;
  uint8_t cls;
  uint8_t spelled;
  std::vector<uint8_t> phones;
  std::vector<uint8_t> stress;
  std::vector<uint8_t> marks;
};
constexpr uint32_t kPause = ~0u;

struct ChunkView {
  std::vector<WordView> words;
  uint32_t syllableCount;
  uint32_t phoneCount;
};

// Every chunk of the line, checking the closing layout and the capacities
// of each.
std::vector<ChunkView> Analyse(LtsHarness& harness, const std::string& line, uint8_t mode = kTfePronModeAuto) {
  auto work = NewWork(line, mode);
  std::vector<ChunkView> chunks;
  for (uint32_t guard = 0; guard < 1000; ++guard) {
    const uint32_t before = work->position;
    if (TfeAnalyseChunk(harness.env, &harness.lexicon, work.get()) == 0) break;
    EXPECT_GT(work->position, before);
    EXPECT_LE(work->wordCount, kTfePronMaxWords);
    EXPECT_LE(work->syllableCount, kTfePronMaxSyllables);
    EXPECT_LE(work->phoneCount, kTfePronMaxPhones);
    const uint32_t ns = work->syllableCount;
    const uint32_t np = work->phoneCount;
    // Closing: two syllables at the phones 253 and 0; the last word
    // syllable marked 10.
    EXPECT_EQ(work->phones[np - 2], 253);
    EXPECT_EQ(work->phones[np - 1], 0);
    EXPECT_EQ(work->syllables[ns - 2].firstPhone, np - 2);
    EXPECT_EQ(work->syllables[ns - 3].mark, kTfeMarkChunkEnd);
    ChunkView chunk{{}, ns, np};
    for (uint32_t w = 0; w < work->wordCount; ++w) {
      const TfePronWord& word = work->words[w];
      WordView v{word.text == nullptr ? kPause : static_cast<uint32_t>(word.text - work->line),
                 word.letterCount, word.cls, word.spelled, {}, {}, {}};
      for (uint32_t s = word.firstSyllable; s < uint32_t{word.firstSyllable} + word.syllableCount; ++s) {
        v.stress.push_back(work->syllables[s].stress);
        v.marks.push_back(work->syllables[s].mark);
        for (uint32_t p = work->syllables[s].firstPhone; p < work->syllables[s + 1].firstPhone; ++p) {
          v.phones.push_back(work->phones[p]);
        }
      }
      chunk.words.push_back(v);
    }
    chunks.push_back(chunk);
  }
  EXPECT_EQ(work->position, line.size());
  return chunks;
}

// The words' (offset, letters) of a chunk.
std::vector<std::pair<uint32_t, uint32_t>> Spans(const ChunkView& chunk) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const WordView& w : chunk.words) out.emplace_back(w.at, w.letters);
  return out;
}
using Spans_t = std::vector<std::pair<uint32_t, uint32_t>>;

class TfeChunkAnalysisTest : public ::testing::Test {
 protected:
  LtsHarness kit{KitSections(MainEntries())};
};

TEST(TfeChunkPathTest, UnknownTwentyLetterWordFewestPiecesOnEqualCost) {
  // "gazbokwilt" + "kuzgobwult" (20 letters) with scores S1 = 200, S2.
  // Position 0 (20 letters looked at, q = 20 / 4 + 1 = 6): W1 followed by a
  // letter, no suffix, stem alone 1 - 4 * 10 - 200 + 351 = 112 (end 10 is
  // neither <= 6 nor >= 14); rule pieces of 20 and 3 .. 16 letters, 255.
  // Position 10 <- W1: 1 + 64 + 112 = 177 (the rule piece to 10, 320, is
  // dearer). Position 20 <- the 20-letter rule piece: 1 + 64 + 255 = 320,
  // set first. Position 10: W2 whole before the end, the only candidate,
  // 1 - S2 + 255; 20 <- 177 + 64 + 256 - S2 = 497 - S2.
  // S2 = 177: 320, a tie, the one rule piece stays (two rule words of 16
  // and 4 letters); S2 = 178: 319, the two lexicon words.
  const struct {
    uint8_t s2;
    bool lexicon;
  } cases[] = {{177, false}, {178, true}};
  for (const auto& c : cases) {
    LtsHarness harness{KitSections({Entry(kW1, kW1Phones, kPatternTwoSyllables, 200),
                                    Entry(kW2, kW2Phones, kPatternTwoSyllables, c.s2)})};
    const std::string line = kW1 + kW2 + ".";
    const auto chunks = Analyse(harness, line);
    ASSERT_EQ(chunks.size(), 1u);
    if (c.lexicon) {
      ASSERT_EQ(Spans(chunks[0]), (Spans_t{{0, 10}, {10, 10}})) << int(c.s2);
      EXPECT_EQ(chunks[0].words[0].phones, kW1Phones);
      EXPECT_EQ(chunks[0].words[1].phones, kW2Phones);
    } else {
      ASSERT_EQ(Spans(chunks[0]), (Spans_t{{0, 16}, {16, 4}})) << int(c.s2);
      for (const WordView& w : chunks[0].words) EXPECT_EQ(w.cls, 1) << "rule words";
    }
  }
}

// A transcription word of one syllable of `phones` phones s.
std::string PhonesWord(uint32_t phones);

TEST(TfeChunkPathTest, APieceThatDoesNotFitEndsTheChunkBeforeIt) {
  // The kit of the cover W1 + W2 (scores 200 and 178) after 765 phones of
  // transcriptions: W1 fits (2 + 765 + 10 + 2 = 779 <= 783), W2 does not
  // (789): the chunk ends before it and the next one starts with W2, now a
  // run of its own (the only candidate, the whole word).
  LtsHarness harness{KitSections({Entry(kW1, kW1Phones, kPatternTwoSyllables, 200),
                                  Entry(kW2, kW2Phones, kPatternTwoSyllables, 178)})};
  std::string line;
  for (uint32_t i = 0; i < 12; ++i) line += PhonesWord(60) + " ";
  line += PhonesWord(45) + " ";
  const uint32_t run = static_cast<uint32_t>(line.size());
  line += kW1 + kW2 + ".";
  const auto chunks = Analyse(harness, line);
  ASSERT_EQ(chunks.size(), 2u);
  ASSERT_EQ(chunks[0].words.size(), 14u);
  EXPECT_EQ(chunks[0].words[13].at, run);
  EXPECT_EQ(chunks[0].words[13].phones, kW1Phones);
  EXPECT_EQ(chunks[0].phoneCount, kTfePronMaxPhones - 4);
  EXPECT_EQ(Spans(chunks[1]), (Spans_t{{run + 10, 10}}));
  EXPECT_EQ(chunks[1].words[0].phones, kW2Phones);
}

TEST_F(TfeChunkAnalysisTest, LongWordsCutAfter24ForTheLexiconAnd16ForRules) {
  // W24 + "x": the lookup sees 24 letters, so the 25-letter kit word is
  // never found. Position 0 (q = 7): W24 followed by a letter, stem alone
  // 1 - 96 - 255 + 351 = 1, end 24 >= 17: + 4 * 17 = 69; 24 <- 134 (the
  // 24-letter rule piece, 320, is dearer). Nothing is found inside W24, so
  // the path ends at 24 and "x" is a new run: no candidate, one letter
  // other than a: spelled (eh k s).
  const std::string line = kW24 + "x";
  auto chunks = Analyse(kit, line);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(Spans(chunks[0]), (Spans_t{{0, 24}, {24, 1}}));
  EXPECT_EQ(chunks[0].words[0].phones, kW24Phones);
  EXPECT_EQ(chunks[0].words[1].spelled, 1);
  EXPECT_EQ(chunks[0].words[1].phones, (std::vector<uint8_t>{36, 8, 1}));

  // A run of 25 letters without any candidate: rule words of 16 and 9.
  const std::string unknown = "jowkulyegzixwoqjekulwigoz";
  ASSERT_EQ(unknown.size(), 25u);
  chunks = Analyse(kit, unknown);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(Spans(chunks[0]), (Spans_t{{0, 16}, {16, 9}}));
  for (const WordView& w : chunks[0].words) EXPECT_EQ(w.spelled, 0);

  // In mode 1 the same run is 25 spelled one-letter words, 16 and then 9.
  chunks = Analyse(kit, unknown, kTfePronModeSpell);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].words.size(), 25u);
  for (uint32_t i = 0; i < 25; ++i) {
    EXPECT_EQ(chunks[0].words[i].at, i);
    EXPECT_EQ(chunks[0].words[i].letters, 1u);
    EXPECT_EQ(chunks[0].words[i].spelled, 1);
    EXPECT_EQ(chunks[0].words[i].cls, 3);
  }
}

TEST_F(TfeChunkAnalysisTest, Mode1SpellsEveryLetter) {
  // "big dog": six letter names: b iy, ay, jh iy, d iy, ow, jh iy.
  const std::string line = "big dog";
  const auto chunks = Analyse(kit, line, kTfePronModeSpell);
  ASSERT_EQ(chunks.size(), 1u);
  const std::vector<std::vector<uint8_t>> names = {{18, 44}, {31}, {16, 44}, {19, 44}, {40}, {16, 44}};
  ASSERT_EQ(chunks[0].words.size(), names.size());
  const uint32_t at[] = {0, 1, 2, 4, 5, 6};
  for (uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(chunks[0].words[i].at, at[i]);
    EXPECT_EQ(chunks[0].words[i].phones, names[i]) << i;
    EXPECT_EQ(chunks[0].words[i].spelled, 1);
  }
}

TEST_F(TfeChunkAnalysisTest, CommaPausesAndTheirRemoval) {
  // A comma after a word: a pause syllable (mark 8, phone 254) counted by
  // the word before it, and two pause words. At the chunk end a last pause
  // goes again.
  const struct {
    const char* line;
    std::vector<Spans_t> chunks;
    const char* why;
  } cases[] = {
      {"big dog, cat.", {{{0, 3}, {4, 3}, {kPause, 0}, {kPause, 0}, {9, 3}}}, "pause inside"},
      {"big dog\xA3\xAC" "cat", {{{0, 3}, {4, 3}, {kPause, 0}, {kPause, 0}, {9, 3}}}, "full-width comma"},
      {"big dog,", {{{0, 3}, {4, 3}}}, "last pause removed"},
      {"big dog,*", {{{0, 3}, {4, 3}}}, "a last pause marked by '*' removed too"},
      {"big dog, . cat", {{{0, 3}, {4, 3}}, {{11, 3}}}, "pause then full stop"},
      {"dog,, cat", {{{0, 3}}, {{6, 3}}}, "a comma after a pause ends the chunk"},
      {", dog", {{{2, 3}}}, "a comma before any word"},
      {"dog... cat! big\xA1\xAD\xA1\xAD" "a", {{{0, 3}}, {{7, 3}}, {{12, 3}}, {{19, 1}}}, "marks end chunks"},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    const auto chunks = Analyse(kit, line);
    ASSERT_EQ(chunks.size(), c.chunks.size()) << c.why;
    for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(Spans(chunks[i]), c.chunks[i]) << c.why;
  }
  // The layout of the pause: dog's syllables d ao g (mark 2) and the pause.
  const std::string line = "big dog, cat";
  const auto chunks = Analyse(kit, line);
  ASSERT_EQ(chunks.size(), 1u);
  const WordView& dog = chunks[0].words[1];
  EXPECT_EQ(dog.marks, (std::vector<uint8_t>{kTfeMarkWordEnd, kTfeMarkPause}));
  EXPECT_EQ(dog.phones, (std::vector<uint8_t>{19, 34, 20, 254}));
  EXPECT_TRUE(chunks[0].words[2].phones.empty());
  EXPECT_EQ(chunks[0].words[4].marks, (std::vector<uint8_t>{kTfeMarkChunkEnd}));
  // Removed: dog keeps one syllable (mark 10) and no pause phone; the
  // phones are 2 + 3 + 3 + the closing 2.
  const std::string removed = "big dog,";
  const auto r = Analyse(kit, removed);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].words[1].marks, (std::vector<uint8_t>{kTfeMarkChunkEnd}));
  EXPECT_EQ(r[0].words[1].phones, kDog);
  EXPECT_EQ(r[0].phoneCount, 2u + 6u + 2u);
  EXPECT_EQ(r[0].syllableCount, 3u + 2u + 2u);
}

TEST_F(TfeChunkAnalysisTest, StarAndHashMarkThePreviousSyllable) {
  const std::string line = "big# dog#* cat # *";
  const auto chunks = Analyse(kit, line);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].words.size(), 3u);
  EXPECT_EQ(chunks[0].words[0].marks, (std::vector<uint8_t>{kTfeMarkHash}));
  EXPECT_EQ(chunks[0].words[1].marks, (std::vector<uint8_t>{kTfeMarkWordEnd})) << "'*' after '#' sets 2 again";
  EXPECT_EQ(chunks[0].words[2].marks, (std::vector<uint8_t>{kTfeMarkChunkEnd})) << "the chunk end marks 10";
  // Before any syllable of the chunk they mark nothing.
  const std::string first = "# *big";
  const auto f = Analyse(kit, first);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(Spans(f[0]), (Spans_t{{3, 3}}));
}

TEST_F(TfeChunkAnalysisTest, LetterA) {
  // "a" is the lexicon word ax (39); read as the letter, its first phone is
  // ey (37) and it is spelled.
  const struct {
    const char* line;
    uint32_t word;
    bool letter;
    const char* why;
  } cases[] = {
      {"a", 0, true, "alone (and at the chunk end)"},
      {"A.", 0, true, "capital, alone"},
      {"big a", 1, true, "at the chunk end"},
      {"a x", 0, true, "before a one-letter word"},
      {"dog, a, cat", 3, true, "between pauses: alone"},
      {"a big dog", 0, false, "before a longer word"},
      {"A dog", 0, false, "capital before a longer word"},
      {"big a, dog", 1, false, "after a word, before a pause"},
      {"big a dog", 1, false, "inside the chunk"},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    const auto chunks = Analyse(kit, line);
    ASSERT_FALSE(chunks.empty()) << c.why;
    ASSERT_GT(chunks[0].words.size(), c.word) << c.why;
    const WordView& a = chunks[0].words[c.word];
    ASSERT_EQ(a.letters, 1u) << c.why;
    // Before a comma the word also holds the pause syllable.
    ASSERT_FALSE(a.phones.empty()) << c.why;
    EXPECT_EQ(a.phones[0], c.letter ? 37 : 39) << c.why;
    EXPECT_EQ(a.spelled, c.letter ? 1 : 0) << c.why;
  }
}

// GBK full-width parentheses of a transcription.
const std::string kOpen2 = "\xA3\xA8\xA3\xA8";
std::string Close(char digit) { return std::string("\xA3\xA9") + digit + "\xA3\xA9"; }

TEST_F(TfeChunkAnalysisTest, TranscriptionAfterAWord) {
  // [=((hh ax)0) ((l ow)1)]: one word of two syllables, hh ax (stress 0)
  // and l ow (1 -> 10).
  const std::string transcription = "[=" + kOpen2 + "hh ax" + Close('0') + " " + kOpen2 + "l ow" + Close('1') + "]";
  const std::string line = "big " + transcription + " dog";
  const auto chunks = Analyse(kit, line);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].words.size(), 3u);
  const WordView& t = chunks[0].words[1];
  EXPECT_EQ(t.at, 4u);
  EXPECT_EQ(t.letters, transcription.size());
  EXPECT_EQ(t.phones, (std::vector<uint8_t>{9, 39, 23, 40}));
  EXPECT_EQ(t.stress, (std::vector<uint8_t>{0, 10}));
  EXPECT_EQ(t.marks, (std::vector<uint8_t>{kTfeMarkInside, kTfeMarkWordEnd}));
  EXPECT_EQ(chunks[0].words[2].at, 4u + transcription.size() + 1);

  // Stress 2 -> 9; a transcription without a syllable adds no word; a '['
  // without '=' is passed over.
  const std::string other = "big [=" + kOpen2 + "s" + Close('2') + "] [=] [dog";
  const auto o = Analyse(kit, other);
  ASSERT_EQ(o.size(), 1u);
  ASSERT_EQ(o[0].words.size(), 3u);
  EXPECT_EQ(o[0].words[1].stress, (std::vector<uint8_t>{9}));
  EXPECT_EQ(o[0].words[1].phones, (std::vector<uint8_t>{1}));
  EXPECT_EQ(o[0].words[2].at, other.size() - 3);
}

TEST_F(TfeChunkAnalysisTest, RuleWordWithApostropheS) {
  // Spelled words without candidates followed by 's: the two characters
  // join the word, one phone added: after m (IBM: ay, b iy, eh m) s, after
  // ey (NBA) z.
  const struct {
    const char* line;
    std::vector<uint8_t> phones;
  } cases[] = {
      {"IBM's", {31, 18, 44, 36, 21, 1}},
      {"NBA's", {36, 22, 18, 44, 37, 15}},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    const auto chunks = Analyse(kit, line);
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].words.size(), 1u);
    EXPECT_EQ(chunks[0].words[0].letters, 5u) << c.line;
    EXPECT_EQ(chunks[0].words[0].phones, c.phones) << c.line;
  }
}

// A transcription word of `syllables` syllables of one phone s each.
std::string SyllablesWord(uint32_t syllables) {
  std::string t = "[=";
  for (uint32_t i = 0; i < syllables; ++i) t += kOpen2 + "s" + Close('0');
  return t + "]";
}
// A transcription word of one syllable of `phones` phones s.
std::string PhonesWord(uint32_t phones) {
  std::string t = "[=" + kOpen2;
  for (uint32_t i = 0; i < phones; ++i) t += "s ";
  return t + Close('1') + "]";
}

TEST_F(TfeChunkAnalysisTest, CapacityEndsTheChunkBeforeTheWordThatDoesNotFit) {
  // Room for words: 95; syllables: 254 - 3 open - 2 closing = 249; phones:
  // 783 - 2 open - 2 closing = 779.
  struct Case {
    std::string line;
    uint32_t firstChunkWords;
    // Offset of the first word of the second chunk.
    uint32_t next;
    const char* why;
  };
  std::vector<Case> cases;
  {
    // 96 words "big": 95, then the 96th.
    std::string line;
    for (uint32_t i = 0; i < 96; ++i) line += "big ";
    cases.push_back({line, 95, 95 * 4, "95 words"});
  }
  {
    // 94 words and a comma: the pause pair needs 2 words, so the comma
    // ends the chunk (its pause would be removed as the chunk's last).
    std::string line;
    for (uint32_t i = 0; i < 94; ++i) line += "big ";
    line += ", dog";
    cases.push_back({line, 94, static_cast<uint32_t>(line.size() - 3), "pause pair at 95 words"});
  }
  {
    // Seven transcriptions of 32 syllables and one of 25: 249 syllables;
    // "big" (one more) does not fit.
    std::string line;
    for (uint32_t i = 0; i < 7; ++i) line += SyllablesWord(32) + " ";
    line += SyllablesWord(25) + " ";
    const uint32_t next = static_cast<uint32_t>(line.size());
    line += "big";
    cases.push_back({line, 8, next, "249 syllables, then a lexicon word"});
  }
  {
    // 248 syllables, then a transcription of two does not fit.
    std::string line;
    for (uint32_t i = 0; i < 7; ++i) line += SyllablesWord(32) + " ";
    line += SyllablesWord(24) + " ";
    const uint32_t next = static_cast<uint32_t>(line.size());
    line += SyllablesWord(2);
    cases.push_back({line, 8, next, "248 syllables, then a transcription of 2"});
  }
  {
    // Twelve transcriptions of 60 phones and one of 59: 779 phones; "big"
    // (3) does not fit.
    std::string line;
    for (uint32_t i = 0; i < 12; ++i) line += PhonesWord(60) + " ";
    line += PhonesWord(59) + " ";
    const uint32_t next = static_cast<uint32_t>(line.size());
    line += "big";
    cases.push_back({line, 13, next, "779 phones, then a lexicon word"});
  }
  {
    // 777 phones, then a rule word (3 phones or more) does not fit.
    std::string line;
    for (uint32_t i = 0; i < 12; ++i) line += PhonesWord(60) + " ";
    line += PhonesWord(57) + " ";
    const uint32_t next = static_cast<uint32_t>(line.size());
    line += "jowkul";
    cases.push_back({line, 13, next, "777 phones, then a rule word"});
  }
  {
    // 776 phones and 13 words, then a comma pause still fits (1 phone),
    // then "big" (3) does not: the chunk ends, its last pause removed.
    std::string line;
    for (uint32_t i = 0; i < 12; ++i) line += PhonesWord(60) + " ";
    line += PhonesWord(56) + ", ";
    const uint32_t next = static_cast<uint32_t>(line.size());
    line += "big";
    cases.push_back({line, 13, next, "776 phones, a pause, then a lexicon word"});
  }
  for (const Case& c : cases) {
    const auto chunks = Analyse(kit, c.line);
    ASSERT_EQ(chunks.size(), 2u) << c.why;
    EXPECT_EQ(chunks[0].words.size(), c.firstChunkWords) << c.why;
    ASSERT_FALSE(chunks[1].words.empty()) << c.why;
    EXPECT_EQ(chunks[1].words[0].at, c.next) << c.why;
    // The words before the limit are whole.
    for (const WordView& w : chunks[0].words) EXPECT_FALSE(w.phones.empty()) << c.why;
  }
}

TEST_F(TfeChunkAnalysisTest, RandomLinesKeepTheLayout) {
  // Lines of kit words, unknown runs up to 40 letters, marks, pauses,
  // transcriptions and stray bytes in the three modes: every chunk keeps
  // its lists in order and inside the arrays, and the line is read to its
  // end (Analyse checks the closing layout and the capacities).
  std::mt19937 random(1);
  const std::vector<std::string> tokens = {"a", "A", "big", "dog", "cat", kW24, ",", ".", "*", "#", "...", "?",
                                           "\xA3\xAC", "\xA1\xA3", "\xA1\xA1", "'s", "-", "7", "(", "\xB0\xA1", "["};
  for (uint32_t round = 0; round < 60; ++round) {
    std::string line;
    const uint32_t count = 1 + random() % 120;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t kind = random() % 4;
      if (kind == 0) {
        const uint32_t n = 1 + random() % 40;
        for (uint32_t k = 0; k < n; ++k) line += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
      } else if (kind == 1 && random() % 4 == 0) {
        line += random() % 2 ? SyllablesWord(1 + random() % 40) : PhonesWord(1 + random() % 70);
      } else {
        line += tokens[random() % tokens.size()];
      }
      if (random() % 3 != 0) line += ' ';
    }
    for (uint8_t mode : {kTfePronModeAuto, kTfePronModeSpell, kTfePronModeNeverSpell}) {
      const auto chunks = Analyse(kit, line, mode);
      for (const ChunkView& chunk : chunks) {
        ASSERT_FALSE(chunk.words.empty());
        uint32_t last = 0;
        for (const WordView& w : chunk.words) {
          if (w.at == kPause) continue;
          EXPECT_GE(w.at, last) << "words in line order";
          EXPECT_LE(uint64_t{w.at} + w.letters, line.size());
          last = w.at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
