/*
 * Does arithmetic on arrays of 32-bit words with 64-bit intermediates. ModPower repeats
 * ModMultiply, which combines word products, shifts and additions and reduces with Remainder after
 * each word; Parse and ToText rest on the single-word operations. Two rules hold throughout: words
 * at and above the count are zero, and the leading word is non-zero except for the value zero.
 * Results are built in a local and copied out last, so an output may be the same object as an
 * input.
 */
#include "audio/BigUInt.h"

namespace Corvane::SoundUtility {

namespace {

constexpr uint64_t kWordBase = uint64_t{1} << 32;

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

BigUInt::BigUInt() = default;

BigUInt::BigUInt(uint64_t value) {
  _words[0] = static_cast<uint32_t>(value);
  _words[1] = static_cast<uint32_t>(value >> 32);
  _count = _words[1] != 0 ? 2 : 1;
}

// Scans down from the full width, since callers fill words without keeping the count. Stopping at
// 1 gives zero its single word.
void BigUInt::Normalise() {
  _count = kMaxWords;
  while (_count > 1 && _words[_count - 1] == 0) --_count;
}

size_t BigUInt::BitCount() const {
  // Only the value zero has a leading zero word. For 2^32 the count is 2 and the top word 1, which
  // gives 32 + 1 = 33 bits.
  const uint32_t top = _words[_count - 1];
  if (top == 0) return 0;
  size_t bits = 0;
  for (uint32_t t = top; t != 0; t >>= 1) ++bits;
  return (_count - 1) * 32 + bits;
}

bool BigUInt::Bit(size_t index) const {
  const size_t word = index / 32;
  if (word >= kMaxWords) return false;
  return ((_words[word] >> (index % 32)) & 1u) != 0;
}

int BigUInt::Compare(const BigUInt& a, const BigUInt& b) {
  // Deciding by length is valid only because leading words are non-zero; a value that was not
  // normalised would compare as too large.
  if (a._count != b._count) return a._count > b._count ? 1 : -1;
  for (size_t i = a._count; i-- > 0;) {
    if (a._words[i] != b._words[i]) return a._words[i] > b._words[i] ? 1 : -1;
  }
  return 0;
}

bool BigUInt::Add(const BigUInt& a, const BigUInt& b, BigUInt* out) {
  BigUInt sum;
  const size_t n = a._count > b._count ? a._count : b._count;
  uint64_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    // Reading past the shorter operand's count adds zeros. The largest sum, two full words plus a
    // carry of 1, is 2^33 - 1, so the carry stays 0 or 1.
    const uint64_t s = uint64_t{a._words[i]} + b._words[i] + carry;
    sum._words[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  if (carry != 0) {
    if (n >= kMaxWords) {
      *out = BigUInt();
      return false;
    }
    sum._words[n] = static_cast<uint32_t>(carry);
  }
  sum.Normalise();
  *out = sum;
  return true;
}

bool BigUInt::AddWord(const BigUInt& a, uint32_t w, BigUInt* out) { return Add(a, BigUInt(w), out); }

void BigUInt::Subtract(const BigUInt& a, const BigUInt& b, BigUInt* out) {
  if (Compare(a, b) <= 0) {
    *out = BigUInt();
    return;
  }
  BigUInt difference;
  uint64_t borrow = 0;
  for (size_t i = 0; i < a._count; ++i) {
    // Kept in 64 bits because a full word plus the borrow reaches 2^32.
    const uint64_t subtrahend = uint64_t{b._words[i]} + borrow;
    const uint64_t minuend = a._words[i];
    if (minuend >= subtrahend) {
      difference._words[i] = static_cast<uint32_t>(minuend - subtrahend);
      borrow = 0;
    } else {
      // For 2^32 - 1 the low word becomes 0 + 2^32 - 1 = 0xFFFFFFFF with a borrow, and the high
      // word 1 - 1 = 0. As a is greater than b here, no borrow is left at the end.
      difference._words[i] = static_cast<uint32_t>(minuend + kWordBase - subtrahend);
      borrow = 1;
    }
  }
  difference.Normalise();
  *out = difference;
}

bool BigUInt::MultiplyWord(const BigUInt& a, uint32_t w, BigUInt* out) {
  BigUInt product;
  uint64_t carry = 0;
  for (size_t i = 0; i < a._count; ++i) {
    // Cannot overflow: a full word times a full word plus the carry stays below 2^64.
    const uint64_t p = uint64_t{a._words[i]} * w + carry;
    product._words[i] = static_cast<uint32_t>(p);
    carry = p >> 32;
  }
  if (carry != 0) {
    if (a._count >= kMaxWords) {
      *out = BigUInt();
      return false;
    }
    product._words[a._count] = static_cast<uint32_t>(carry);
  }
  product.Normalise();
  *out = product;
  return true;
}

bool BigUInt::DivideWord(const BigUInt& a, uint32_t w, BigUInt* outQuotient, uint32_t* outRemainder) {
  if (w == 0) {
    if (outQuotient != nullptr) *outQuotient = BigUInt();
    if (outRemainder != nullptr) *outRemainder = 0;
    return false;
  }
  BigUInt quotient;
  uint64_t remainder = 0;
  for (size_t i = a._count; i-- > 0;) {
    // Long division from the top word. The remainder is below w, so each partial quotient fits 32
    // bits. For 2^32 + 5 divided by 10, the high word gives 0 remainder 1, the low word 429496730
    // remainder 1.
    const uint64_t part = (remainder << 32) | a._words[i];
    quotient._words[i] = static_cast<uint32_t>(part / w);
    remainder = part % w;
  }
  quotient.Normalise();
  if (outQuotient != nullptr) *outQuotient = quotient;
  if (outRemainder != nullptr) *outRemainder = static_cast<uint32_t>(remainder);
  return true;
}

bool BigUInt::Multiply(const BigUInt& a, const BigUInt& b, BigUInt* out) {
  // Column by column into a double-width scratch, then checked for fit.
  uint32_t columns[2 * kMaxWords] = {};
  for (size_t i = 0; i < a._count; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b._count; ++j) {
      // The largest case, (2^32 - 1)^2 plus two full words, is exactly 2^64 - 1 and still fits.
      const uint64_t t = uint64_t{a._words[i]} * b._words[j] + columns[i + j] + carry;
      columns[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    // Earlier rows end one column lower, so this column is still zero and can be assigned.
    columns[i + b._count] = static_cast<uint32_t>(carry);
  }
  for (size_t k = kMaxWords; k < 2 * kMaxWords; ++k) {
    if (columns[k] != 0) {
      *out = BigUInt();
      return false;
    }
  }
  BigUInt product;
  for (size_t k = 0; k < kMaxWords; ++k) product._words[k] = columns[k];
  product.Normalise();
  *out = product;
  return true;
}

bool BigUInt::ShiftWordsUp(const BigUInt& a, size_t words, BigUInt* out) {
  // Shifting zero would raise its count above 1 and break the normal form.
  if (a.IsZero()) {
    *out = BigUInt();
    return true;
  }
  if (a._count + words > kMaxWords) {
    *out = BigUInt();
    return false;
  }
  BigUInt shifted;
  for (size_t i = 0; i < a._count; ++i) shifted._words[i + words] = a._words[i];
  shifted._count = a._count + words;
  *out = shifted;
  return true;
}

bool BigUInt::Remainder(const BigUInt& a, const BigUInt& m, BigUInt* out) {
  if (m.IsZero()) {
    *out = BigUInt();
    return false;
  }
  BigUInt rest = a;
  // Added in 64 bits, as a leading word of 0xFFFFFFFF gives 2^32.
  const uint64_t divisor = uint64_t{m._words[m._count - 1]} + 1;
  while (Compare(rest, m) >= 0) {
    const uint32_t lead = rest._words[rest._count - 1];
    const uint32_t modulusLead = m._words[m._count - 1];
    // The general estimate would be lead / (lead + 1) = 0 here, and the loop would not advance.
    if (rest._count == m._count && lead == modulusLead) {
      // Both share their leading word: one subtraction leaves less than m.
      Subtract(rest, m, &rest);
      break;
    }
    size_t shift = rest._count - m._count;
    uint64_t top = lead;
    if (lead <= modulusLead && rest._count != m._count) {
      // The leading word alone is not larger than m's: take two words, one
      // position lower.
      top = (uint64_t{lead} << 32) | rest._words[rest._count - 2];
      --shift;
    }
    // The divisor is one more than m's leading word, so the estimate never
    // overshoots: estimate * m * base^shift <= rest. It is at least 1 and
    // below 2^32 (see the two cases above), so each round makes progress.
    const uint64_t estimate = top / divisor;
    BigUInt step;
    if (!MultiplyWord(m, static_cast<uint32_t>(estimate), &step) || !ShiftWordsUp(step, shift, &step)) {
      *out = BigUInt();
      return false;
    }
    Subtract(rest, step, &rest);
  }
  *out = rest;
  return true;
}

bool BigUInt::ModMultiply(const BigUInt& a, const BigUInt& b, const BigUInt& m, BigUInt* out) {
  BigUInt partial;
  if (!MultiplyWord(b, a._words[a._count - 1], &partial) || !Remainder(partial, m, &partial)) {
    *out = BigUInt();
    return false;
  }
  // Each round computes partial * 2^32 + word * b, reduced by m. In decimal terms, 23 * b is 2 *
  // b, then ten times that plus 3 * b. Reducing before the next shift keeps the partial value from
  // growing with the length of a.
  for (size_t i = a._count - 1; i-- > 0;) {
    BigUInt term;
    if (!ShiftWordsUp(partial, 1, &partial) || !MultiplyWord(b, a._words[i], &term) ||
        !Add(partial, term, &partial) || !Remainder(partial, m, &partial)) {
      *out = BigUInt();
      return false;
    }
  }
  *out = partial;
  return true;
}

bool BigUInt::ModPower(const BigUInt& x, const BigUInt& e, const BigUInt& m, BigUInt* out) {
  BigUInt base;
  // The base is reduced first, so that a base above the modulus, or an
  // exponent of 1, still gives a value below the modulus.
  if (!Remainder(x, m, &base)) {
    *out = BigUInt();
    return false;
  }
  const size_t bits = e.BitCount();
  if (bits == 0) {
    // x to the power 0 is 1 (0 modulo 1).
    return Remainder(BigUInt(1), m, out);
  }
  BigUInt result = base;
  // The top bit is covered by starting from the base. For e = 13 (1101 in binary) the result runs
  // x, x^3, x^6, x^13.
  for (size_t bit = bits - 1; bit-- > 0;) {
    if (!ModMultiply(result, result, m, &result)) {
      *out = BigUInt();
      return false;
    }
    if (e.Bit(bit) && !ModMultiply(result, base, m, &result)) {
      *out = BigUInt();
      return false;
    }
  }
  *out = result;
  return true;
}

bool BigUInt::Parse(std::string_view text, uint32_t base, BigUInt* out) {
  BigUInt value;
  if (base < 2 || base > 16) {
    *out = value;
    return false;
  }
  for (char c : text) {
    // "1F" in base 16 goes 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31. Empty text gives zero.
    if (!MultiplyWord(value, base, &value) || !AddWord(value, static_cast<uint32_t>(DigitOf(c)), &value)) {
      *out = BigUInt();
      return false;
    }
  }
  *out = value;
  return true;
}

std::string BigUInt::ToText(uint32_t base) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (base < 2 || base > 16) return std::string();
  if (IsZero()) return "0";
  std::string reversed;
  BigUInt rest = *this;
  while (!rest.IsZero()) {
    uint32_t digit = 0;
    // Division yields the lowest digit first: 31 in base 16 gives F, then 1, hence the reversal at
    // the end. Zero is answered earlier because this loop would produce no digit for it.
    DivideWord(rest, base, &rest, &digit);
    reversed.push_back(kDigits[digit]);
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace Corvane::SoundUtility
