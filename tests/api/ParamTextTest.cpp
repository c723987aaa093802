// The keyword vocabulary and the value forms of the parameter keywords.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/ParamKeywords.h"
#include "api/ParamText.h"

using namespace Corvane::SoundUtility;

TEST(ParamKeywords, FortyThreeDistinctTextsInTheirOrder) {
  // The set compares the texts, not their addresses, so two equal keywords would collapse into one
  // entry and lower the count.
  std::set<std::u16string_view> distinct(std::begin(kParamKeywords), std::end(kParamKeywords));
  EXPECT_EQ(distinct.size(), 43u);
  // Spot checks across the table, the misspelt key included.
  EXPECT_EQ(Keyword(ParamKey::kDeviceSeparator), u"$");
  // These checks tie keywords to fixed positions: an entry inserted or removed earlier in the
  // table shifts the later ones and fails here.
  EXPECT_EQ(kParamKeywords[1], u"wave_num");
  EXPECT_EQ(kParamKeywords[18], u"vad_slience_time");
  EXPECT_EQ(kParamKeywords[20], u"datastreamtype");
  EXPECT_EQ(kParamKeywords[29], u"level_tone");
  EXPECT_EQ(kParamKeywords[31], u"Audio_Check_Model");
  EXPECT_EQ(kParamKeywords[37], u"Audio_Threshold_Model_Strict");
  EXPECT_EQ(kParamKeywords[42], u"WaveOutAudio_Info");
}

// Empty text counts as all digits, so a true result does not promise that there is a number to
// read.
TEST(ParamText, IsAllDigits) {
  const struct {
    const char16_t* text;
    bool digits;
  } cases[] = {
      {u"", true}, {u"0", true}, {u"0123456789", true}, {u"-2", false}, {u"+2", false},
      {u" 2", false}, {u"2a", false}, {u"１", false},  // a full-width digit is no digit
  };
  for (const auto& c : cases) EXPECT_EQ(IsAllDigits(c.text), c.digits) << std::u16string(c.text).size();
}

// Leading blanks and one sign are accepted and reading ends at the first non-digit, so "12ab"
// gives 12; "- 5" gives 0 because no digit follows the sign directly. Out of range also gives 0,
// where a standard stream would store the nearest limit.
TEST(ParamText, WStringToIntReadsLikeAStreamExtraction) {
  const struct {
    const char16_t* text;
    int32_t value;
  } cases[] = {
      {u"", 0},           {u"abc", 0},          {u"12ab", 12},       {u"  42", 42},
      {u"\t-7", -7},      {u"+9", 9},           {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},              {u"2147483648", 0},  // beyond 32 bits
      {u"-2147483649", 0}, {u"99999999999", 0}, {u"- 5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(WStringToInt(c.text), c.value);
}

// A minus sign gives 0 and does not wrap round as strtoull would. 4294967296 is 2^32, whose low 32
// bits are all zero, so a cut to 32 bits would show.
TEST(ParamText, CallbackAddressesAreUnsigned64BitDecimals) {
  const struct {
    const char16_t* text;
    uint64_t address;
  } cases[] = {
      {u"", 0},
      {u"0", 0},
      {u"no digits", 0},
      {u"-5", 0},
      {u"12ab", 12},
      {u" +42", 42},
      {u"2147483648", 2147483648ull},        // the 32-bit signed reading would give 0
      {u"94245166532976", 94245166532976ull},  // a typical x86-64 function address
      {u"4294967296", 4294967296ull},
      {u"18446744073709551615", 18446744073709551615ull},
      {u"18446744073709551616", 0},  // beyond 64 bits
      {u"99999999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadCallbackAddress(c.text), c.address) << c.address;
}

TEST(ParamText, AddressTextReadsBackIdentical) {
  for (uint64_t a : {0ull, 1ull, 4294967297ull, 0x7ffd12345678ull, 18446744073709551615ull}) {
    const std::u16string text = CallbackAddressText(static_cast<uintptr_t>(a));
    EXPECT_EQ(ReadCallbackAddress(text), a);
  }
  // The round trip cannot tell "0" from empty text, as both read back as 0, so the exact text is
  // checked.
  EXPECT_EQ(CallbackAddressText(0), u"0");
  EXPECT_EQ(CallbackAddressText(4294967297ull), u"4294967297");
}
