// A signed integer of unlimited size with one decimal digit per byte, least
// significant first. Only the chunk-order code of WOV files uses it, on values
// of about twenty digits.
//
// Failures are thrown as `const char*` pointing at one of the texts below;
// callers catch them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::SoundUtility {

class BigInt {
 public:
  static const char* const kGrowError;      // "Error BIGINT01: ..."
  static const char* const kZeroError;      // "Error BIGINT02: ..."
  static const char* const kNumberError;    // "Error BIGINT06: ..."
  static const char* const kCopyError;      // "Error BIGINT08: ..."
  static const char* const kAssignError;    // "Error BIGINT09: ..."
  static const char* const kNegativeExponentError;  // "Error BIGINT14: ..."

  BigInt();
  explicit BigInt(uint32_t n);
  BigInt(const BigInt& other);
  BigInt& operator=(const BigInt& other);
  ~BigInt() = default;

  // Makes room for at least `capacity` digits; keeps the value.
  void Grow(uint32_t capacity);
  BigInt Negate() const;
  BigInt Abs() const;

  static BigInt Add(const BigInt& a, const BigInt& b);
  static BigInt Subtract(const BigInt& a, const BigInt& b);
  static BigInt Multiply(const BigInt& a, const BigInt& b);
  // Quotient and remainder of |a| by b (b must not be zero); signs are not
  // carried into the results.
  static void DivMod(const BigInt& a, const BigInt& b, BigInt& outQuotient, BigInt& outRemainder);
  // inoutBase = inoutBase ^ (this exponent) mod modulus. The base is not
  // reduced before the first multiplication. Throws for a negative exponent.
  void PowMod(BigInt& inoutBase, const BigInt& modulus) const;

  static std::string ToString(const BigInt& value);
  // -1, 0 or 1 by sign, then length, then digits.
  static int Compare(const BigInt& a, const BigInt& b);

  bool IsZero() const { return _digits.size() == 1 && _digits[0] == 0; }
  bool IsPositive() const { return _positive; }
  uint32_t Length() const { return static_cast<uint32_t>(_digits.size()); }

 private:
  static int CompareMagnitude(const BigInt& a, const BigInt& b);
  static BigInt AddMagnitudes(const BigInt& a, const BigInt& b);
  // |a| - |b| for |a| >= |b|.
  static BigInt SubtractMagnitudes(const BigInt& a, const BigInt& b);
  void Trim();

  std::vector<uint8_t> _digits;  // values 0..9, least significant first, never empty
  bool _positive = true;
};

// The decimal text read as an unsigned 32-bit number, the way a stream
// extraction reads it: leading blanks, digits; beyond the range 4294967295;
// no digits 0.
uint32_t TextToUInt32(const std::string& text);

}  // namespace Corvane::SoundUtility
