// The headset's big integer against vectors computed with Python's own
// integers (make_bigint_vectors.py), and its limits.
#include <gtest/gtest.h>

#include <string>

#include "audio/BigUInt.h"

using Corvane::SoundUtility::BigUInt;

namespace {

// All four are hexadecimal text with y = x^e mod m. The result is compared as text with
// ToText(16), so y has to be upper-case and without leading zeros, or a right value would still
// fail.
struct BigPowVector {
  const char* x;
  const char* e;
  const char* m;
  const char* y;
};

// Serves two tables: b is the modulus in the remainder vectors and the second factor in the
// product vectors. As with y above, result has to be in the exact form ToText(16) gives.
struct BigPairVector {
  const char* a;
  const char* b;
  const char* result;
};

#include "BigUIntVectors.inc"

// A failed parse is recorded but does not stop the test, which goes on with whatever v holds. A
// mistyped digit is not reported here, since Parse takes an unknown character as 0.
BigUInt Hex(const char* text) {
  BigUInt v;
  EXPECT_TRUE(BigUInt::Parse(text, 16, &v)) << text;
  return v;
}

TEST(BigUInt, ModularPowerMatchesIndependentVectors) {
  for (const BigPowVector& c : kPowVectors) {
    BigUInt y;
    ASSERT_TRUE(BigUInt::ModPower(Hex(c.x), Hex(c.e), Hex(c.m), &y)) << c.x;
    EXPECT_EQ(y.ToText(16), c.y) << "x=" << c.x << " e=" << c.e << " m=" << c.m;
  }
}

TEST(BigUInt, RemainderMatchesIndependentVectors) {
  for (const BigPairVector& c : kRemainderVectors) {
    BigUInt r;
    ASSERT_TRUE(BigUInt::Remainder(Hex(c.a), Hex(c.b), &r));
    EXPECT_EQ(r.ToText(16), c.result) << "a=" << c.a << " m=" << c.b;
  }
}

TEST(BigUInt, ProductMatchesIndependentVectors) {
  for (const BigPairVector& c : kProductVectors) {
    BigUInt p;
    ASSERT_TRUE(BigUInt::Multiply(Hex(c.a), Hex(c.b), &p));
    EXPECT_EQ(p.ToText(16), c.result) << "a=" << c.a << " b=" << c.b;
  }
}

// Where the full product fits 35 words, the word-by-word modular product
// must agree with it.
TEST(BigUInt, ModularProductEqualsProductThenRemainder) {
  // Counts the vectors that pass the size filter, so that the test cannot succeed by skipping all
  // of them.
  int compared = 0;
  for (const BigPowVector& c : kPowVectors) {
    BigUInt m = Hex(c.m);
    // Both factors are reduced below m, so with 17 words each their product has at most 34 and
    // fits. With 18 words each it could need 36, and Multiply would refuse it.
    if (m.WordCount() > 17) continue;
    BigUInt a;
    BigUInt b;
    ASSERT_TRUE(BigUInt::Remainder(Hex(c.x), m, &a));
    ASSERT_TRUE(BigUInt::Remainder(Hex(c.e), m, &b));
    BigUInt viaProduct;
    BigUInt direct;
    ASSERT_TRUE(BigUInt::Multiply(a, b, &viaProduct));
    // Output and input are the same object, so this also checks that Remainder may work in place.
    ASSERT_TRUE(BigUInt::Remainder(viaProduct, m, &viaProduct));
    ASSERT_TRUE(BigUInt::ModMultiply(a, b, m, &direct));
    EXPECT_EQ(BigUInt::Compare(direct, viaProduct), 0) << c.x;
    ++compared;
  }
  EXPECT_GE(compared, 3);
}

TEST(BigUInt, TextInAndOut) {
  const struct {
    const char* text;
    uint32_t base;
    const char* hex;
  } cases[] = {
      {"0", 16, "0"},
      {"", 16, "0"},
      {"00000", 16, "0"},
      {"ff", 16, "FF"},
      {"Ff", 16, "FF"},
      {"4294967296", 10, "100000000"},
      {"18446744073709551616", 10, "10000000000000000"},
      {"1011", 2, "B"},
      // Any other character adds 0 in its place.
      {"1G", 16, "10"},
      {"z9", 16, "9"},
  };
  for (const auto& c : cases) {
    BigUInt v;
    ASSERT_TRUE(BigUInt::Parse(c.text, c.base, &v)) << c.text;
    EXPECT_EQ(v.ToText(16), c.hex) << c.text;
  }
  BigUInt v;
  // The value needs 97 bits, so it spreads over four words and the digits must carry across word
  // borders in both directions.
  ASSERT_TRUE(BigUInt::Parse("123456789012345678901234567890", 10, &v));
  EXPECT_EQ(v.ToText(10), "123456789012345678901234567890");
  EXPECT_EQ(BigUInt().ToText(10), "0");
  EXPECT_EQ(BigUInt(5).ToText(1), "");
}

TEST(BigUInt, WordCountsAndComparison) {
  EXPECT_EQ(BigUInt().WordCount(), 1u);
  EXPECT_TRUE(BigUInt().IsZero());
  EXPECT_EQ(BigUInt(0xFFFFFFFFull).WordCount(), 1u);
  EXPECT_EQ(BigUInt(0x100000000ull).WordCount(), 2u);
  EXPECT_EQ(BigUInt::Compare(BigUInt(0x100000000ull), BigUInt(0xFFFFFFFFull)), 1);
  EXPECT_EQ(BigUInt::Compare(BigUInt(7), BigUInt(9)), -1);
  EXPECT_EQ(BigUInt::Compare(Hex("ABCDEF0123456789"), Hex("ABCDEF0123456789")), 0);
  BigUInt sum;
  ASSERT_TRUE(BigUInt::Add(BigUInt(0xFFFFFFFFull), BigUInt(1), &sum));
  EXPECT_EQ(sum.WordCount(), 2u);  // a final carry grows the count
  BigUInt diff;
  BigUInt::Subtract(Hex("100000000"), BigUInt(1), &diff);
  EXPECT_EQ(diff.WordCount(), 1u);  // leading zero words are dropped
  EXPECT_EQ(diff.ToText(16), "FFFFFFFF");
  // 3 - 5 gives zero rather than wrapping round, so a caller has to compare first if the sign
  // matters.
  BigUInt::Subtract(BigUInt(3), BigUInt(5), &diff);
  EXPECT_TRUE(diff.IsZero());
  BigUInt::Subtract(BigUInt(5), BigUInt(5), &diff);
  EXPECT_TRUE(diff.IsZero());
  BigUInt q;
  uint32_t r = 0;
  // Dividing by 16 drops the last hexadecimal digit: the quotient loses the final 1, which comes
  // back as the remainder.
  ASSERT_TRUE(BigUInt::DivideWord(Hex("1000000000000000000000001"), 16, &q, &r));
  EXPECT_EQ(q.ToText(16), "100000000000000000000000");
  EXPECT_EQ(r, 1u);
}

// Nothing is ever written past the 35 words: what would need more is
// refused, and division by zero is refused rather than trapped.
TEST(BigUInt, RefusesWhatDoesNotFit) {
  const std::string full(280, 'F');  // 1120 bits: exactly 35 words
  BigUInt max;
  ASSERT_TRUE(BigUInt::Parse(full, 16, &max));
  EXPECT_EQ(max.WordCount(), 35u);
  // Starts at 7 so that the zero found after the refused parse shows that Parse cleared it.
  BigUInt out(7);
  EXPECT_FALSE(BigUInt::Parse(full + "0", 16, &out));
  EXPECT_TRUE(out.IsZero());
  EXPECT_FALSE(BigUInt::Add(max, BigUInt(1), &out));
  EXPECT_FALSE(BigUInt::AddWord(max, 1, &out));
  EXPECT_FALSE(BigUInt::MultiplyWord(max, 2, &out));
  // A factor of 2^32 shifts all 35 words up by one and would need a 36th.
  EXPECT_FALSE(BigUInt::Multiply(max, Hex("100000000"), &out));
  EXPECT_TRUE(BigUInt::MultiplyWord(max, 1, &out));
  EXPECT_FALSE(BigUInt::DivideWord(max, 0, &out, nullptr));
  EXPECT_FALSE(BigUInt::Remainder(max, BigUInt(), &out));
  EXPECT_FALSE(BigUInt::ModPower(BigUInt(2), BigUInt(3), BigUInt(), &out));
  // A 35-word modulus leaves no room for a modular product's partial
  // values: refused, not overrun.
  BigUInt nearMax;
  BigUInt::Subtract(max, BigUInt(1), &nearMax);
  EXPECT_FALSE(BigUInt::ModPower(nearMax, BigUInt(3), max, &out));
}

}  // namespace
