// The decimal big integer: its edge cases, and random operations checked
// against 128-bit machine arithmetic.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "soundfile/BigInt.h"

using Corvane::SoundUtility::BigInt;
using Corvane::SoundUtility::TextToUInt32;

namespace {

__extension__ typedef unsigned __int128 u128;

// Decimal text of a 128-bit value, the reference the big integer is compared with. Zero returns
// early because the digit loop would leave the string empty.
std::string U128Text(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

// Builds a big value from a 128-bit one through the public operations.
BigInt FromU128(u128 v) {
  // Nine decimal digits per group: 10^9 is the largest power of ten that fits the 32-bit
  // constructor.
  const BigInt base(1000000000u);
  BigInt r;
  // Finds the top group's weight. Comparing with v / 10^9 rather than multiplying first keeps
  // scale from overflowing. For v = 2000000000 it stops at 10^9, and the groups 2 and 0 rebuild
  // the value as 2 * 10^9 + 0.
  u128 scale = 1;
  while (scale <= v / 1000000000u) scale *= 1000000000u;
  for (; scale != 0; scale /= 1000000000u) {
    r = BigInt::Add(BigInt::Multiply(r, base), BigInt(static_cast<uint32_t>((v / scale) % 1000000000u)));
  }
  return r;
}

}  // namespace

TEST(BigInt, EdgeCases) {
  EXPECT_EQ(BigInt::ToString(BigInt()), "0");
  EXPECT_EQ(BigInt::ToString(BigInt(0)), "0");
  EXPECT_EQ(BigInt::ToString(BigInt(4294967295u)), "4294967295");

  BigInt q, r;
  BigInt::DivMod(BigInt(1000), BigInt(999), q, r);
  EXPECT_EQ(BigInt::ToString(q), "1");
  EXPECT_EQ(BigInt::ToString(r), "1");

  // 10^20 no longer fits 64 bits, so the dividend has to be built from several groups.
  u128 big = 1;
  for (int i = 0; i < 20; ++i) big *= 10;
  BigInt::DivMod(FromU128(big), BigInt(7), q, r);
  EXPECT_EQ(BigInt::ToString(q), U128Text(big / 7));
  EXPECT_EQ(BigInt::ToString(r), U128Text(big % 7));

  // The receiver is the exponent; the argument holds the base and is overwritten with the result:
  // 123456789^1 mod 1000 = 789.
  BigInt base(123456789);
  BigInt(1).PowMod(base, BigInt(1000));
  EXPECT_EQ(BigInt::ToString(base), "789");
  BigInt base0(5);
  BigInt(0).PowMod(base0, BigInt(13));
  EXPECT_EQ(BigInt::ToString(base0), "1");

  // Zero must come out positive however it is reached, even from -77 - (-77) or by negating zero.
  const BigInt v(77);
  const BigInt zero = BigInt::Subtract(v, v);
  EXPECT_TRUE(zero.IsZero());
  EXPECT_TRUE(zero.IsPositive());
  const BigInt negZero = BigInt::Subtract(v.Negate(), v.Negate());
  EXPECT_TRUE(negZero.IsPositive());
  EXPECT_TRUE(BigInt().Negate().IsPositive());
}

TEST(BigInt, SignsAndNegativeExponent) {
  EXPECT_EQ(BigInt::ToString(BigInt::Subtract(BigInt(3), BigInt(10))), "-7");
  EXPECT_EQ(BigInt::ToString(BigInt::Add(BigInt(3).Negate(), BigInt(10))), "7");
  EXPECT_EQ(BigInt::ToString(BigInt::Add(BigInt(3).Negate(), BigInt(2).Negate())), "-5");
  EXPECT_EQ(BigInt::ToString(BigInt::Multiply(BigInt(3).Negate(), BigInt(4))), "-12");
  EXPECT_EQ(BigInt::ToString(BigInt::Multiply(BigInt(3).Negate(), BigInt(4).Negate())), "12");
  EXPECT_EQ(BigInt::ToString(BigInt::Multiply(BigInt(3).Negate(), BigInt())), "0");
  EXPECT_EQ(BigInt::ToString(BigInt(5).Negate().Abs()), "5");
  EXPECT_LT(BigInt::Compare(BigInt(5).Negate(), BigInt(1)), 0);

  // The error is thrown as plain text, so the handler must take a const char*; the pointer stays
  // null if nothing is thrown.
  BigInt base(2);
  const char* thrown = nullptr;
  try {
    BigInt(3).Negate().PowMod(base, BigInt(7));
  } catch (const char* text) {
    thrown = text;
  }
  ASSERT_NE(thrown, nullptr);
  EXPECT_STREQ(thrown, "Error BIGINT14: Negative exponent not supported.");
}

TEST(BigInt, RandomAgainstMachineArithmetic) {
  std::mt19937_64 rng(20261226);
  for (int i = 0; i < 3000; ++i) {
    // The random shift of 0 to 63 bits mixes short and long operands. Setting the low bit of b
    // keeps the divisor from being zero.
    const uint64_t a64 = rng() >> (rng() % 64);
    const uint64_t b64 = (rng() >> (rng() % 64)) | 1;
    const u128 a = a64, b = b64;
    const BigInt A = FromU128(a), B = FromU128(b);
    ASSERT_EQ(BigInt::ToString(A), U128Text(a));
    EXPECT_EQ(BigInt::ToString(BigInt::Add(A, B)), U128Text(a + b));
    // Two factors below 2^64 give a product below 2^128, so the machine result is exact.
    EXPECT_EQ(BigInt::ToString(BigInt::Multiply(A, B)), U128Text(a * b));
    // The machine type is unsigned, so the smaller value is taken from the larger and the sign is
    // put in front.
    const std::string diff = a >= b ? U128Text(a - b) : "-" + U128Text(b - a);
    EXPECT_EQ(BigInt::ToString(BigInt::Subtract(A, B)), diff);
    BigInt q, r;
    BigInt::DivMod(BigInt::Multiply(A, A), B, q, r);
    EXPECT_EQ(BigInt::ToString(q), U128Text((a * a) / b));
    EXPECT_EQ(BigInt::ToString(r), U128Text((a * a) % b));
  }
}

TEST(BigInt, RandomPowModAgainstMachineArithmetic) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    // An odd modulus is never zero. It may be 1, which is why the expected value starts at 1 % m.
    const uint32_t x = rng(), y = rng(), m = rng() | 1;
    u128 expected = 1 % m;
    // Square-and-multiply from the most significant bit, the base unreduced
    // (as the big-integer version does), reduced after every product.
    for (int bit = 31; bit >= 0; --bit) {
      // The running value stays below m, hence below 2^32, so neither product can overflow.
      expected = (expected * expected) % m;
      if ((x >> bit) & 1u) expected = (expected * y) % m;
    }
    BigInt base(y);
    BigInt(x).PowMod(base, BigInt(m));
    EXPECT_EQ(BigInt::ToString(base), U128Text(expected));
    EXPECT_EQ(TextToUInt32(BigInt::ToString(base)), static_cast<uint32_t>(expected));
  }
}

TEST(BigInt, TextToUInt32) {
  EXPECT_EQ(TextToUInt32("4294967295"), 4294967295u);
  // One past the 32-bit maximum saturates instead of wrapping to 0.
  EXPECT_EQ(TextToUInt32("4294967296"), 4294967295u);
  // Leading blanks are skipped and reading stops at the first non-digit; text without digits gives
  // 0.
  EXPECT_EQ(TextToUInt32("  12x"), 12u);
  EXPECT_EQ(TextToUInt32("x"), 0u);
  EXPECT_EQ(TextToUInt32(""), 0u);
}
