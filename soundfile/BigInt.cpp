/*
 * Carries out decimal arithmetic by hand on digit vectors, lowest digit first, the way it is done
 * on paper. The signed operations settle the sign and leave the digits to magnitude helpers that
 * ignore it. Length comparison stands in for size comparison, so results are trimmed of high zeros
 * before they are compared. PowMod rests on Multiply and DivMod, and reduces after each product to
 * keep the numbers short.
 */
#include "soundfile/BigInt.h"

#include <new>
#include <stdexcept>

namespace Corvane::SoundUtility {

// These point at string literals, so a thrown pointer stays valid after the stack has unwound.
const char* const BigInt::kGrowError = "Error BIGINT01: BigInt creation error (out of memory?).";
const char* const BigInt::kZeroError = "Error BIGINT02: BigInt creation error (out of memory?).";
const char* const BigInt::kNumberError = "Error BIGINT06: BigInt creation error (out of memory?).";
const char* const BigInt::kCopyError = "Error BIGINT08: BigInt creation error (out of memory?).";
const char* const BigInt::kAssignError = "Error BIGINT09: BigInt assignment error (out of memory?).";
const char* const BigInt::kNegativeExponentError = "Error BIGINT14: Negative exponent not supported.";

BigInt::BigInt() {
  try {
    _digits.reserve(10);
    _digits.push_back(0);
  } catch (const std::bad_alloc&) {
    throw kZeroError;
  }
}

// The loop tests after the push, so 0 still yields its one digit; 305 is stored as 5, 0, 3.
BigInt::BigInt(uint32_t n) {
  try {
    do {
      _digits.push_back(static_cast<uint8_t>(n % 10));
      n /= 10;
    } while (n != 0);
  } catch (const std::bad_alloc&) {
    throw kNumberError;
  }
}

BigInt::BigInt(const BigInt& other) : _positive(other._positive) {
  try {
    _digits = other._digits;
  } catch (const std::bad_alloc&) {
    throw kCopyError;
  }
}

BigInt& BigInt::operator=(const BigInt& other) {
  if (this == &other) return *this;
  try {
    _digits = other._digits;
  } catch (const std::bad_alloc&) {
    throw kAssignError;
  }
  _positive = other._positive;
  return *this;
}

void BigInt::Grow(uint32_t capacity) {
  try {
    _digits.reserve(capacity);
  } catch (const std::bad_alloc&) {
    throw kGrowError;
  } catch (const std::length_error&) {
    // A capacity beyond the vector's own limit raises length_error instead of bad_alloc; callers
    // see the same text for both.
    throw kGrowError;
  }
}

// Restores the canonical form: no high zeros, and zero as a single positive digit. The digits 9,
// 9, 0 become 9, 9.
void BigInt::Trim() {
  while (_digits.size() > 1 && _digits.back() == 0) _digits.pop_back();
  if (IsZero()) _positive = true;
}

BigInt BigInt::Negate() const {
  BigInt r(*this);
  // Zero keeps its positive sign, since Compare looks at signs first and would rank a negative
  // zero below zero.
  if (!r.IsZero()) r._positive = !r._positive;
  return r;
}

BigInt BigInt::Abs() const {
  BigInt r(*this);
  r._positive = true;
  return r;
}

// The longer number counts as the larger, which holds only while neither side has high zeros.
int BigInt::CompareMagnitude(const BigInt& a, const BigInt& b) {
  if (a._digits.size() != b._digits.size()) return a._digits.size() < b._digits.size() ? -1 : 1;
  for (size_t i = a._digits.size(); i-- > 0;) {
    if (a._digits[i] != b._digits[i]) return a._digits[i] < b._digits[i] ? -1 : 1;
  }
  return 0;
}

int BigInt::Compare(const BigInt& a, const BigInt& b) {
  if (a._positive != b._positive) return a._positive ? 1 : -1;
  const int m = CompareMagnitude(a, b);
  // Between two negatives the larger magnitude is the smaller value: for -5 and -3, m is 1 and the
  // answer -1.
  return a._positive ? m : -m;
}

BigInt BigInt::AddMagnitudes(const BigInt& a, const BigInt& b) {
  BigInt r;
  const size_t n = a._digits.size() > b._digits.size() ? a._digits.size() : b._digits.size();
  r.Grow(static_cast<uint32_t>(n + 1));
  // The constructor left a 0 digit; unless it is removed, the digits pushed below would land one
  // place too high.
  r._digits.clear();
  int carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const int s = (i < a._digits.size() ? a._digits[i] : 0) + (i < b._digits.size() ? b._digits[i] : 0) + carry;
    r._digits.push_back(static_cast<uint8_t>(s % 10));
    carry = s / 10;
  }
  // A column sums to at most 9 + 9 + 1 = 19, so the last carry can only be 1.
  if (carry) r._digits.push_back(1);
  return r;
}

BigInt BigInt::SubtractMagnitudes(const BigInt& a, const BigInt& b) {
  BigInt r;
  r.Grow(static_cast<uint32_t>(a._digits.size()));
  r._digits.clear();
  int borrow = 0;
  for (size_t i = 0; i < a._digits.size(); ++i) {
    // For 100 - 1 the columns give -1, -1 and 0, which become 9, 9 and 0 with the borrows; Trim
    // then leaves 99.
    int d = a._digits[i] - borrow - (i < b._digits.size() ? b._digits[i] : 0);
    borrow = 0;
    if (d < 0) {
      d += 10;
      borrow = 1;
    }
    r._digits.push_back(static_cast<uint8_t>(d));
  }
  r.Trim();
  return r;
}

BigInt BigInt::Add(const BigInt& a, const BigInt& b) {
  if (a._positive != b._positive) return Subtract(a, b.Negate());
  BigInt r = AddMagnitudes(a, b);
  r._positive = a._positive;
  r.Trim();
  return r;
}

BigInt BigInt::Subtract(const BigInt& a, const BigInt& b) {
  if (a._positive != b._positive) return Add(a, b.Negate());
  const int m = CompareMagnitude(a, b);
  if (m == 0) return BigInt();
  // The larger magnitude goes first, as SubtractMagnitudes requires. For 3 - 5 it computes 5 - 3 =
  // 2, and the sign below makes it -2.
  BigInt r = m > 0 ? SubtractMagnitudes(a, b) : SubtractMagnitudes(b, a);
  // Same signs: a - b has a's sign when |a| > |b|, the other sign otherwise.
  r._positive = (m > 0) ? a._positive : !a._positive;
  r.Trim();
  return r;
}

BigInt BigInt::Multiply(const BigInt& a, const BigInt& b) {
  if (a.IsZero() || b.IsZero()) return BigInt();
  BigInt r;
  try {
    // A product has at most as many digits as both factors together; the zeros let each row add
    // onto the earlier ones.
    r._digits.assign(a._digits.size() + b._digits.size(), 0);
  } catch (const std::bad_alloc&) {
    throw kGrowError;
  }
  for (size_t i = 0; i < a._digits.size(); ++i) {
    int carry = 0;
    for (size_t j = 0; j < b._digits.size(); ++j) {
      // At most 9 * 9 + 9 + 9 = 99, so the carry stays a single digit.
      const int v = a._digits[i] * b._digits[j] + carry + r._digits[i + j];
      r._digits[i + j] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
    }
    // No earlier row has reached this place, so it still holds 0 and the sum is just the carry.
    r._digits[i + b._digits.size()] = static_cast<uint8_t>(r._digits[i + b._digits.size()] + carry);
  }
  r._positive = a._positive == b._positive;
  r.Trim();
  return r;
}

void BigInt::DivMod(const BigInt& a, const BigInt& b, BigInt& outQuotient, BigInt& outRemainder) {
  // Schoolbook long division, one decimal digit of the quotient at a time:
  // the remainder takes the next digit of |a|, then |b| is subtracted as
  // often as it fits (at most nine times). Exact for any sizes.
  const BigInt divisor = b.Abs();
  BigInt q;
  BigInt r;
  try {
    q._digits.assign(a._digits.size(), 0);
  } catch (const std::bad_alloc&) {
    throw kGrowError;
  }
  // For 17 by 5: the digit 1 gives count 0, then r is 17 and 5 fits three times, leaving quotient
  // 3 and remainder 2.
  for (size_t i = a._digits.size(); i-- > 0;) {
    // r = r * 10 + digit
    if (r.IsZero()) {
      // Overwriting the lone 0 avoids a high zero, which would mislead the length test in
      // CompareMagnitude.
      r._digits[0] = a._digits[i];
    } else {
      r._digits.insert(r._digits.begin(), a._digits[i]);
    }
    uint8_t count = 0;
    while (CompareMagnitude(r, divisor) >= 0) {
      r = SubtractMagnitudes(r, divisor);
      ++count;
    }
    q._digits[i] = count;
  }
  q.Trim();
  r.Trim();
  // Stored only now, so an output may be the same object as an input.
  outQuotient = q;
  outRemainder = r;
}

// Square and multiply: the exponent's bits are collected by halving, lowest first, then used from
// the top. Exponent 5 (bits 101) builds the powers 1, 2, 4, 5 of the base. The base is replaced
// only at the end because each set bit needs the original.
void BigInt::PowMod(BigInt& inoutBase, const BigInt& modulus) const {
  if (!_positive) throw kNegativeExponentError;
  std::vector<uint8_t> bits;
  BigInt x(*this);
  const BigInt two(2);
  BigInt quotient;
  BigInt remainder;
  while (!x.IsZero()) {
    DivMod(x, two, quotient, remainder);
    bits.push_back(remainder.IsZero() ? 0 : 1);
    x = quotient;
  }
  BigInt result(1);
  BigInt scratch;
  for (size_t i = bits.size(); i-- > 0;) {
    DivMod(Multiply(result, result), modulus, scratch, result);
    if (bits[i]) DivMod(Multiply(result, inoutBase), modulus, scratch, result);
  }
  inoutBase = result;
}

std::string BigInt::ToString(const BigInt& value) {
  std::string s;
  s.reserve(value._digits.size() + 1);
  if (!value._positive) s.push_back('-');
  for (size_t i = value._digits.size(); i-- > 0;) s.push_back(static_cast<char>('0' + value._digits[i]));
  return s;
}

uint32_t TextToUInt32(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  if (i < text.size() && text[i] == '+') ++i;
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Stopping here also keeps the 64-bit value from overflowing on long digit runs; "4294967296"
    // gives 4294967295.
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return any ? static_cast<uint32_t>(value) : 0u;
}

}  // namespace Corvane::SoundUtility
