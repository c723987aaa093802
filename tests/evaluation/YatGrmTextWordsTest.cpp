// Text words: the plain text of the source bytes, the word split with its
// stop characters and dot rules, and the rebuilt word table over the real
// front-end (the committed dictionary subset and letter-to-sound trees),
// against splits and sums worked out by hand from the rules.
#include "evaluation/grammar/YatGrmTextWords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/grammar/YatGrmTables.h"
#include "textfrontend/TfeEnglishPaperKit.h"
#include "textfrontend/TfeSubsetPackage.h"

namespace Corvane::Evaluation {
namespace {

using TextFrontEnd::Testing::EnglishFrontEnd;

using TextFrontEnd::Testing::SubsetPackage;

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}

// The text words of a plain text as the rebuild takes them.
std::vector<std::string> Split(const std::string& text) {
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  const uint32_t length = static_cast<uint32_t>(text.size());
  std::vector<std::string> words;
  uint32_t position = 0;
  while (position < length && t[position] != 0) {
    const uint32_t start = position;
    const uint32_t n = YatGrmWordLen(t, &position, length);
    EXPECT_EQ(position, start + n);
    if (n != 0) words.emplace_back(text.substr(start, n));
    if (position == start) ++position;
    position = YatGrmSkipToWord(t, position, length);
  }
  return words;
}

using Words = std::vector<std::string>;

TEST(YatGrmTextWords, WordSplitByStopCharactersAndDotRules) {
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"It's 3.14, isn't it?", {"It's", "3.14", "isn't", "it"}},
      {"Mr. Smith met Dr. Jones.", {"Mr.", "Smith", "met", "Dr.", "Jones"}},
      {"At 9 a.m. and 5 p.m. today", {"At", "9", "a.m.", "and", "5", "p.m.", "today"}},
      {"A.M. P.M. U.S. A.D. B.C.", {"A.M.", "P.M.", "U.S.", "A.D.", "B.C."}},
      {"10:30, 1,000 and 1/2.", {"10:30", "1,000", "and", "1/2"}},
      {"ratio 3:4 or x:y, 12,5 a,b 3/ 4", {"ratio", "3:4", "or", "x", "y", "12,5", "a", "b", "3", "4"}},
      {"see http://www.test.com now", {"see", "http://www.test.com", "now"}},
      {"www.test.com.", {"www.test.com"}},
      {"ftp://x http:y", {"ftp", "x", "http", "y"}},
      {"$5 @home |x", {"$5", "@home", "|x"}},
      {"(a well-known dog-house) end", {"(a", "well-known", "dog-house)", "end"}},
      {"dogs' bones rock'n'roll", {"dogs", "bones", "rock'n'roll"}},
      {"hi! ok; \"yes\" no\ttab\nline", {"hi", "ok", "yes", "no", "tab", "line"}},
      // A word starting with a lower-case letter a-l ends at a dot that
      // rules 1-5 do not keep.
      {"e.g. the end.Next", {"e", "g", "the", "end", "Next"}},
      {"Jan. Feb. Sept. Prof. Dec. Dept. Ms. Mrs. mid. Oct. Nov.", {"Jan.", "Feb.", "Sept.", "Prof.", "Dec.", "Dept.",
                                                                   "Ms.", "Mrs.", "mid", "Oct.", "Nov."}},
      {"Aug. Apr. Tues. Thur. Wed. Mar. Mon. Fri. Sun.", {"Aug.", "Apr.", "Tues.", "Thur.", "Wed.", "Mar.", "Mon.",
                                                         "Fri.", "Sun"}},
      {".5 is half", {".5", "is", "half"}},
      {"  spaces first", {"spaces", "first"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.text), c.words) << c.text;
    EXPECT_EQ(YatGrmCountWords(reinterpret_cast<const uint8_t*>(c.text), static_cast<uint32_t>(strlen(c.text))),
              c.words.size())
        << c.text;
  }
}

TEST(YatGrmTextWords, DotRulesLookOnlyBeforeTheLength) {
  const struct {
    const char* text;
    uint32_t dot;
    uint32_t length;
    int32_t keep;
  } cases[] = {
      {"3.1", 1, 3, 0},  {"3.1", 1, 2, -1},  {"x.com", 1, 5, 0}, {"x.com", 1, 4, -1},
      {"a.m.", 1, 4, 0}, {"a.m.", 1, 3, -1}, {"a.m.", 3, 4, 0},  {".x", 0, 2, 0},
      {"Mr.", 2, 3, 0},  {"Mr.", 2, 2, -1},  {"lb.", 2, 3, -1},  {"Dr.", 2, 3, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YatGrmKeepDot(reinterpret_cast<const uint8_t*>(c.text), 0, c.dot, c.length), c.keep)
        << c.text << " " << c.dot << " " << c.length;
  }
}

TEST(YatGrmTextWords, ZeroByteEndsTheWords) {
  const uint8_t text[] = {'o', 'n', 'e', ' ', 0, 't', 'w', 'o', ' ', 'x'};
  EXPECT_EQ(YatGrmCountWords(text, sizeof text), 1u);
  const uint8_t lead[] = {0, 'a', 'b'};
  EXPECT_EQ(YatGrmCountWords(lead, sizeof lead), 0u);
  EXPECT_EQ(YatGrmCountWords(text, 0), 0u);
}

TEST(YatGrmTextWords, PlainTextOfTheSourceForms) {
  const struct {
    std::vector<uint8_t> source;
    std::vector<uint8_t> plain;
  } cases[] = {
      {{0xA1, 0xAE, 'H', 'i'}, {'H', 'i'}},
      {{'I', 't', 0xA1, 0xAE, 's'}, {'I', 't', 's'}},
      {{'a', 0xA1, 0xAB, 'b'}, {'a', '~', 'b'}},
      {{0xA3, 0xC1, 0xA3, 0xAE}, {'A', '.'}},
      {{0xA1, 0xAA, 0xA1, 0xEB}, {0xA1, 0xAA, 0xA1, 0xEB}},
      {{0xA1, 0xE7, '5'}, {'$', '5'}},
      {{0xA1, 0xA1, 0xA1, 0xB0}, {' ', ' '}},
      {{0xA2, 0xB1}, {0x80}},
      {{0xA3, 0xA4}, {0xA3, 0xA4}},
      {{0xDC, 0x41, 'x'}, {'\n', 'x'}},
      {{'a', 0, 'b'}, {'a', 0, 'b'}},
      {{0xB0, 0xA1}, {0xB0, 0xA1}},
      {{'x', 0xA1}, {'x', 0xA1}},  // a lead byte without its pair stays
  };
  for (const auto& c : cases) {
    TfeSentence r{};
    std::memcpy(r.abSrcText, c.source.data(), c.source.size());
    r.nSrcTextLen = static_cast<uint16_t>(c.source.size());
    std::vector<uint8_t> out(c.source.size() + 1, 0xEE);
    uint32_t position = 0;
    EXPECT_EQ(YatGrmPlainText(&r, out.data(), static_cast<uint32_t>(out.size()), &position), qvORVU_OK);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + position), c.plain);
  }
}

struct Word {
  uint16_t firstPhone, phones, sentence, position, textOff, textLen, firstUnit, units;
};
bool operator==(const Word& a, const Word& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::ostream& operator<<(std::ostream& o, const Word& w) {
  return o << "{" << w.firstPhone << "," << w.phones << "," << w.sentence << "," << w.position << "," << w.textOff
           << "," << w.textLen << "," << w.firstUnit << "," << w.units << "}";
}

// Text words written as "firstPhone phones sentence position textOff
// textLen firstUnit units | ..." (eight numbers a word).
std::vector<Word> ParseWords(const char* written) {
  std::vector<Word> words;
  std::istringstream in(written);
  std::string bar;
  Word w{};
  while (in >> w.firstPhone >> w.phones >> w.sentence >> w.position >> w.textOff >> w.textLen >> w.firstUnit >>
         w.units) {
    words.push_back(w);
    in >> bar;
  }
  EXPECT_TRUE(in.eof()) << "unread words in " << written;
  return words;
}

// The front-end's records of a text, laid out and rebuilt as text words.
class Rebuilt {
 public:
  Rebuilt(EnglishFrontEnd& fe, Testing::EvalCoreInstance& instance) : fe_(fe), instance_(instance) {}

  void Read(const std::string& text) {
    const EnglishFrontEnd::Read read = fe_.ReadText(text, 0);
    ASSERT_TRUE(read.ended) << text;
    records.clear();
    for (const TfeSentence& r : read.records) {
      if (r.nWordCount != 0) records.push_back(r);
    }
    appended = text;
  }

  void Lay() {
    nodes.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      nodes[i].record = &records[i];
      nodes[i].next = i + 1 < records.size() ? &nodes[i + 1] : nullptr;
    }
    uint32_t sizes[kYatGrmAreaCount];
    const uint32_t total = YatGrmTableSizes(Head(), static_cast<uint32_t>(appended.size()), sizes);
    table.assign((total + 3u) & ~3u, 0);
    std::vector<uint8_t> buffer(256, 0);
    std::memcpy(buffer.data(), appended.data(), appended.size());
    ASSERT_EQ(YatGrmFillTables(table.data(), static_cast<uint32_t>(table.size()), sizes, Head(), buffer.data(), 0,
                               1, 64),
              qvORVU_OK);
  }

  OrvuCode Run() {
    return YatGrmTextWords(Head(), table.data(), static_cast<uint32_t>(table.size()), fe_.instance,
                           instance_.core());
  }

  const YatGrmKeptNode* Head() const { return nodes.empty() ? nullptr : &nodes[0]; }
  uint32_t WordCount() const { return Get32(table, kYatGrmOffWordSize) / kYatGrmWordBytes; }
  Word WordAt(uint32_t i) const {
    const size_t at = Get32(table, kYatGrmOffWordOffset) + i * kYatGrmWordBytes;
    return {Get16(table, at),      Get16(table, at + 2),  Get16(table, at + 4),  Get16(table, at + 6),
            Get16(table, at + 8),  Get16(table, at + 10), Get16(table, at + 16), Get16(table, at + 18)};
  }
  std::pair<uint16_t, uint16_t> SentenceAt(uint32_t i) const {
    const size_t at = Get32(table, kYatGrmOffSentOffset) + i * kYatGrmSentenceBytes;
    return {Get16(table, at), Get16(table, at + 2)};
  }
  uint32_t SentenceCount() const { return Get32(table, kYatGrmOffSentSize) / kYatGrmSentenceBytes; }

  std::vector<TfeSentence> records;
  std::vector<YatGrmKeptNode> nodes;
  std::vector<uint8_t> table;
  std::string appended;

 private:
  EnglishFrontEnd& fe_;
  Testing::EvalCoreInstance& instance_;
};

class YatGrmTextWordsOverFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fe.Make(SubsetPackage())); }
  EnglishFrontEnd fe;
  Testing::EvalCoreInstance instance;
};

// Each case: the text, then per text word (the words apart by '|') first
// phone, phones, sentence, position, text offset, text length, first unit
// and units, worked out from the front-end's records of the text (their
// phones, units and unit texts) by the merge rules, and the sentences'
// {first word, text words}.
TEST_F(YatGrmTextWordsOverFrontEnd, TextWordsMergeTheirFrontEndWords) {
  const struct {
    const char* text;
    const char* words;
    std::vector<std::pair<uint16_t, uint16_t>> sentences;
  } cases[] = {
      // It's | three point one four | isn't | it: "3.14" takes four words,
      // 3 + 4 + 3 + 3 phones and 5 + 5 + 3 + 4 + 3 bytes of text; the second
      // record starts at normalised offset 26.
      {"It's 3.14, isn't it?",
       "0 2 0 0 0 4 0 1 | 2 13 0 1 5 20 1 4 | 15 4 0 2 27 5 5 1 | 19 2 0 3 33 2 6 1",
       {{0, 4}}},
      // Mister (2 units, 5 phones, text "Mister") and Doctor likewise.
      {"Mr. Smith met Dr. Jones.",
       "0 5 0 0 0 6 0 2 | 5 4 0 1 7 5 2 1 | 9 3 0 2 13 3 3 1 | 12 5 0 3 17 6 4 2 | 17 4 0 4 24 5 6 1",
       {{0, 5}}},
      // a.m. and p.m. each take the two letters: text "a m", "p m".
      {"At 9 a.m. and 5 p.m.",
       "0 2 0 0 0 2 0 1 | 2 3 0 1 3 4 1 1 | 5 3 0 2 8 3 2 2 | 8 3 0 3 12 3 4 1 | 11 3 0 4 16 4 5 1 | "
       "14 4 0 5 21 3 6 2",
       {{0, 6}}},
      // "ten thirty," continued, then " one thousand and one/two.": one
      // sentence of four text words.
      {"10:30, 1,000 and 1/2.",
       "0 7 0 0 0 10 0 3 | 7 9 0 1 12 12 3 3 | 16 3 0 2 25 3 6 1 | 19 5 0 3 29 7 7 2",
       {{0, 4}}},
      // five dollars | at home | vertical line x.
      {"$5 @home |x",
       "0 8 0 0 0 12 0 3 | 8 5 0 1 13 7 3 2 | 13 13 0 2 21 15 5 5",
       {{0, 3}}},
      // The hyphenated "5-year" is one text word of the two front-end words
      // five and year: 3 + 2 phones, text 4 + 4 + 1.
      {"5-year",
       "0 5 0 0 0 9 0 2",
       {{0, 1}}},
      // Two sentences, the last without a closing mark.
      {"Hello world. Good morning",
       "0 4 0 0 0 5 0 2 | 4 4 0 1 6 5 2 1 | 8 3 1 0 13 4 3 1 | 11 6 1 1 18 7 4 2",
       {{0, 2}, {2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Word> words = ParseWords(c.words);
    Rebuilt r(fe, instance);
    r.Read(c.text);
    r.Lay();
    EXPECT_EQ(r.Run(), qvORVU_OK);
    ASSERT_EQ(r.WordCount(), words.size());
    for (uint32_t w = 0; w < words.size(); ++w) EXPECT_EQ(r.WordAt(w), words[w]) << "word " << w;
    ASSERT_EQ(r.SentenceCount(), c.sentences.size());
    for (uint32_t s = 0; s < c.sentences.size(); ++s) EXPECT_EQ(r.SentenceAt(s), c.sentences[s]) << "sentence " << s;
    // Every phone record names its text word and its place in it.
    const uint32_t phoneOff = Get32(r.table, kYatGrmOffPhoneOffset);
    for (uint32_t w = 0; w < words.size(); ++w) {
      for (uint32_t j = 0; j < words[w].phones; ++j) {
        const size_t at = phoneOff + (words[w].firstPhone + j) * kYatGrmPhoneBytes;
        EXPECT_EQ(Get16(r.table, at + 4), w) << "word " << w << " phone " << j;
        EXPECT_EQ(Get16(r.table, at + 6), j) << "word " << w << " phone " << j;
      }
    }
    EXPECT_EQ(instance.Live(), 0);
  }
}

// A web address of 46 bytes (more than any fixed word room of 32) is one
// text word of the twelve front-end words h t t p triple-w dot ... com, 54
// phones; 21 nines give 63 phones, above 60: result 15, the word stays.
TEST_F(YatGrmTextWordsOverFrontEnd, LongWordsAndTheSixtyPhoneLimit) {
  const struct {
    std::string text;
    uint16_t phones, units;
    OrvuCode code;
  } cases[] = {
      {"http://www.averyveryverylongexampleaddress.com", 54, 24, qvORVU_OK},
      {std::string(20, '9'), 60, 20, qvORVU_OK},
      {std::string(21, '9'), 63, 21, kOrvuTooManyPhones},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Rebuilt r(fe, instance);
    r.Read(c.text);
    r.Lay();
    EXPECT_EQ(r.Run(), c.code);
    ASSERT_EQ(r.WordCount(), 1u);
    const Word w = r.WordAt(0);
    EXPECT_EQ(w.phones, c.phones);
    EXPECT_EQ(w.units, c.units);
    EXPECT_EQ(r.SentenceAt(0), (std::pair<uint16_t, uint16_t>{0, 1}));
    EXPECT_EQ(instance.Live(), 0);
  }
}

TEST_F(YatGrmTextWordsOverFrontEnd, UnaspiratedTReachesThePhoneTable) {
  Rebuilt r(fe, instance);
  r.Read("stop");
  ASSERT_EQ(r.records.size(), 1u);
  ASSERT_EQ(r.records[0].anPhone[2], 202u);  // s t(unaspirated) aa p
  r.Lay();
  ASSERT_EQ(r.Run(), qvORVU_OK);
  const uint32_t phoneOff = Get32(r.table, kYatGrmOffPhoneOffset);
  EXPECT_EQ(Get32(r.table, phoneOff + kYatGrmPhoneBytes + 8), 12u);
  EXPECT_EQ(Get32(r.table, phoneOff + kYatGrmPhoneBytes + 12), 38u);
  EXPECT_EQ(Get32(r.table, phoneOff + 8), 36u);
  EXPECT_EQ(Get32(r.table, phoneOff + 12), 36u);
}

// Hand-built records whose word table is the front-end's "dog": a zero
// byte in the plain text ends the record's words; a second text word has
// no front-end word left and is refused, the table part unchanged, and so
// is one text word that takes two front-end words where one is left; a
// failed scratch block gives 0x80000004.
TEST_F(YatGrmTextWordsOverFrontEnd, RefusalsLeaveTheTablePartAsItWas) {
  const struct {
    std::vector<uint8_t> source;
    int64_t failAt;  // the allocation of the rebuild that fails (1-based), 0 none
    OrvuCode code;
  } cases[] = {
      {{'d', 'o', 'g', 0, 'c', 'a', 't'}, 0, qvORVU_OK},
      {{'d', 'o', 'g', ' ', 'c', 'a', 't'}, 0, qvORVU_ERR_ARGUMENT},
      {{'a', 0xA3, 0xAE, 'm', 0xA3, 0xAE}, 0, qvORVU_ERR_ARGUMENT},  // "a.m.": one text word, k = 2
      {{'d', 'o', 'g'}, 1, qvORVU_ERR_MEMORY},
      {{'d', 'o', 'g'}, 2, qvORVU_ERR_MEMORY},
  };
  for (const auto& c : cases) {
    Rebuilt r(fe, instance);
    r.Read("dog");
    ASSERT_EQ(r.records.size(), 1u);
    TfeSentence& record = r.records[0];
    std::memset(record.abSrcText, 0, sizeof record.abSrcText);
    std::memcpy(record.abSrcText, c.source.data(), c.source.size());
    record.nSrcTextLen = static_cast<uint16_t>(c.source.size());
    r.Lay();
    const std::vector<uint8_t> before = r.table;
    if (c.failAt != 0) instance.host.memory().FailAllocationAt(instance.host.memory().AllocationCalls() + c.failAt);
    EXPECT_EQ(r.Run(), c.code) << c.source.size();
    if (c.code == qvORVU_OK) {
      EXPECT_EQ(r.WordCount(), 1u);
    } else {
      EXPECT_EQ(r.table, before);
    }
    EXPECT_EQ(instance.Live(), 0);
  }
}

// Front-end words that no text word takes would keep phones of words that
// no longer exist: "&" is no word character but the front-end reads it as
// "and"; a text's leading "-" is a text word of no front-end word, and
// counted it passes the front-end's one word.
TEST_F(YatGrmTextWordsOverFrontEnd, FrontEndWordsNoTextWordTakesAreRefused) {
  for (const char* text : {"dogs & cats.", "- dog"}) {
    Rebuilt r(fe, instance);
    r.Read(text);
    r.Lay();
    EXPECT_EQ(r.Run(), qvORVU_ERR_ARGUMENT) << text;
    EXPECT_EQ(instance.Live(), 0);
  }
}

// The word run counts the front-end words of one text word.
TEST_F(YatGrmTextWordsOverFrontEnd, WordRunCountsFrontEndWords) {
  const struct {
    const char* word;
    uint32_t words;
  } cases[] = {{"dog", 1}, {"3.14", 4}, {"a.m.", 2}, {"5-year", 2}, {"well-known", 1}, {"$5", 2}};
  TfeSentence record{};
  for (const auto& c : cases) {
    uint32_t count = 0;
    const OrvuCode code = YatGrmWordRun(reinterpret_cast<const uint8_t*>(c.word),
                                        static_cast<uint32_t>(strlen(c.word)), fe.instance, &record, &count);
    EXPECT_TRUE(code == qvORVU_OK || code == kOrvuOtherLanguage) << c.word;
    EXPECT_EQ(count, c.words) << c.word;
  }
}

}  // namespace
}  // namespace Corvane::Evaluation
