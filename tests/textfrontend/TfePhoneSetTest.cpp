// The English phone set and the transcription reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "textfrontend/english/TfePhoneSet.h"
#include "textfrontend/english/TfePhoneTable.h"

namespace Corvane::TextFrontEnd {
namespace {

// Passes the length explicitly, so the lookup gets a counted name, and "" arrives as length 0.
uint8_t Find(const std::string& name) { return TfeFindPhoneName(name.data(), static_cast<uint32_t>(name.size())); }

// 0 is the answer for an unknown name. Matches are exact: "zhx" must not stop at "zh", "a" is just
// the start of "aa", and capitals do not count as the small letters.
TEST(TfePhoneSet, NamesGiveTheirNumbers) {
  EXPECT_EQ(Find("el"), 27);
  EXPECT_EQ(Find("zh"), 13);
  EXPECT_EQ(Find("xx"), 0);
  EXPECT_EQ(Find("z"), 15);
  EXPECT_EQ(Find("zhx"), 0);
  EXPECT_EQ(Find("a"), 0);
  EXPECT_EQ(Find("aaaa"), 0);
  EXPECT_EQ(Find(""), 0);
  EXPECT_EQ(Find("AA"), 0);
}

TEST(TfePhoneSet, EveryNameRoundTripsAndTheTableIsSorted) {
  for (uint32_t i = 0; i < kTfePhoneCount; ++i) {
    const TfePhoneName& entry = kTfePhoneTable[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(Find(entry.name), entry.number);
    if (i > 0) {
      // Strictly less, so this rules out duplicate names as well as a wrong order.
      EXPECT_LT(std::strcmp(kTfePhoneTable[i - 1].name, entry.name), 0);
    }
  }
}

// The 48 names other than "el" take the codes 2 to 49 in alphabetical order, so "aa" is 2 and "zh"
// is 49. "el" has no code of its own and gives 0, and the allophones 201 to 204 pass through
// unchanged.
TEST(TfePhoneSet, OutputCodesFollowTheAlphabetWithoutEl) {
  EXPECT_EQ(TfePhoneOutCode(Find("zh")), 49);
  EXPECT_EQ(TfePhoneOutCode(Find("aa")), 2);
  EXPECT_EQ(TfePhoneOutCode(Find("b")), 10);
  EXPECT_EQ(TfePhoneOutCode(Find("ts")), 41);
  EXPECT_EQ(TfePhoneOutCode(Find("el")), 0);
  EXPECT_EQ(TfePhoneOutCode(48), 0);
  for (uint16_t allophone = 201; allophone <= 204; ++allophone) {
    EXPECT_EQ(TfePhoneOutCode(allophone), allophone);
  }
  // Every code 2-49 once.
  bool seen[50] = {};
  for (uint32_t i = 0; i < kTfePhoneCount; ++i) {
    const uint16_t code = TfePhoneOutCode(kTfePhoneTable[i].number);
    if (std::strcmp(kTfePhoneTable[i].name, "el") == 0) {
      continue;
    }
    // Both bounds are fatal checks because code indexes seen next, which has 50 entries.
    ASSERT_GE(code, 2);
    ASSERT_LE(code, 49);
    EXPECT_FALSE(seen[code]) << code;
    seen[code] = true;
  }
}

// GBK: A3A8 is the full-width '(' and A3A9 the full-width ')'.
std::string Open() { return "\xa3\xa8\xa3\xa8"; }
// The stress digit stands between two full-width ')', so '1' gives the five bytes A3 A9 31 A3 A9.
std::string Close(char stress) { return std::string("\xa3\xa9") + stress + "\xa3\xa9"; }

TEST(TfeTranscription, SyllablesWithStresses) {
  // The two letters in front make the reader start at offset 2, which shows whether its result is
  // a length or a position.
  const std::string line = "ab[=" + Open() + "hh ax" + Close('0') + Open() + "l ow" + Close('1') + Open() +
                           "qq" + Close('2') + "] rest";
  TfeTranscription out{};
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  const uint32_t consumed = TfeReadTranscription(bytes, static_cast<uint32_t>(line.size()), 2, &out);
  // The count runs from the start offset through the ']': that bracket is at index 42, so 42 + 1 -
  // 2 = 41 bytes, and " rest" is left alone.
  EXPECT_EQ(consumed, line.find(']') + 1 - 2);
  ASSERT_EQ(out.phoneCount, 5u);
  // The unknown "qq" still takes a place, as phone 0, so its syllable keeps its count of 1 and its
  // stress.
  const uint8_t phones[] = {9, 39, 23, 40, 0};
  EXPECT_EQ(std::memcmp(out.phones, phones, sizeof(phones)), 0);
  ASSERT_EQ(out.syllableCount, 3u);
  EXPECT_EQ(out.syllableFirstPhone[0], 0);
  EXPECT_EQ(out.syllablePhoneCount[0], 2);
  EXPECT_EQ(out.syllableStress[0], 0);
  EXPECT_EQ(out.syllableFirstPhone[1], 2);
  EXPECT_EQ(out.syllablePhoneCount[1], 2);
  EXPECT_EQ(out.syllableStress[1], 1);
  EXPECT_EQ(out.syllablePhoneCount[2], 1);
  EXPECT_EQ(out.syllableStress[2], 2);
}

TEST(TfeTranscription, EdgesStayInsideTheLine) {
  TfeTranscription out{};
  const std::string unclosed = "[=" + Open() + "iyyyyy";
  const auto* bytes = reinterpret_cast<const uint8_t*>(unclosed.data());
  // Without a ']' the whole rest is consumed: 2 + 4 + 6 = 12 bytes.
  EXPECT_EQ(TfeReadTranscription(bytes, static_cast<uint32_t>(unclosed.size()), 0, &out), unclosed.size());
  ASSERT_EQ(out.phoneCount, 1u);
  EXPECT_EQ(out.phones[0], 0);  // more than four letters: no name
  const std::string plain = "[x]";
  // 0 means that no transcription starts here: "[" without "=" in this call, and a start offset
  // equal to the length in the next.
  EXPECT_EQ(TfeReadTranscription(reinterpret_cast<const uint8_t*>(plain.data()), 3, 0, &out), 0u);
  EXPECT_EQ(TfeReadTranscription(reinterpret_cast<const uint8_t*>(plain.data()), 3, 3, &out), 0u);
  // A lead byte at the very end is not read past.
  const std::string cut = "[=\xa3";
  EXPECT_EQ(TfeReadTranscription(reinterpret_cast<const uint8_t*>(cut.data()), 3, 0, &out), 3u);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd
