// The byte, text and fixed-point helpers that the evaluation engine and its
// text front-end share. Counts are bytes; none of the functions allocates.
#pragma once

#include <cstdint>

#include "evaluation/core/YatGuid.h"

namespace Corvane::Evaluation {

// Sets `size` bytes at `p` to 0.
void YatMemZero(uint32_t size, void* p);
// Forward byte copy; the ranges must not overlap.
void YatMemCopy(void* dst, const void* src, uint32_t n);
// Copy that allows overlapping ranges (backwards when `dst` lies above
// `src`).
void YatMemMove(void* dst, const void* src, uint32_t n);
// Unsigned byte comparison of `n` bytes: 1 (a greater), -1 or 0.
int32_t YatMemCompare(const void* a, const void* b, uint32_t n);
// Compares over the shorter length; when equal there, the longer string is
// the greater one. 1, -1 or 0.
int32_t YatMemCompareN(const void* a, uint32_t na, const void* b, uint32_t nb);
// As YatMemCompare, but two ASCII letters compare without their case bit.
int32_t YatMemCompareNoCase(const void* a, const void* b, uint32_t n);
// Length of a zero-terminated byte string.
uint32_t YatStrLen(const char* s);

// The decimal value of `n` bytes at `p`: bytes up to 32 (space and the
// control bytes) are skipped, then an optional '-' (followed by more
// skippable bytes), then digits up to the first non-digit. No digits give 0.
// A value beyond 32 bits saturates at INT32_MAX (or INT32_MIN when negative)
// instead of wrapping.
int32_t YatParseInt(const uint8_t* p, uint32_t n);

// The longest pattern that YatMemSearch looks for: its failure table has
// 256 entries. Longer patterns are never found.
constexpr uint32_t kYatMaxSearchPattern = 255;
// The first occurrence of the `m` pattern bytes in the `n` text bytes
// (Knuth-Morris-Pratt), or null: also for a pattern longer than the text or
// than kYatMaxSearchPattern. An empty pattern is found at the start.
const uint8_t* YatMemSearch(const uint8_t* text, uint32_t n, const uint8_t* pattern, uint32_t m);

// Field-wise equality.
bool YatGuidEqual(const YatGuid& a, const YatGuid& b);

// Adds `n` bytes to a running checksum: for each byte b at running index i
// (the caller keeps i across calls, starting at 0),
// sum += (((i + 1) * b) << (i mod 16)) + b, all modulo 2^32. Returns the new
// sum; the next call starts at index + n. "abc" from index 0 gives 1971.
uint32_t YatChecksum(const void* p, uint32_t n, uint32_t index, uint32_t sum);

// ln(x / 2^q) in Q22 (4194304 = 1 nat), x = 0 taken as 1: the engines'
// shared fixed-point logarithm. The mantissa index is truncated to 10 bits,
// so the result lies at most ln(1 + 1/1024) (0.00098 nat) below the exact
// value, plus the rounding of the table.
int32_t YatFixLn(uint32_t x, int8_t q);

}  // namespace Corvane::Evaluation
