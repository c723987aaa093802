// The table part laid out from hand-built sentence records: the head, the
// six area sizes and offsets, and every field of the sentence, word, phone
// and unit records, against layouts worked out by hand from the rules; the
// codes of the unaspirated stops; the refusals of the fill.
#include "evaluation/grammar/YatGrmTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Corvane::Evaluation {
namespace {

// Joins two bytes low byte first, so 0x6C 0x01 reads as 364, whatever the byte order of the
// machine. Nothing checks the range: at + 1 must lie inside the vector.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Built from two 16-bit halves, so the position needs no alignment. The high half is widened
// before the shift, because a promoted int could overflow into its sign bit.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}

// start and count index the record's raw phone list, pauses included, while textPos and textLen
// index its normalised text. In a word of several units the first carries the text and the later
// ones have textLen 0, as in HelloWorld.
struct UnitSpec {
  uint16_t start, count, textPos, textLen, info;
};

// A record with `wordUnits[w]` units per word, units in order.
TfeSentence MakeRecord(uint16_t continued, uint16_t textLen, const std::string& norm,
                       const std::vector<uint16_t>& wordUnits, const std::vector<UnitSpec>& units,
                       const std::vector<uint16_t>& phones) {
  // Value-initialised, so every field and array entry not set below is zero.
  TfeSentence r{};
  r.bContinued = continued;
  r.nTextLen = textLen;
  // The copy has no bound of its own: norm must fit abNormText, and likewise the vectors below
  // must fit the record's arrays.
  std::memcpy(r.abNormText, norm.data(), norm.size());
  r.nNormTextLen = static_cast<uint16_t>(norm.size());
  uint16_t unit = 0;
  // First units are a running sum of the counts: {2, 1} gives first units 0 and 2. The sum should
  // equal units.size(), which is not checked here; a word could otherwise point past the record's
  // units.
  for (size_t w = 0; w < wordUnits.size(); ++w) {
    r.anWordFirstUnit[w] = unit;
    r.anWordUnitCount[w] = wordUnits[w];
    unit = static_cast<uint16_t>(unit + wordUnits[w]);
  }
  r.nWordCount = static_cast<uint16_t>(wordUnits.size());
  for (size_t u = 0; u < units.size(); ++u) {
    r.anUnitPhoneStart[u] = units[u].start;
    r.anUnitPhoneCount[u] = units[u].count;
    r.anUnitTextPos[u] = units[u].textPos;
    r.anUnitTextLen[u] = units[u].textLen;
    r.anUnitInfo[u] = units[u].info;
  }
  r.nUnitCount = static_cast<uint16_t>(units.size());
  for (size_t i = 0; i < phones.size(); ++i) r.anPhone[i] = phones[i];
  r.nPhoneCount = static_cast<uint16_t>(phones.size());
  return r;
}

// "Hello world." as the front-end gives it: 0 | hh ax l ow | 0 1 | w er l d | 0.
TfeSentence HelloWorld() {
  // Phone 0 is the leading pause, so the units start at 1. The second ends at index 4 and the
  // third starts at 7, stepping over the pause and break at 5 and 6; 8 of the 12 phones are left
  // to lay out.
  return MakeRecord(0, 12, "Hello world.", {2, 1}, {{1, 2, 0, 5, 10}, {3, 2, 5, 0, 0}, {7, 4, 6, 5, 10}},
                    {0, 21, 8, 27, 32, 0, 1, 46, 17, 27, 12, 0});
}

// The nodes point into records and at each other, so neither vector may be resized once Lay has
// linked them, and a copied Laid would still point into the old one.
struct Laid {
  std::vector<TfeSentence> records;
  std::vector<YatGrmKeptNode> nodes;
  uint32_t sizes[kYatGrmAreaCount] = {};
  uint32_t total = 0;
  std::vector<uint8_t> table;
  OrvuCode code = 0;
};

// Links the records into a list, asks for the sizes, then fills a table of that size. The sizing
// must come first, since the fill takes the same six sizes. The text may be at most 256 bytes, the
// size of the local buffer.
void Lay(Laid& l, const std::string& text, uint32_t budget = 64, uint32_t slack = 0) {
  // The nodes get their final size before any link is taken; growing the vector later would move
  // them and leave next dangling.
  l.nodes.resize(l.records.size());
  for (size_t i = 0; i < l.records.size(); ++i) {
    l.nodes[i].record = &l.records[i];
    l.nodes[i].next = i + 1 < l.records.size() ? &l.nodes[i + 1] : nullptr;
  }
  const YatGrmKeptNode* head = l.nodes.empty() ? nullptr : &l.nodes[0];
  l.total = YatGrmTableSizes(head, static_cast<uint32_t>(text.size()), l.sizes);
  // The total is rounded up to a multiple of 4. The slack bytes lie behind that and are taken off
  // again in the capacity passed to the fill.
  l.table.assign(((l.total + 3u) & ~3u) + slack, 0);
  std::vector<uint8_t> buffer(256, 0);
  std::memcpy(buffer.data(), text.data(), text.size());
  l.code = YatGrmFillTables(l.table.data(), static_cast<uint32_t>(l.table.size()) - slack, l.sizes, head,
                            buffer.data(), 0, 1, budget);
}

// Eight 16-bit fields leave no padding, so the memcmp in operator== compares exactly these values.
struct Word {
  uint16_t firstPhone, phones, sentence, position, textOff, textLen, firstUnit, units;
};
// Finds the word area through the head's offset field, so it works for any layout. Bytes 12 to 15
// and those from 20 on of the record are not read, so no test using this helper covers them.
Word WordAt(const std::vector<uint8_t>& t, uint32_t i) {
  const size_t at = Get32(t, kYatGrmOffWordOffset) + i * kYatGrmWordBytes;
  return {Get16(t, at), Get16(t, at + 2), Get16(t, at + 4), Get16(t, at + 6), Get16(t, at + 8), Get16(t, at + 10),
          Get16(t, at + 16), Get16(t, at + 18)};
}
bool operator==(const Word& a, const Word& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::ostream& operator<<(std::ostream& o, const Word& w) {
  return o << "{" << w.firstPhone << "," << w.phones << "," << w.sentence << "," << w.position << "," << w.textOff
           << "," << w.textLen << "," << w.firstUnit << "," << w.units << "}";
}

TEST(YatGrmTables, HelloWorldGivesItsHandLaidTablePart) {
  Laid l;
  l.records = {HelloWorld()};
  Lay(l, "Hello world.");
  // Fatal on failure, because the checks below read at positions that only a completed fill gives
  // meaning to.
  ASSERT_EQ(l.code, qvORVU_OK);
  // Sizes: text 12, normalised 12, 1 sentence, 2 words, 8 phones, 3 units.
  const uint32_t sizes[6] = {12, 12, 20, 48, 224, 36};
  // Each offset is the one before plus its size, starting behind the 364-byte head: 364 + 12 =
  // 376, and so on to 680 + 36 = 716, the total.
  const uint32_t offsets[6] = {364, 376, 388, 408, 456, 680};
  EXPECT_EQ(l.total, 716u);
  // Positions of the offset fields in the head, each with its size 4 bytes later. The steps are 8
  // bytes except from 332 to 348, so the pairs can't be walked with one fixed stride.
  const uint32_t fields[6] = {308, 316, 324, 332, 348, 356};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(l.sizes[i], sizes[i]) << i;
    EXPECT_EQ(Get32(l.table, fields[i]), offsets[i]) << i;
    EXPECT_EQ(Get32(l.table, fields[i] + 4), sizes[i]) << i;
  }
  EXPECT_EQ(Get16(l.table, 8), 0u);
  EXPECT_EQ(Get16(l.table, 12), 1u);
  EXPECT_EQ(Get32(l.table, 0), 0u);  // the compile writes the size word
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&l.table[364]), 12), "Hello world.");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&l.table[376]), 12), "Hello world.");
  // Sentence: words 0-1, 0xFFFF, index 0, normalised 0/12, appended 0/12.
  const std::vector<uint16_t> sentence = {0, 2, 0xFFFF, 0, 0, 12, 0, 0, 0, 12};
  for (size_t i = 0; i < sentence.size(); ++i) EXPECT_EQ(Get16(l.table, 388 + 2 * i), sentence[i]) << i;
  // Words: hh ax | l ow (the run of the second unit stops at its boundary), w er l d.
  EXPECT_EQ(WordAt(l.table, 0), (Word{0, 4, 0, 0, 0, 5, 0, 2}));
  EXPECT_EQ(WordAt(l.table, 1), (Word{4, 4, 0, 1, 6, 5, 2, 1}));
  const uint16_t codes[8] = {21, 8, 27, 32, 46, 17, 27, 12};
  for (uint32_t p = 0; p < 8; ++p) {
    // Phone records are 28 bytes from offset 456. Both words have four phones, so p / 4 is the
    // owning word and p % 4 the place in it: phone 5 is place 1 of word 1.
    const size_t at = 456 + 28 * p;
    EXPECT_EQ(Get32(l.table, at), 0u);
    EXPECT_EQ(Get16(l.table, at + 4), p / 4) << p;
    EXPECT_EQ(Get16(l.table, at + 6), p % 4) << p;
    EXPECT_EQ(Get32(l.table, at + 8), codes[p]) << p;
    EXPECT_EQ(Get32(l.table, at + 12), codes[p]) << p;
  }
  // Units: {0, 0, word position, unit position, info, phone offset}.
  const std::vector<std::vector<uint16_t>> units = {{0, 0, 0, 0, 10, 0}, {0, 0, 0, 1, 0, 2}, {0, 0, 1, 0, 10, 0}};
  for (size_t u = 0; u < units.size(); ++u) {
    // The last field counts phones from the start of the word, not of the table: the second unit
    // of "Hello" has 2, and "world" starts again at 0.
    for (size_t f = 0; f < 6; ++f) EXPECT_EQ(Get16(l.table, 680 + 12 * u + 2 * f), units[u][f]) << u << "/" << f;
  }
}

// Three records: "stop," continued, " sky" closing the sentence (a pause and
// a break inside), "spa" continued to the end (its sentence is closed after
// the last record). The phone base of the second sentence is the first
// sentence's 7 speech phones.
TEST(YatGrmTables, SentencesAcrossRecordsAndTheUnaspiratedStops) {
  Laid l;
  l.records = {MakeRecord(1, 5, "stop,", {1}, {{1, 4, 0, 4, 10}}, {0, 36, 202, 2, 34, 0}),
               MakeRecord(0, 6, " sky", {1}, {{1, 3, 1, 3, 10}}, {0, 36, 203, 22, 0, 1, 50, 0}),
               MakeRecord(1, 4, "spa", {1}, {{1, 3, 0, 3, 11}}, {0, 36, 201, 204, 0})};
  Lay(l, "stop, sky. spa");
  ASSERT_EQ(l.code, qvORVU_OK);
  // The 14 text bytes round up to 16. Two sentences, three words, ten speech phones and three
  // units give 2 * 20, 3 * 24, 10 * 28 and 3 * 12.
  const uint32_t sizes[6] = {16, 12, 40, 72, 280, 36};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(l.sizes[i], sizes[i]) << i;
  EXPECT_EQ(l.total, 820u);
  EXPECT_EQ(WordAt(l.table, 0), (Word{0, 4, 0, 0, 0, 4, 0, 1}));
  // The text offset is the 5 normalised bytes of the first record plus the unit's own position 1,
  // past the leading space. The word position runs on across the records of one sentence.
  EXPECT_EQ(WordAt(l.table, 1), (Word{4, 3, 0, 1, 6, 3, 1, 1}));
  EXPECT_EQ(WordAt(l.table, 2), (Word{7, 3, 1, 0, 9, 3, 2, 1}));
  const uint32_t sent = Get32(l.table, kYatGrmOffSentOffset);
  // The first sentence sums its two records, 5 + 4 normalised and 5 + 6 appended bytes, and the
  // second starts at those sums, 9 and 11.
  const std::vector<std::vector<uint16_t>> sentences = {{0, 2, 0xFFFF, 0, 0, 9, 0, 0, 0, 11},
                                                        {2, 1, 0xFFFF, 1, 9, 3, 0, 0, 11, 4}};
  for (size_t s = 0; s < 2; ++s) {
    for (size_t f = 0; f < 10; ++f) EXPECT_EQ(Get16(l.table, sent + 20 * s + 2 * f), sentences[s][f]) << s << "/" << f;
  }
  // Modelled / reference codes, phone by phone.
  const uint32_t modelled[10] = {36, 12, 2, 34, 36, 20, 22, 36, 10, 14};
  const uint32_t reference[10] = {36, 38, 2, 34, 36, 26, 22, 36, 34, 40};
  // The owner is the word's index in the whole table; it does not restart with the second
  // sentence.
  const uint16_t owner[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
  const uint32_t phone = Get32(l.table, kYatGrmOffPhoneOffset);
  for (uint32_t p = 0; p < 10; ++p) {
    EXPECT_EQ(Get32(l.table, phone + 28 * p + 8), modelled[p]) << p;
    EXPECT_EQ(Get32(l.table, phone + 28 * p + 12), reference[p]) << p;
    EXPECT_EQ(Get16(l.table, phone + 28 * p + 4), owner[p]) << p;
  }
}

TEST(YatGrmTables, StopCodesAndSpeechPhones) {
  // Codes 201 to 204 map to a different code in each column. 200 and 205, just outside that range,
  // pass through unchanged, as ordinary codes do.
  const struct {
    uint16_t code;
    uint32_t modelled, reference;
  } cases[] = {{201, 10, 34}, {202, 12, 38}, {203, 20, 26}, {204, 14, 40}, {2, 2, 2}, {48, 48, 48}, {200, 200, 200},
               {205, 205, 205}};
  for (const auto& c : cases) {
    EXPECT_EQ(YatGrmModelledPhone(c.code), c.modelled) << c.code;
    EXPECT_EQ(YatGrmReferencePhone(c.code), c.reference) << c.code;
  }
  for (uint16_t code : {0, 1, 50}) EXPECT_FALSE(YatGrmIsSpeechPhone(code)) << code;
  for (uint16_t code : {2, 49, 51, 100, 202}) EXPECT_TRUE(YatGrmIsSpeechPhone(code)) << code;
}

TEST(YatGrmTables, WithoutRecordsTheSizesHoldOneSentence) {
  uint32_t sizes[6];
  EXPECT_EQ(YatGrmTableSizes(nullptr, 5, sizes), 364u + 8u + 20u);
  // The 5 text bytes round up to 8, and one sentence record is counted even without a list, giving
  // 364 + 8 + 20 = 392.
  const uint32_t expected[6] = {8, 0, 20, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sizes[i], expected[i]) << i;
  // No words: the fill refuses (the word count is 0), after the head.
  std::vector<uint8_t> table(392, 0);
  const uint8_t text[8] = {'a', ' ', ' ', ' ', ' ', 0, 0, 0};
  EXPECT_EQ(YatGrmFillTables(table.data(), 392, sizes, nullptr, text, 0, 1, 64), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(Get32(table, kYatGrmOffSentOffset), 372u);  // 364 + 8, the empty normalised text
  EXPECT_EQ(Get32(table, kYatGrmOffSentSize), 20u);
}

// The refusals: each gives 0x80000003 and leaves the head written.
TEST(YatGrmTables, FillRefusesWhatItCannotLayOut) {
  // One word with one unit whose text is the whole normalised text, so len alone decides the
  // outcome: 30 is accepted and 31 refused.
  const auto withText = [](uint16_t len) {
    const std::string norm(len, 'a');
    return MakeRecord(0, len, norm, {1}, {{1, 2, 0, len, 0}}, {0, 8, 9, 0});
  };
  TfeSentence badUnit = HelloWorld();
  badUnit.anWordFirstUnit[1] = 3;  // past the record's 3 units
  TfeSentence badPhones = HelloWorld();
  badPhones.anUnitPhoneStart[2] = 13;  // past its 12 phones
  TfeSentence noWords = HelloWorld();
  noWords.nWordCount = 0;
  const struct {
    const char* name;
    TfeSentence record;
    uint32_t budget;
    uint32_t shortBy;
    OrvuCode code;
  } cases[] = {
      {"first unit text of 30", withText(30), 64, 0, qvORVU_OK},
      {"first unit text of 31", withText(31), 64, 0, qvORVU_ERR_ARGUMENT},
      {"two words, budget 2", HelloWorld(), 2, 0, qvORVU_OK},
      {"two words, budget 1", HelloWorld(), 1, 0, qvORVU_ERR_ARGUMENT},
      {"no words", noWords, 64, 0, qvORVU_ERR_ARGUMENT},
      {"word's unit outside the record", badUnit, 64, 0, qvORVU_ERR_ARGUMENT},
      {"unit's phones outside the record", badPhones, 64, 0, qvORVU_ERR_ARGUMENT},
      {"area 4 bytes short", HelloWorld(), 64, 4, qvORVU_ERR_ARGUMENT},
  };
  for (const auto& c : cases) {
    Laid l;
    l.records = {c.record};
    // Linked by hand rather than through Lay, so that the capacity can be stated below the
    // computed size while the vector keeps its full length.
    l.nodes.resize(1);
    l.nodes[0] = {&l.records[0], nullptr};
    const uint32_t total = YatGrmTableSizes(&l.nodes[0], 12, l.sizes);
    l.table.assign((total + 3u) & ~3u, 0);
    std::vector<uint8_t> text(256, 'x');
    const OrvuCode code = YatGrmFillTables(l.table.data(), static_cast<uint32_t>(l.table.size()) - c.shortBy,
                                           l.sizes, &l.nodes[0], text.data(), 0, 1, c.budget);
    EXPECT_EQ(code, c.code) << c.name;
    // The head is checked only where the full capacity was stated. There the first area offset is
    // 364 even when the fill was refused.
    if (c.shortBy == 0) {
      EXPECT_EQ(Get32(l.table, kYatGrmOffTextOffset), 364u) << c.name;
    }
  }
}

}  // namespace
}  // namespace Corvane::Evaluation
