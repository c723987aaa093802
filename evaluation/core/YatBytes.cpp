/*
 * Works on memory that the caller owns: fills, copies, comparisons, number parsing, pattern search
 * and a checksum, with the logarithm passed on to the engine runtime. No state survives a call, so
 * a checksum over several pieces depends on the caller handing index and sum back in. Bytes
 * compare as unsigned values, so 0x80 ranks above 0x7F.
 */
#include "evaluation/core/YatBytes.h"

#include <cstring>

#include "engines/runtime/FixLog.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint8_t kCaseBit = 0x20;

bool IsAsciiLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

bool IsSkippable(uint8_t b) { return b <= 32; }

}  // namespace

void YatMemZero(uint32_t size, void* p) {
  // The test keeps a null `p` with size 0 away from memset, which needs a valid pointer even for
  // no bytes.
  if (size != 0) std::memset(p, 0, size);
}

void YatMemCopy(void* dst, const void* src, uint32_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
}

void YatMemMove(void* dst, const void* src, uint32_t n) {
  // memmove decides the direction itself; the contract (overlap allowed) is
  // the same.
  if (n != 0) std::memmove(dst, src, n);
}

int32_t YatMemCompare(const void* a, const void* b, uint32_t n) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (uint32_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : -1;
  }
  return 0;
}

int32_t YatMemCompareN(const void* a, uint32_t na, const void* b, uint32_t nb) {
  const int32_t common = YatMemCompare(a, b, na < nb ? na : nb);
  if (common != 0) return common;
  if (na == nb) return 0;
  return na > nb ? 1 : -1;
}

int32_t YatMemCompareNoCase(const void* a, const void* b, uint32_t n) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t p = x[i];
    uint8_t q = y[i];
    // Both bytes must be letters before the case bit is set; otherwise '[' (0x5B) and '{' (0x7B)
    // would compare equal.
    if (IsAsciiLetter(p) && IsAsciiLetter(q)) {
      p = static_cast<uint8_t>(p | kCaseBit);
      q = static_cast<uint8_t>(q | kCaseBit);
    }
    if (p != q) return p > q ? 1 : -1;
  }
  return 0;
}

uint32_t YatStrLen(const char* s) {
  uint32_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

int32_t YatParseInt(const uint8_t* p, uint32_t n) {
  uint32_t i = 0;
  while (i < n && IsSkippable(p[i])) ++i;
  bool negative = false;
  if (i < n && p[i] == '-') {
    negative = true;
    ++i;
    while (i < n && IsSkippable(p[i])) ++i;
  }
  // The magnitude grows in 64 bits and stops at 2^31, the largest that any
  // result needs (INT32_MIN); beyond it the digits only saturate.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    // The clamp below holds the old magnitude to 2^31, so this product stays near 2^31 * 10 and
    // cannot overflow 64 bits, however many digits follow.
    magnitude = magnitude * 10 + (p[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  // -2^31 fits an int32_t, but +2^31 does not, hence the separate limit for positive values.
  if (negative) return static_cast<int32_t>(-magnitude);
  return magnitude >= kLimit ? INT32_MAX : static_cast<int32_t>(magnitude);
}

const uint8_t* YatMemSearch(const uint8_t* text, uint32_t n, const uint8_t* pattern, uint32_t m) {
  // This bound comes first because it keeps the table indices in range and each border small
  // enough for a uint8_t.
  if (m > kYatMaxSearchPattern || m > n) return nullptr;
  if (m == 0) return text;
  // failure[k]: the length of the longest proper border of pattern[0..k].
  uint8_t failure[kYatMaxSearchPattern + 1] = {};
  uint32_t border = 0;
  // Each entry extends the previous border or falls back to a shorter one: "abab" gives 0, 0, 1,
  // 2.
  for (uint32_t k = 1; k < m; ++k) {
    while (border > 0 && pattern[k] != pattern[border]) border = failure[border - 1];
    if (pattern[k] == pattern[border]) ++border;
    failure[k] = static_cast<uint8_t>(border);
  }
  uint32_t matched = 0;
  // The text index never steps back; on a mismatch the table shortens `matched` to the longest
  // prefix that still fits.
  for (uint32_t i = 0; i < n; ++i) {
    while (matched > 0 && text[i] != pattern[matched]) matched = failure[matched - 1];
    if (text[i] == pattern[matched]) ++matched;
    // `i` is at the last matched byte: a 3-byte pattern completed at i = 4 starts at text + 2.
    if (matched == m) return text + i + 1 - m;
  }
  return nullptr;
}

bool YatGuidEqual(const YatGuid& a, const YatGuid& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

uint32_t YatChecksum(const void* p, uint32_t n, uint32_t index, uint32_t sum) {
  const auto* bytes = static_cast<const uint8_t*>(p);
  for (uint32_t k = 0; k < n; ++k, ++index) {
    // For "abc" from index 0 the three steps add 194, 490 and 1287, which makes 1971.
    const uint32_t b = bytes[k];
    // uint32_t throughout: the product and the shift wrap modulo 2^32 as the
    // sum does; the shift count is masked to 0-15.
    sum += (((index + 1) * b) << (index & 15u)) + b;
  }
  return sum;
}

int32_t YatFixLn(uint32_t x, int8_t q) { return Engines::RtFixLog(x, q); }

}  // namespace Corvane::Evaluation
