// Syllables of phone strings. Each case is split by hand from the five join
// passes; the note names the pass that decides the case's telling join.
// Then TfeSyllabify adds the syllables to a chunk: marks, first phones,
// stress bytes from vowel codes, and the room check.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "TfeLtsTestKit.h"
#include "textfrontend/english/TfePhoneTable.h"
#include "textfrontend/english/TfeSyllabify.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

uint8_t PhoneNumber(const std::string& name) {
  for (const TfePhoneName& p : kTfePhoneTable) {
    if (name == p.name) return p.number;
  }
  ADD_FAILURE() << "no phone " << name;
  return 0;
}

// "k ae | t ax" -> the phones without the bars.
std::vector<uint8_t> PhonesOf(const std::string& split) {
  std::istringstream in(split);
  std::vector<uint8_t> phones;
  for (std::string name; in >> name;) {
    if (name != "|") phones.push_back(PhoneNumber(name));
  }
  return phones;
}

// The phones written back with a bar wherever the joins end a syllable.
std::string Split(const std::vector<uint8_t>& phones) {
  std::vector<uint8_t> join(phones.size(), 0xEE);
  TfeSyllableJoins(phones.data(), static_cast<uint32_t>(phones.size()), join.data());
  EXPECT_EQ(join.back(), 0xEE) << "a join written past the last pair";
  std::string out;
  for (size_t i = 0; i < phones.size(); ++i) {
    for (const TfePhoneName& p : kTfePhoneTable) {
      if (p.number == phones[i]) out += p.name;
    }
    if (i + 1 < phones.size()) out += join[i] != 0 ? " " : " | ";
  }
  return out;
}

struct SplitCase {
  const char* split;
  const char* why;
};

TEST(TfeSyllabifyTest, PhoneStringsSplitByHand) {
  const SplitCase cases[] = {
      {"t r iy t", "pass 1 t r, pass 2 r iy, pass 4 iy t (the word's end counts as a pair not joined)"},
      {"ax | d r ay v", "pass 1 d r keeps ax apart: pass 4 finds the next pair joined"},
      {"ax | g w ao", "pass 1 g w; without it pass 4 would join ax g and give ax g | w ao"},
      {"k w iy n", "pass 1 k w, pass 3 glide w before iy (passing over iy n), pass 4 iy n"},
      {"b l uw", "pass 2 b before l and l before a vowel"},
      {"s ih ng | ax", "pass 2 joins consonants 1-23 before a vowel, not ng (24); pass 3 ih ng"},
      {"b ax | n ae | n ax", "pass 2 only: ax n and ae n see their next pair joined"},
      {"ax | p r uw v", "pass 3 consonant p before r with r uw joined; pass 4 then leaves ax p"},
      {"b aa | t l", "pass 3 consonant t before l at the end; pass 4 then leaves aa t"},
      {"m ey y | ax", "pass 3 ey before the glide y passes over y ax, which nothing joins later"},
      {"s w y ax", "pass 3 glide before glide does not pass over y ax (glide before vowel); pass 5 s"},
      {"ae k | t ax", "pass 4 ae k (k t not joined), k t stays: t ax is joined"},
      {"k ae n | d ax l", "pass 3 ae n, pass 4 ax l; pass 5 leaves n d: n ends a syllable with a vowel"},
      {"s t r iy t", "pass 5 joins s, a syllable of its own at i = 0"},
      {"k ax | t r s ax", "pass 5 looks one phone back (i = 3): t r is a syllable without a vowel"},
      {"ax | t r | s ax", "pass 5 looks back only from i = 3 on: at i = 2 t r keeps its end"},
      {"k ax | ae n | d ax", "pass 5 looks one phone back (i = 3): ae n has its vowel, n d stays"},
      {"iy | ax", "two vowels: no pass joins them"},
      {"b y uw | t ax", "pass 3 y uw passes over uw t; pass 4 leaves b y (next joined); pass 5 joins the lone b"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(Split(PhonesOf(c.split)), c.split) << c.why;
  }
  // One phone and none: nothing to join, nothing written.
  std::vector<uint8_t> join(2, 0xEE);
  const uint8_t one[] = {39};
  TfeSyllableJoins(one, 1, join.data());
  TfeSyllableJoins(one, 0, join.data());
  EXPECT_EQ(join, (std::vector<uint8_t>{0xEE, 0xEE}));
}

TEST(TfeSyllabifyTest, SyllablesJoinTheChunk) {
  const std::string line = "banana";
    auto work = NewWork(line);
  const uint8_t* text = work->line;
  // b ax n ae n ax with codes on the vowels: the second syllable's vowel
  // is primary.
  const std::vector<uint8_t> phones = PhonesOf("b ax n ae n ax");
  const uint8_t codes[] = {0, 1, 0, 10, 0, 0};
  ASSERT_EQ(TfeSyllabify(work.get(), phones.data(), 6, codes, text), 3u);
  ASSERT_EQ(work->syllableCount, kTfePronOpenSyllables + 3);
  ASSERT_EQ(work->phoneCount, kTfePronOpenPhones + 6);
  const struct {
    uint8_t stress;
    uint8_t mark;
    uint16_t firstPhone;
  } expected[] = {{1, 1, 2}, {10, 1, 4}, {0, 2, 6}};
  for (uint32_t s = 0; s < 3; ++s) {
    const TfePronSyllable& syl = work->syllables[kTfePronOpenSyllables + s];
    EXPECT_EQ(syl.stress, expected[s].stress) << s;
    EXPECT_EQ(syl.mark, expected[s].mark) << s;
    EXPECT_EQ(syl.firstPhone, expected[s].firstPhone) << s;
    EXPECT_EQ(syl.text, text);
  }
  EXPECT_EQ(0, std::memcmp(work->phones + kTfePronOpenPhones, phones.data(), 6));

  // Without codes every stress byte is 0; one phone is one syllable with
  // stress 1 and mark 2.
  const std::vector<uint8_t> ax = PhonesOf("ax");
  ASSERT_EQ(TfeSyllabify(work.get(), ax.data(), 1, nullptr, text), 1u);
  EXPECT_EQ(work->syllables[work->syllableCount - 1].stress, 1);
  EXPECT_EQ(work->syllables[work->syllableCount - 1].mark, kTfeMarkWordEnd);
  ASSERT_EQ(TfeSyllabify(work.get(), phones.data(), 6, nullptr, text), 3u);
  EXPECT_EQ(work->syllables[work->syllableCount - 3].stress, 0);
  EXPECT_EQ(work->syllables[work->syllableCount - 2].stress, 0);
  EXPECT_EQ(TfeSyllabify(work.get(), phones.data(), 0, nullptr, text), 0u);
}

TEST(TfeSyllabifyTest, AWordThatDoesNotFitLeavesTheChunkAlone) {
  const std::vector<uint8_t> phones = PhonesOf("b ax n ae n ax");
  // Phones: 783 less the two closing ones; syllables: 254 less two.
  const struct {
    uint32_t phones;
    uint32_t syllables;
    bool fits;
  } cases[] = {
      {kTfePronMaxPhones - kTfePronClosePhones - 6, 10, true},
      {kTfePronMaxPhones - kTfePronClosePhones - 5, 10, false},
      {100, kTfePronMaxSyllables - kTfePronCloseSyllables - 3, true},
      {100, kTfePronMaxSyllables - kTfePronCloseSyllables - 2, false},
  };
  for (const auto& c : cases) {
    const std::string line = "banana";
    auto work = NewWork(line);
    work->phoneCount = c.phones;
    work->syllableCount = c.syllables;
    const uint8_t before = work->phones[c.phones];
    EXPECT_EQ(TfeSyllabify(work.get(), phones.data(), 6, nullptr, work->line), c.fits ? 3u : 0u);
    EXPECT_EQ(work->phoneCount, c.fits ? c.phones + 6 : c.phones);
    EXPECT_EQ(work->syllableCount, c.fits ? c.syllables + 3 : c.syllables);
    if (!c.fits) {
      EXPECT_EQ(work->phones[c.phones], before);
    }
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
