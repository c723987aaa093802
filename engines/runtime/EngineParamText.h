// The engines' parameter texts and their small text helpers.
//
// A parameter text is a comma-separated list of key=value pairs, for example
// "vad_speech_end = 50, vad_use_model=1". Spaces (0x20 only) are dropped
// wherever they stand; other white space is kept. A ',' before the '=' is an
// ordinary key character, and a '=' inside a value an ordinary value
// character. One of these texts comes from a model file, so the parser
// checks every bound: keys up to 31 characters, values up to 299, and no
// more items than the caller's array holds.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

constexpr int32_t kParamKeyChars = 31;
constexpr int32_t kParamValueChars = 299;

// One parsed pair, both NUL-terminated.
struct ParamItem {
  char key[kParamKeyChars + 1];
  char value[kParamValueChars + 1];
};

// Result of a null text.
constexpr int32_t kRtParamNullText = 332;
// Result of a text beyond the bounds (an engine that reports every refusal of
// its text with one code maps this one).
constexpr int32_t kRtParamBeyondBounds = 3;

// Splits `text` into `items` (room for `capacity` of them) and stores their
// number in `*count`. An item is counted when its value ends (at a ',' or the
// end of the text), even when the value is empty; trailing characters without
// a '=' make no item. "a = 1, b=2" gives (a, 1) and (b, 2); "k==v" gives
// (k, =v); ",b=2" gives the key ",b"; "" gives none.
// Results: 0; 332 for a null text; 3 for a null count, an over-long key or
// value, or more items than `capacity` (nothing is written beyond the array;
// items before the fault may have been written, `*count` is not).
int32_t RtParseParamList(const char* text, ParamItem* items, int32_t capacity, int32_t* count);

// A strict decimal: an optional leading '-' and digits only; "" and "-" give
// 0. Results: 0 with `*value` set; 3 (value not written) for any other
// character, a null argument, or a number outside the 32-bit signed range.
int32_t RtParseInt(const char* text, int32_t* value);

// The decimal digits of `value`, most significant first, without a sign and
// without a terminator (up to 10 characters); returns their count. 0 gives
// "0". The callers write non-negative values; a negative one is written as
// the digits of its magnitude.
int32_t RtIntToStr(int32_t value, char* buffer);

// Byte-wise comparison as signed characters: 1 when `a` is greater at the
// first difference, -1 when smaller, 0 when both end together.
int32_t RtStrCmp(const char* a, const char* b);

}  // namespace Corvane::Engines
