/*
 * Fills 16 bytes from the kernel, or from process id, clock and counter when the source fails, and
 * prints them as braced upper-case hexadecimal.
 */
#include "base/Guid.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/TextConvert.h"

namespace Corvane::Base {

namespace {

bool RandomBytes(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    // May deliver fewer bytes than asked, hence the loop; the flag makes it fail instead of
    // waiting when the kernel's pool is not ready.
    const ssize_t r = getrandom(out + got, n - got, GRND_NONBLOCK);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

void UniqueFallback(unsigned char* b) {
  static std::atomic<uint64_t> counter{0};
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const uint64_t c = counter.fetch_add(1) + 1;
  const uint64_t hi = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(ts.tv_sec);
  // Nanoseconds stay below 2^30, so the shift leaves the low 24 bits to the counter: at 1 ns and
  // count 2, lo is 0x1000002.
  const uint64_t lo = (static_cast<uint64_t>(ts.tv_nsec) << 24) ^ c;
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(hi >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
}

}  // namespace

std::u16string CreateGuidText() { return GuidDetail::CreateGuidTextWith(&RandomBytes); }

std::u16string GuidDetail::CreateGuidTextWith(RandomSource source) {
  unsigned char b[16];
  if (source != nullptr && source(b, sizeof b)) {
    // Only the top bits change: 0xFF becomes 0x4F here and 0xBF below.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  } else {
    UniqueFallback(b);
  }
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return AsciiToWide(text);
}

}  // namespace Corvane::Base
