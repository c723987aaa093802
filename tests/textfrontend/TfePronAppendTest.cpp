// Chunks built by hand in a work record and appended to a sentence record:
// the three phone rules (r-colouring with the linking r, the affricates,
// the unaspirated stops of primary-stressed syllables), el as ax l, "the"
// before a vowel, the word boundaries of both phone sets, the units' text
// spans, stress and phone spans, and the capacity faults: 128 words, 128
// units and the exact phone room write nothing; the 200-byte text keeps the
// words before it.
//
// Expected phone codes are worked out by hand: an output code is 2 plus the
// phone's place among the 48 names other than "el" in alphabetical order
// (aa 2, ae 3, ah 4, ao 5, ar 6, aw 7, ax 8, ay 9, b 10, ch 11, d 12, dh 13,
// dr 14, dz 15, eh 16, er 17, ey 18, f 19, g 20, hh 21, ih 22, ir 23, iy 24,
// jh 25, k 26, l 27, m 28, n 29, ng 30, oo 31, ow 32, oy 33, p 34, r 35,
// s 36, sh 37, t 38, th 39, tr 40, ts 41, uh 42, ur 43, uw 44, v 45, w 46,
// y 47, z 48, zh 49); the unaspirated p t k tr are 201-204 and the
// boundaries 0xFE and 0xFF stay as they are.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "textfrontend/TfeSentence.h"
#include "textfrontend/english/TfePhoneTable.h"
#include "textfrontend/english/TfePronAppend.h"
#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Codes = std::vector<uint16_t>;

constexpr uint16_t FE = 0xFE;
constexpr uint16_t FF = 0xFF;

// The internal number of a phone name, from the constant phone table; "||"
// is the pause phone of a comma.
uint8_t Ph(const char* name) {
  if (std::strcmp(name, "||") == 0) return kTfePhonePause;
  for (const TfePhoneName& entry : kTfePhoneTable) {
    if (std::strcmp(entry.name, name) == 0) return entry.number;
  }
  ADD_FAILURE() << "no phone " << name;
  return 0;
}

struct Syl {
  uint8_t stress;
  std::vector<std::string> phones;
};

struct Word {
  std::string text;  // empty: a pause entry (no text)
  std::vector<Syl> syllables;
};

// A chunk laid out as the chunk analysis leaves it: three opening
// syllables and two phones, the words, the last syllable marked 10, two
// closing syllables and the phones 253 0, then closed for the append.
class Chunk {
 public:
  explicit Chunk(const std::vector<Word>& words) : work_(std::make_unique<TfePronWork>()) {
    std::memset(static_cast<void*>(work_.get()), 0, sizeof(TfePronWork));
    for (const Word& w : words) line_ += w.text + " ";
    work_->line = reinterpret_cast<const uint8_t*>(line_.data());
    work_->lineBytes = static_cast<uint32_t>(line_.size());
    TfePronClearChunk(work_.get());
    size_t at = 0;
    for (const Word& w : words) {
      TfePronWork& k = *work_;
      TfePronWord& word = k.words[k.wordCount++];
      word = TfePronWord{};
      word.text = w.text.empty() ? nullptr : k.line + at;
      word.letterCount = static_cast<uint8_t>(w.text.size());
      word.firstSyllable = static_cast<uint16_t>(k.syllableCount);
      word.syllableCount = static_cast<uint8_t>(w.syllables.size());
      for (size_t s = 0; s < w.syllables.size(); ++s) {
        k.syllables[k.syllableCount++] =
            TfePronSyllable{w.syllables[s].stress, static_cast<uint8_t>(s + 1 == w.syllables.size() ? 2 : 1),
                            static_cast<uint16_t>(k.phoneCount), word.text};
        for (const std::string& p : w.syllables[s].phones) k.phones[k.phoneCount++] = Ph(p.c_str());
      }
      at += w.text.size() + 1;
    }
    TfePronWork& k = *work_;
    if (k.syllableCount > kTfePronOpenSyllables) k.syllables[k.syllableCount - 1].mark = kTfeMarkChunkEnd;
    const auto end = static_cast<uint16_t>(k.phoneCount);
    k.syllables[k.syllableCount++] = TfePronSyllable{0, 0, end, nullptr};
    k.syllables[k.syllableCount++] = TfePronSyllable{0, 0, static_cast<uint16_t>(end + 1), nullptr};
    k.phones[k.phoneCount++] = kTfePhoneChunkEnd;
    k.phones[k.phoneCount++] = 0;
    TfePronCloseChunk(work_.get());
  }
  TfePronWork* work() { return work_.get(); }

 private:
  std::string line_;
  std::unique_ptr<TfePronWork> work_;
};

// A record as TfeNext seeds it.
std::unique_ptr<TfeSentence> NewRecord() {
  auto record = std::make_unique<TfeSentence>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(TfeSentence));
  TfeSeedPhones(record.get());
  return record;
}

Codes PhonesOf(const TfeSentence& r) { return Codes(r.anPhone, r.anPhone + r.nPhoneCount); }
std::string TextOf(const TfeSentence& r) {
  return std::string(reinterpret_cast<const char*>(r.abNormText), r.nNormTextLen);
}

struct Appended {
  std::unique_ptr<TfeSentence> record;
  uint16_t flags = 0;
  uint32_t result = 0;
};

Appended Append(const std::vector<Word>& words, uint8_t phoneSetFlag = 0) {
  Chunk chunk(words);
  Appended a;
  a.record = NewRecord();
  a.result = TfePronAppendChunk(chunk.work(), a.record.get(), &a.flags, phoneSetFlag);
  return a;
}

const Word kThe{"the", {{0, {"dh", "ax"}}}};

TEST(TfePronAppendTest, ThePhoneRulesAndTheBoundaries) {
  const struct {
    const char* what;
    std::vector<Word> words;
    Codes phones;  // after the seeded 0xFE, flag 0
  } cases[] = {
      {"the apple: the ends in iy; el is ax l",
       {kThe, {"apple", {{10, {"ae"}}, {0, {"p", "el"}}}}},
       {13, 24, FF, 3, 34, 8, 27, FF}},  // dh iy | ae p ax l
      {"the book keeps ax", {kThe, {"book", {{10, {"b", "uh", "k"}}}}}, {13, 8, FF, 10, 42, 26, FF}},
      {"the last in a chunk keeps ax", {{"apple", {{10, {"ae"}}, {0, {"p", "el"}}}}, kThe},
       {3, 34, 8, 27, FF, 13, 8, FF}},
      {"the before a pause entry keeps ax", {kThe, {"", {}}, {"apple", {{10, {"ae"}}, {0, {"p", "el"}}}}},
       {13, 8, FF, 3, 34, 8, 27, FF}},
      {"The (capital T) before a vowel", {{"The", {{0, {"dh", "ax"}}}}, {"end", {{10, {"eh", "n", "d"}}}}},
       {13, 24, FF, 16, 29, 12, FF}},
      {"stop: t after s before a vowel of primary stress is 202", {{"stop", {{10, {"s", "t", "aa", "p"}}}}},
       {36, 202, 2, 34, FF}},
      {"stop without primary stress keeps t (38)", {{"stop", {{0, {"s", "t", "aa", "p"}}}}}, {36, 38, 2, 34, FF}},
      {"secondary stress is not primary", {{"stop", {{9, {"s", "t", "aa", "p"}}}}}, {36, 38, 2, 34, FF}},
      {"spin, skin: p and k are 201 and 203",
       {{"spin", {{10, {"s", "p", "ih", "n"}}}}, {"skin", {{10, {"s", "k", "ih", "n"}}}}},
       {36, 201, 22, 29, FF, 36, 203, 22, 29, FF}},
      {"street: tr (204) past the deleted r", {{"street", {{10, {"s", "t", "r", "iy", "t"}}}}},
       {36, 204, 24, 38, FF}},
      {"mistake: the s of the syllable before counts",
       {{"mistake", {{0, {"m", "ih", "s"}}, {10, {"t", "ey", "k"}}}}},
       {28, 22, 36, 202, 18, 26, FF}},
      {"a ts before a deleted s counts as s", {{"tstaa", {{10, {"t", "s", "t", "aa"}}}}}, {41, 202, 2, FF}},
      {"no vowel after the stop", {{"asp", {{10, {"ae", "s", "p"}}}}}, {3, 36, 34, FF}},
      {"bus top: the s of the word before does not count",
       {{"bus", {{10, {"b", "ah", "s"}}}}, {"top", {{10, {"t", "aa", "p"}}}}},
       {10, 4, 36, FF, 38, 2, 34, FF}},
      {"care: eh r is ar without r", {{"care", {{10, {"k", "eh", "r"}}}}}, {26, 6, FF}},
      {"caring: the linking r stays after ar", {{"caring", {{10, {"k", "eh"}}, {0, {"r", "ih", "ng"}}}}},
       {26, 6, 35, 22, 30, FF}},
      {"beer and tour: ih r is ir, uh r is ur",
       {{"beer", {{10, {"b", "ih", "r"}}}}, {"tour", {{10, {"t", "uh", "r"}}}}},
       {10, 23, FF, 38, 43, FF}},
      {"try: tr", {{"try", {{10, {"t", "r", "ay"}}}}}, {40, 9, FF}},
      {"dream: dr", {{"dream", {{10, {"d", "r", "iy", "m"}}}}}, {14, 24, 28, FF}},
      {"cats: ts", {{"cats", {{10, {"k", "ae", "t", "s"}}}}}, {26, 3, 41, FF}},
      {"kids: dz", {{"kids", {{10, {"k", "ih", "d", "z"}}}}}, {26, 22, 15, FF}},
      {"the rules stay in the word: t | r", {{"at", {{10, {"ae", "t"}}}}, {"red", {{10, {"r", "eh", "d"}}}}},
       {3, 38, FF, 35, 16, 12, FF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Appended a = Append(c.words);
    EXPECT_EQ(a.result, 1u);
    EXPECT_EQ(a.flags, 0);
    Codes expected{FE};
    expected.insert(expected.end(), c.phones.begin(), c.phones.end());
    EXPECT_EQ(PhonesOf(*a.record), expected);
  }
}

TEST(TfePronAppendTest, TheLastWordOfAChunkLooksAtNoWordBehindTheCount) {
  // A stale entry past the chunk's words (an apple left from an earlier
  // chunk) is not the word after "the".
  Chunk chunk({kThe});
  TfePronWork* work = chunk.work();
  static const uint8_t kApple[] = "apple";
  // Syllable 6 at phone 6 (ae), ending at phone 7; word 1 over it.
  work->phones[6] = Ph("ae");
  work->syllables[6] = TfePronSyllable{10, kTfeMarkWordEnd, 6, kApple};
  work->syllables[7] = TfePronSyllable{0, 0, 7, nullptr};
  work->words[1] = TfePronWord{kApple, 5, 0, 0, 1, 0, 6, 0};
  auto record = NewRecord();
  uint16_t flags = 0;
  ASSERT_EQ(TfePronAppendChunk(work, record.get(), &flags, 0), 1u);
  EXPECT_EQ(PhonesOf(*record), (Codes{FE, 13, 8, FF}));  // dh ax
}

TEST(TfePronAppendTest, UnitsCarryStressTextAndPhoneSpans) {
  // caring: k ar | r ih ng (the linking r kept); apple: ae | p ax l, el
  // counting both of its entries.
  Appended a = Append({{"caring", {{10, {"k", "eh"}}, {9, {"r", "ih", "ng"}}}},
                       {"apple", {{0, {"ae"}}, {0, {"p", "el"}}}}});
  const TfeSentence& r = *a.record;
  EXPECT_EQ(TextOf(r), "caring apple");
  EXPECT_EQ(r.nNormTextChars, 12);
  EXPECT_EQ(r.nWordCount, 2);
  EXPECT_EQ(r.nUnitCount, 4);
  EXPECT_EQ(Codes(r.anWordFirstUnit, r.anWordFirstUnit + 2), (Codes{0, 2}));
  EXPECT_EQ(Codes(r.anWordUnitCount, r.anWordUnitCount + 2), (Codes{2, 2}));
  EXPECT_EQ(Codes(r.anUnitInfo, r.anUnitInfo + 4), (Codes{10, 11, 0, 0}));
  EXPECT_EQ(Codes(r.anUnitTextPos, r.anUnitTextPos + 4), (Codes{0, 6, 7, 12}));
  EXPECT_EQ(Codes(r.anUnitTextLen, r.anUnitTextLen + 4), (Codes{6, 0, 5, 0}));
  // FE | k ar | r ih ng | FF | ae | p ax l | FF
  EXPECT_EQ(PhonesOf(r), (Codes{FE, 26, 6, 35, 22, 30, FF, 3, 34, 8, 27, FF}));
  EXPECT_EQ(Codes(r.anUnitPhoneStart, r.anUnitPhoneStart + 4), (Codes{1, 3, 7, 8}));
  EXPECT_EQ(Codes(r.anUnitPhoneCount, r.anUnitPhoneCount + 4), (Codes{2, 3, 1, 3}));
}

TEST(TfePronAppendTest, PhoneSetFlagOneEndsEveryWordWithBothBoundaries) {
  const std::vector<Word> words = {kThe, {"apple", {{10, {"ae"}}, {0, {"p", "el"}}}}};
  EXPECT_EQ(PhonesOf(*Append(words, 1).record), (Codes{FE, 13, 24, FE, FF, 3, 34, 8, 27, FE, FF}));
  EXPECT_EQ(PhonesOf(*Append(words, 0).record), (Codes{FE, 13, 24, FF, 3, 34, 8, 27, FF}));
}

TEST(TfePronAppendTest, PauseEntriesAndWordsWithoutUnitsAreNotWritten) {
  // A comma's pause syllable (phone 254) is the last syllable of the word
  // before it; the two pause words have no text. A word with a text but no
  // syllable (an empty transcription) is not written.
  Appended a = Append(
      {{"go", {{10, {"g", "ow"}}, {0, {"||"}}}}, {"", {}}, {"", {}}, {"on", {{10, {"aa", "n"}}}}, {"[=]", {}}});
  const TfeSentence& r = *a.record;
  EXPECT_EQ(a.flags, 0);
  EXPECT_EQ(TextOf(r), "go on");
  EXPECT_EQ(r.nWordCount, 2);
  EXPECT_EQ(r.nUnitCount, 3);
  EXPECT_EQ(Codes(r.anWordUnitCount, r.anWordUnitCount + 2), (Codes{2, 1}));
  // g ow | the pause (0xFE) | FF | aa n | FF
  EXPECT_EQ(PhonesOf(r), (Codes{FE, 20, 32, FE, FF, 2, 29, FF}));
  EXPECT_EQ(Codes(r.anUnitTextPos, r.anUnitTextPos + 3), (Codes{0, 2, 3}));
  EXPECT_EQ(Codes(r.anUnitTextLen, r.anUnitTextLen + 3), (Codes{2, 0, 2}));
}

TEST(TfePronAppendTest, ABoundaryAndASpaceSeparateTheChunkFromWhatIsThere) {
  const std::vector<Word> words = {{"on", {{10, {"aa", "n"}}}}};
  const struct {
    const char* what;
    std::string text;
    Codes phones;
    std::string expectedText;
    Codes expectedPhones;
  } cases[] = {
      {"after a phone and a letter", "go", {FE, 20, 32}, "go on", {FE, 20, 32, FE, 2, 29, FF}},
      {"after a dropped break", "go", {FE, 20, 32, FF}, "go on", {FE, 20, 32, FF, 2, 29, FF}},
      {"after punctuation", "go.", {FE, 20, 32, FE}, "go.on", {FE, 20, 32, FE, 2, 29, FF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chunk chunk(words);
    auto record = NewRecord();
    std::memcpy(record->abNormText, c.text.data(), c.text.size());
    record->nNormTextLen = static_cast<uint16_t>(c.text.size());
    record->nNormTextChars = record->nNormTextLen;
    record->nPhoneCount = static_cast<uint16_t>(c.phones.size());
    std::copy(c.phones.begin(), c.phones.end(), record->anPhone);
    uint16_t flags = 0;
    EXPECT_EQ(TfePronAppendChunk(chunk.work(), record.get(), &flags, 0), 1u);
    EXPECT_EQ(TextOf(*record), c.expectedText);
    EXPECT_EQ(record->nNormTextChars, c.expectedText.size());
    EXPECT_EQ(PhonesOf(*record), c.expectedPhones);
  }
}

// A record filled up to the given counts (the arrays hold plausible
// entries), so that a chunk meets the limits.
std::unique_ptr<TfeSentence> FullRecord(uint16_t words, uint16_t units, uint16_t phones, uint16_t lastPhone,
                                        uint16_t textBytes) {
  auto r = NewRecord();
  r->nWordCount = words;
  r->nUnitCount = units;
  r->nPhoneCount = phones;
  for (uint32_t i = 1; i < phones; ++i) r->anPhone[i] = 2;
  if (phones != 0) r->anPhone[phones - 1] = lastPhone;
  std::memset(r->abNormText, 'a', textBytes);
  r->nNormTextLen = textBytes;
  r->nNormTextChars = textBytes;
  return r;
}

TEST(TfePronAppendTest, AFullRecordTakesNothingOfTheChunk) {
  const Word apple{"apple", {{10, {"ae"}}, {0, {"p", "el"}}}};  // 2 units, 4 entries + 1 boundary (flag 0)
  const Word on{"on", {{10, {"aa", "n"}}}};                      // 1 unit, 2 entries + 1 boundary
  const Word noUnits{"[=]", {}};
  const struct {
    const char* what;
    std::vector<Word> words;
    uint16_t recordWords, recordUnits, recordPhones, lastPhone;
    uint8_t phoneSetFlag;
    uint16_t flag;  // 0: it fits
  } cases[] = {
      {"128 words fit", {on}, 127, 0, 1, FE, 0, 0},
      {"129 words do not", {on, on}, 127, 0, 1, FE, 0, kTfeRunFlagWordsFull},
      {"a word without units is not counted", {on, noUnits}, 127, 0, 1, FE, 0, 0},
      {"128 units fit", {apple}, 0, 126, 1, FE, 0, 0},
      {"129 units do not", {apple}, 0, 127, 1, FE, 0, kTfeRunFlagUnitsFull},
      // 312 + 5 (ae p ax l FF) + 1 kept = 318.
      {"the phone room, el counted twice", {apple}, 0, 0, 312, FF, 0, 0},
      {"one entry more", {apple}, 0, 0, 313, FF, 0, kTfeRunFlagPhonesFull},
      // After a phone a leading 0xFE comes first: 311 + 1 + 5 + 1 = 318.
      {"the leading boundary counted", {apple}, 0, 0, 311, 2, 0, 0},
      {"the leading boundary one over", {apple}, 0, 0, 312, 2, 0, kTfeRunFlagPhonesFull},
      // Flag 1: two boundaries per word: 311 + 6 + 1 = 318.
      {"both boundaries counted", {apple}, 0, 0, 311, FF, 1, 0},
      {"both boundaries one over", {apple}, 0, 0, 312, FF, 1, kTfeRunFlagPhonesFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chunk chunk(c.words);
    auto record = FullRecord(c.recordWords, c.recordUnits, c.recordPhones, c.lastPhone, 0);
    const TfeSentence before = *record;
    uint16_t flags = 0;
    const uint32_t result = TfePronAppendChunk(chunk.work(), record.get(), &flags, c.phoneSetFlag);
    EXPECT_EQ(flags, c.flag);
    if (c.flag != 0) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(std::memcmp(&before, record.get(), sizeof(TfeSentence)), 0) << "nothing of the chunk is written";
    } else {
      EXPECT_EQ(result, 1u);
      EXPECT_LE(record->nPhoneCount + 1u, kTfeMaxPhones);
      EXPECT_LE(record->nWordCount, kTfeMaxWords);
      EXPECT_LE(record->nUnitCount, kTfeMaxUnits);
      EXPECT_NE(std::memcmp(&before, record.get(), sizeof(TfeSentence)), 0);
    }
  }
}

TEST(TfePronAppendTest, TheTextLimitKeepsTheWordsBeforeIt) {
  // 195 letters, then " abc" (199 bytes) fits, the 1-letter word after it
  // would bring the text to 201.
  Chunk chunk({{"abc", {{10, {"ae", "b", "k"}}}}, {"x", {{10, {"eh", "k", "s"}}}}});
  auto record = FullRecord(0, 0, 1, FE, 195);
  uint16_t flags = 0;
  EXPECT_EQ(TfePronAppendChunk(chunk.work(), record.get(), &flags, 0), 0u);
  EXPECT_EQ(flags, kTfeRunFlagWordsFull);
  EXPECT_EQ(record->nWordCount, 1);
  EXPECT_EQ(record->nUnitCount, 1);
  EXPECT_EQ(record->nNormTextLen, 199);
  EXPECT_EQ(record->nNormTextChars, 199);
  EXPECT_EQ(TextOf(*record).substr(194), "a abc");
  EXPECT_EQ(PhonesOf(*record), (Codes{FE, 3, 10, 26, FF}));

  // The first word does not fit: nothing but the flag (no stray space).
  Chunk big({{"abcdef", {{10, {"ae"}}}}});
  auto full = FullRecord(0, 0, 1, FE, 196);
  flags = 0;
  EXPECT_EQ(TfePronAppendChunk(big.work(), full.get(), &flags, 0), 0u);
  EXPECT_EQ(flags, kTfeRunFlagWordsFull);
  EXPECT_EQ(full->nWordCount, 0);
  EXPECT_EQ(full->nNormTextLen, 196);
  EXPECT_EQ(full->nNormTextChars, 196);
}

TEST(TfePronAppendTest, ChunksFillTheRecordUpToItsLimitsWithoutPassingThem) {
  // One-letter words of one unit and one phone, appended chunk by chunk
  // until the record refuses: the words stop at 128, every count stays in
  // its array (ASan watches the writes).
  auto record = NewRecord();
  uint16_t flags = 0;
  uint32_t chunks = 0;
  while (flags == 0 && chunks < 400) {
    Chunk chunk({{"a", {{10, {"ax"}}}}});
    TfePronAppendChunk(chunk.work(), record.get(), &flags, 0);
    ++chunks;
  }
  // Text: 1 + 2 per further word stays under 200 until word 100.
  EXPECT_EQ(flags, kTfeRunFlagWordsFull);
  EXPECT_EQ(record->nWordCount, 100);
  EXPECT_LE(record->nNormTextLen, 200);

  // With two units per word the units stop first: 64 words.
  auto units = NewRecord();
  flags = 0;
  for (uint32_t i = 0; i < 100 && flags == 0; ++i) {
    Chunk chunk({{"b", {{10, {"b"}}, {0, {"ax"}}}}});
    TfePronAppendChunk(chunk.work(), units.get(), &flags, 0);
  }
  EXPECT_EQ(flags, kTfeRunFlagUnitsFull);
  EXPECT_EQ(units->nUnitCount, 128);
  EXPECT_EQ(units->nWordCount, 64);

  // With long syllables the phones stop first: each word 9 entries + FE FF.
  auto phones = NewRecord();
  flags = 0;
  for (uint32_t i = 0; i < 100 && flags == 0; ++i) {
    Chunk chunk({{"c", {{10, {"k", "ae", "t", "s", "k", "ae", "t", "s", "el", "m"}}}}});
    TfePronAppendChunk(chunk.work(), phones.get(), &flags, 1);
  }
  // k ae ts k ae ts ax l m = 9 entries; 1 + 11 n + 1 <= 318 -> n = 28.
  EXPECT_EQ(flags, kTfeRunFlagPhonesFull);
  EXPECT_EQ(phones->nWordCount, 28);
  EXPECT_EQ(phones->nPhoneCount, 1 + 11 * 28);
}

TEST(TfePronAppendTest, CloseChunkPointsTheEndSentinelAtTheClosingPhones) {
  Chunk chunk({{"on", {{10, {"aa", "n"}}}}});
  const TfePronWork& w = *chunk.work();
  // Syllables: 0-2 opening, 3 = aa n, 4 the end sentinel, 5 after it.
  EXPECT_EQ(w.syllables[4].firstPhone, 4);  // phones 0 0 aa n | 253 0
  EXPECT_EQ(w.phones[w.syllables[4].firstPhone], kTfePhoneChunkEnd);
  EXPECT_EQ(w.syllables[5].firstPhone, kTfePronAfterEndPhone);
  EXPECT_EQ(w.syllables[2].mark, kTfePronCloseMark);
  EXPECT_EQ(w.syllables[3].mark, kTfePronCloseMark);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
