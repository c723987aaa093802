// Text conversions, number texts and wide-text functions.
#include <gtest/gtest.h>

#include <limits>

#include "base/NumberText.h"
#include "base/TextConvert.h"
#include "base/WideText.h"

using namespace Corvane::Base;

TEST(TextConvert, RoundTripsAllPlanesAndEmbeddedNul) {
  // The NUL is added as a single character, because a literal converted to a string ends at its
  // first NUL. U+1F600 takes two UTF-16 units and four UTF-8 bytes, so 7 units become 12 bytes.
  const std::u16string wide = std::u16string(u"a\u00e9\u4e2d") + char16_t(0) + u"\U0001F600z";
  const std::string narrow = WStringToString(wide);
  EXPECT_EQ(narrow, std::string("a\xc3\xa9\xe4\xb8\xad") + '\0' + "\xf0\x9f\x98\x80z");
  EXPECT_EQ(StringToWString(narrow), wide);
  EXPECT_EQ(StringToWString(""), u"");
  EXPECT_EQ(WStringToString(u""), "");
}

// The number of U+FFFD characters depends on the kind of error: the overlong pair gives two, while
// the encoded surrogate and the value beyond the range give one for their whole sequence. An ASCII
// byte that cuts a sequence short is kept.
TEST(TextConvert, BadInputIsReplacedNotDropped) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xff", u"\xfffd"},
      {"a\xc3", u"a\xfffd"},              // truncated sequence at the end
      {"\xc0\xaf", u"\xfffd\xfffd"},      // overlong form
      {"\xed\xa0\x80", u"\xfffd"},        // encoded surrogate
      {"\xe4\xb8x", u"\xfffdx"},          // sequence cut by an ASCII byte
      {"\xf4\x90\x80\x80", u"\xfffd"},    // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(StringToWString(c.in), c.out) << c.in;
  // A lone surrogate becomes the default character.
  EXPECT_EQ(WStringToString(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");
  EXPECT_EQ(WStringToString(std::u16string(1, char16_t(0xDC00))), "?");
}

// Six significant digits, as with printf's %g, but at least three exponent digits. 123456 still
// fits and stays plain, 1234567 is rounded to 1.23457e+006; on the small side 0.0001 stays plain
// and 0.00001 turns to 1e-005.
TEST(NumberText, FloatForms) {
  struct Case {
    float in;
    const char* out;
  } cases[] = {
      {0.5f, "0.5"},        {12.25f, "12.25"},       {1234567.0f, "1.23457e+006"},
      {0.0001f, "0.0001"},  {0.00001f, "1e-005"},    {100.0f, "100"},
      {85.5f, "85.5"},      {0.1f, "0.1"},           {1.5e6f, "1.5e+006"},
      {-2.5f, "-2.5"},      {0.0f, "0"},             {123456.0f, "123456"},
      {1e30f, "1e+030"},    {1e-30f, "1e-030"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToString(c.in), c.out);
    EXPECT_EQ(FloatToWString(c.in), AsciiToWide(c.out));
  }
  EXPECT_EQ(DoubleToString(1e300), "1e+300");
  EXPECT_EQ(DoubleToString(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(DoubleToString(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(NumberText, IntegerForms) {
  EXPECT_EQ(IntToHexString(255), "ff");
  // Negative numbers print as their 32-bit two's complement pattern, without a sign.
  EXPECT_EQ(IntToHexString(-1), "ffffffff");
  EXPECT_EQ(IntToHexString(0), "0");
  EXPECT_EQ(IntToString(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(IntToWString(-42), u"-42");
  EXPECT_EQ(BoolToWString(true), u"1");
  EXPECT_EQ(BoolToWString(false), u"0");
}

// Leading blanks and one sign are accepted, then digits up to the first other character. A value
// outside the 32-bit range fails instead of being clamped: 2147483648 is refused, -2147483648
// still fits.
TEST(NumberText, ReadDecimalInt32) {
  struct Case {
    const char16_t* in;
    bool ok;
    int32_t value;
  } cases[] = {
      {u"12abc", true, 12},   {u"3.7", true, 3},        {u" -4", true, -4},
      {u"abc", false, 0},     {u"--5", false, 0},       {u"99999999999", false, 0},
      {u"+7", true, 7},       {u"2147483647", true, 2147483647},
      {u"2147483648", false, 0},                       {u"-2147483648", true, INT32_MIN},
      {u"", false, 0},        {u"-", false, 0},         {u"\t\n 9", true, 9},
  };
  for (const Case& c : cases) {
    // The preset -99 shows that a failed read does not write to the output.
    int32_t v = -99;
    EXPECT_EQ(ReadDecimalInt32(std::u16string_view(c.in), &v), c.ok) << std::string(c.in, c.in + 3);
    EXPECT_EQ(v, c.ok ? c.value : -99);
  }
}

// The prefix picks the base: "0x7e" is 126 and "010" is octal 8. In "09" reading stops at the 9,
// which is no octal digit, leaving 0. Overflow clamps, so "0xffffffff" gives INT32_MAX and not -1.
// There is no failure flag: "abc" and "" give 0, just like a real zero.
TEST(NumberText, PrefixedSaturatingRead) {
  struct Case {
    const char* in;
    int32_t value;
  } cases[] = {
      {"15", 15},          {"0x7e", 126},          {"0X10", 16},        {"010", 8},
      {"  -3", -3},        {"+12k", 12},           {"abc", 0},          {"", 0},
      {"99999999999", INT32_MAX},                  {"-99999999999", INT32_MIN},
      {"0xffffffff", INT32_MAX},                   {"0x", 0},           {"09", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadPrefixedInt32Saturating(c.in), c.value) << c.in;
}

// Converting NaN or an out-of-range value to an integer is undefined in C++, so these inputs need
// results of their own. Values in range are cut towards zero: -2.9 gives -2.
TEST(NumberText, FloatToIntClamps) {
  EXPECT_EQ(FloatToInt32Clamped(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(FloatToInt32Clamped(std::numeric_limits<double>::infinity()), INT32_MAX);
  EXPECT_EQ(FloatToInt32Clamped(-std::numeric_limits<double>::infinity()), INT32_MIN);
  EXPECT_EQ(FloatToInt32Clamped(-2.9), -2);
  EXPECT_EQ(FloatToInt32Clamped(3e9), INT32_MAX);
}

TEST(WideText, TrimWhitespace) {
  struct Case {
    std::u16string in;
    std::u16string out;
    int code;
  } cases[] = {
      {u"  ", u"", kTrimBoth},
      {u"", u"", kTrimNothing},
      {u"a", u"a", kTrimNothing},
      {u" a", u"a", kTrimLeading},
      {u"a\t", u"a", kTrimTrailing},
      {u"\u3000a b\u00a0", u"a b", kTrimBoth},
      {u"\u200ba", u"\u200ba", kTrimNothing},  // zero width space stays
      {u"\u200ca", u"a", kTrimLeading},        // zero width non-joiner goes
  };
  for (const Case& c : cases) {
    // The old content must be replaced even when there is nothing to trim.
    std::u16string out = u"junk";
    EXPECT_EQ(TrimWhitespace(c.in, out), c.code);
    EXPECT_EQ(out, c.out);
  }
}

TEST(WideText, SplitKeepsEmptyPiecesAndAppends) {
  std::vector<std::u16string> list{u"x"};
  // New pieces go behind the "x" already in the list. The separator at the end yields a last empty
  // piece, so the text gives four pieces.
  SplitString(list, u"a,,b,", u",");
  EXPECT_EQ(list, (std::vector<std::u16string>{u"x", u"a", u"", u"b", u""}));
  list.clear();
  // The separator is matched as a whole string, and the pieces come out trimmed.
  SplitString(list, u" a :: b ", u"::");
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a", u"b"}));
}

// The search goes on behind the inserted text; otherwise replacing "a" by "aa" would keep finding
// its own output. The last argument chooses between all matches and just the first one.
TEST(WideText, ReplaceAllNeverSearchesInsertedTextAndEnds) {
  std::u16string t = u"aaa";
  ReplaceAll(t, u"a", u"aa", true);
  EXPECT_EQ(t, u"aaaaaa");
  t = u"aaa";
  ReplaceAll(t, u"a", u"b", false);
  EXPECT_EQ(t, u"baa");
  t = u"abc";
  ReplaceAll(t, u"", u"x", true);  // an empty pattern must not loop
  EXPECT_EQ(t, u"abc");
  std::string n = "a.b.c";
  ReplaceAll(n, ".", "/", true);
  EXPECT_EQ(n, "a/b/c");
}

TEST(WideText, CaseInsensitiveCompare) {
  EXPECT_TRUE(StartsWithNoCase(u"WAVE_num", u"wave"));
  // A text shorter than the prefix is no match.
  EXPECT_FALSE(StartsWithNoCase(u"wa", u"wave"));
  EXPECT_TRUE(CompareNoCase(u"\u00c9T\u00c9", u"\u00e9t\u00e9"));
  // The two Cyrillic pairs lie at different distances, 0x20 and 0x50, so one fixed offset cannot
  // fold both. The signs below are also 0x20 apart, like the Latin-1 letters around them, yet must
  // stay different.
  EXPECT_TRUE(CompareNoCase(u"\u0416\u0401", u"\u0436\u0451"));
  EXPECT_FALSE(CompareNoCase(u"ab", u"abc"));
  EXPECT_FALSE(CompareNoCase(u"\u00d7", u"\u00f7"));  // multiplication and division signs differ
}
