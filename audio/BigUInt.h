// The fixed-width unsigned integer of the headset's proof transform: up to
// 35 32-bit words (1120 bits), least significant word first. Zero has the
// word count 1.
//
// Every operation that could grow a value past 35 words refuses instead:
// it answers false and leaves its result zero. The transform works with a
// modulus of at most 1024 bits, which keeps every intermediate value of a
// modular product within 34 words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Corvane::SoundUtility {

class BigUInt {
 public:
  static constexpr size_t kMaxWords = 35;

  // Zero.
  BigUInt();
  explicit BigUInt(uint64_t value);

  size_t WordCount() const { return _count; }
  uint32_t Word(size_t index) const { return index < kMaxWords ? _words[index] : 0; }
  bool IsZero() const { return _count == 1 && _words[0] == 0; }
  // The number of significant bits (0 for zero).
  size_t BitCount() const;
  bool Bit(size_t index) const;

  // 1, 0 or -1 as a is greater than, equal to or less than b.
  static int Compare(const BigUInt& a, const BigUInt& b);

  static bool Add(const BigUInt& a, const BigUInt& b, BigUInt* out);
  static bool AddWord(const BigUInt& a, uint32_t w, BigUInt* out);
  // a - b when a > b, else zero.
  static void Subtract(const BigUInt& a, const BigUInt& b, BigUInt* out);
  static bool MultiplyWord(const BigUInt& a, uint32_t w, BigUInt* out);
  // a div w and a mod w; false for w = 0.
  static bool DivideWord(const BigUInt& a, uint32_t w, BigUInt* outQuotient, uint32_t* outRemainder);
  static bool Multiply(const BigUInt& a, const BigUInt& b, BigUInt* out);
  // a mod m; false for m = 0.
  static bool Remainder(const BigUInt& a, const BigUInt& m, BigUInt* out);
  // (a * b) mod m formed word by word, without the double-width product.
  static bool ModMultiply(const BigUInt& a, const BigUInt& b, const BigUInt& m, BigUInt* out);
  // x to the power e, mod m, by squaring and multiplying from the most
  // significant bit of e; false for m = 0.
  static bool ModPower(const BigUInt& x, const BigUInt& e, const BigUInt& m, BigUInt* out);

  // The value of the digits in `base` (2 to 16): each character multiplies
  // the value by the base and adds its digit ("0"-"9", "A"-"F", "a"-"f"; any
  // other character adds 0). False when the value needs more than 35 words.
  static bool Parse(std::string_view text, uint32_t base, BigUInt* out);
  // The digits in `base` (2 to 16), most significant first, upper-case;
  // zero gives "0". An unusable base gives the empty text.
  std::string ToText(uint32_t base) const;

 private:
  // The value shifted up by `words` words; false when it would not fit.
  static bool ShiftWordsUp(const BigUInt& a, size_t words, BigUInt* out);
  void Normalise();

  size_t _count = 1;
  std::array<uint32_t, kMaxWords> _words{};
};

}  // namespace Corvane::SoundUtility
