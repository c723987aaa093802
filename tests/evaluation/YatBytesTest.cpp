// The shared byte, text and fixed-point helpers: values at their edges, and
// the fixed-point logarithm against std::log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "evaluation/core/YatBytes.h"

using namespace Corvane::Evaluation;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(YatBytes, Comparisons) {
  struct Case {
    const char* a;
    uint32_t na;
    const char* b;
    uint32_t nb;
    int32_t compareN;
  } cases[] = {
      {"ab", 2, "abc", 3, -1}, {"abc", 3, "ab", 2, 1}, {"abc", 3, "abc", 3, 0}, {"abd", 3, "abc", 3, 1},
      {"", 0, "", 0, 0},       {"", 0, "a", 1, -1},    {"b", 1, "abc", 3, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(YatMemCompareN(c.a, c.na, c.b, c.nb), c.compareN) << c.a << "/" << c.b;
  // Unsigned bytes: 0x80 is above 0x7F.
  EXPECT_EQ(YatMemCompare("\x80", "\x7F", 1), 1);
  EXPECT_EQ(YatMemCompare("abc", "abd", 2), 0);
  EXPECT_EQ(YatMemCompareNoCase("HeLLo", "hEllO", 5), 0);
  // Only letters lose their case bit: '@' (0x40) and '`' (0x60) differ.
  EXPECT_EQ(YatMemCompareNoCase("@", "`", 1), -1);
  EXPECT_EQ(YatMemCompareNoCase("[", "{", 1), -1);
  EXPECT_EQ(YatMemCompareNoCase("b", "A", 1), 1);
  EXPECT_EQ(YatStrLen("qvYatSes"), 8u);
  EXPECT_EQ(YatStrLen(""), 0u);
}

TEST(YatBytes, CopiesMovesAndZero) {
  uint8_t b[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  YatMemMove(b + 2, b, 6);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 10), (std::vector<uint8_t>{0, 1, 0, 1, 2, 3, 4, 5, 8, 9}));
  YatMemMove(b, b + 2, 6);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 10), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 4, 5, 8, 9}));
  uint8_t c[4] = {};
  YatMemCopy(c, "wxyz", 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c), 4), "wxyz");
  YatMemZero(3, c);
  EXPECT_EQ(std::vector<uint8_t>(c, c + 4), (std::vector<uint8_t>{0, 0, 0, 'z'}));
}

TEST(YatBytes, ParseInt) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"  -12x", -12},
      {"abc", 0},
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"\t\n 7", 7},
      {"- \t 5", -5},  // skippable bytes after the sign
      {"--5", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Longer digit strings saturate rather than overflow.
      {"2147483648", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YatParseInt(U(c.text), static_cast<uint32_t>(std::strlen(c.text))), c.value) << c.text;
  }
  // Counted: digits behind the count do not belong to the number.
  EXPECT_EQ(YatParseInt(U("12345"), 3), 123);
}

TEST(YatBytes, MemSearch) {
  const std::string text = "abababcabababd";
  struct Case {
    std::string pattern;
    int64_t at;  // -1: not found
  } cases[] = {
      {"ababd", 9}, {"abc", 4}, {"abababd", 7}, {"d", 13}, {"x", -1}, {"", 0}, {text + "x", -1}, {text, 0},
  };
  for (const Case& c : cases) {
    const uint8_t* found = YatMemSearch(U(text.data()), static_cast<uint32_t>(text.size()), U(c.pattern.data()),
                                        static_cast<uint32_t>(c.pattern.size()));
    if (c.at < 0) {
      EXPECT_EQ(found, nullptr) << c.pattern;
    } else {
      EXPECT_EQ(found, U(text.data()) + c.at) << c.pattern;
    }
  }
  // The failure table holds 255 entries: longer patterns are never found,
  // even where they occur.
  const std::string longText(1000, 'a');
  for (uint32_t m : {255u, 256u, 999u}) {
    const uint8_t* found = YatMemSearch(U(longText.data()), 1000, U(longText.data()), m);
    EXPECT_EQ(found != nullptr, m <= kYatMaxSearchPattern) << m;
  }
  // Against a naive search on random text over a small alphabet.
  std::mt19937 random(7);
  for (int32_t i = 0; i < 2000; ++i) {
    std::string t(1 + random() % 60, 'a');
    for (char& ch : t) ch = static_cast<char>('a' + random() % 3);
    std::string p(1 + random() % 6, 'a');
    for (char& ch : p) ch = static_cast<char>('a' + random() % 3);
    const size_t naive = t.find(p);
    const uint8_t* found = YatMemSearch(U(t.data()), static_cast<uint32_t>(t.size()), U(p.data()),
                                        static_cast<uint32_t>(p.size()));
    ASSERT_EQ(found == nullptr, naive == std::string::npos) << t << " / " << p;
    if (found != nullptr) { ASSERT_EQ(found - U(t.data()), static_cast<ptrdiff_t>(naive)) << t << " / " << p; }
  }
}

TEST(YatBytes, Checksum) {
  EXPECT_EQ(YatChecksum("abc", 3, 0, 0), 194u + 490u + 1287u);
  EXPECT_EQ(YatChecksum("abc", 3, 0, 0), 1971u);
  // Kept across calls: the index and the sum go on.
  const std::string bytes = "session state bytes that are longer than sixteen";
  const uint32_t whole = YatChecksum(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0);
  uint32_t sum = YatChecksum(bytes.data(), 17, 0, 0);
  sum = YatChecksum(bytes.data() + 17, static_cast<uint32_t>(bytes.size()) - 17, 17, sum);
  EXPECT_EQ(sum, whole);
  // The shift is taken modulo 16 and the sum wraps in 32 bits.
  std::vector<uint8_t> ff(40, 0xFF);
  uint64_t model = 0;
  for (uint32_t i = 0; i < 40; ++i) model = (model + ((((i + 1) * 255ull) << (i % 16)) & 0xFFFFFFFFull) + 255) & 0xFFFFFFFFull;
  EXPECT_EQ(YatChecksum(ff.data(), 40, 0, 0), static_cast<uint32_t>(model));
}

TEST(YatBytes, GuidEqualComparesEveryField) {
  const YatGuid a{0xBC4B0B29u, 0x7714, 0x4B48, {0xA0, 0x35, 0xA4, 0x08, 0x88, 0xEF, 0x15, 0x47}};
  EXPECT_TRUE(YatGuidEqual(a, a));
  for (int32_t field = 0; field < 4; ++field) {
    YatGuid b = a;
    if (field == 0) b.Data1 ^= 1;
    if (field == 1) b.Data2 ^= 1;
    if (field == 2) b.Data3 ^= 1;
    if (field == 3) b.Data4[7] ^= 1;
    EXPECT_FALSE(YatGuidEqual(a, b)) << field;
  }
}

TEST(YatFixLn, EdgeValues) {
  EXPECT_EQ(YatFixLn(1, 0), 0);
  EXPECT_EQ(YatFixLn(0, 0), 0);
  EXPECT_EQ(YatFixLn(2, 0), 2907270);
  EXPECT_EQ(YatFixLn(1u << 31, 31), 0);
  EXPECT_EQ(YatFixLn(1, 1), -2907270);
}

TEST(YatFixLn, WithinTheTableStepOfStdLog) {
  std::mt19937 random(2011);
  for (int32_t i = 0; i < 100000; ++i) {
    const int32_t q = static_cast<int32_t>(random() % 31);
    // x >= 1 and x / 2^q >= 1/2^q: all positive values a caller has.
    const uint32_t x = 1 + random() % 0xFFFFFFFFu;
    const double exact = std::log(static_cast<double>(x)) - q * std::log(2.0);
    const double got = YatFixLn(x, static_cast<int8_t>(q)) / 4194304.0;
    // The table index is truncated to 10 bits: ln(1 + 1/1024) = 0.000976.
    ASSERT_LT(std::fabs(got - exact), 0.001) << x << " q " << q;
  }
}

}  // namespace
