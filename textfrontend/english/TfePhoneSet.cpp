/*
 * Turns phone names into internal numbers, numbers into output codes, and a bracketed
 * transcription into a record of phones and syllables. The transcription reader scans the bytes
 * once from left to right and passes each run of letters inside an open syllable to the name
 * search. The routines share only the constant phone tables and keep no state between calls.
 */
#include "textfrontend/english/TfePhoneSet.h"

#include <cstring>

#include "textfrontend/english/TfePhoneTable.h"

namespace Corvane::TextFrontEnd {

namespace {

// Byte order of `name` (length bytes) against a NUL-ended table name.
int32_t CompareName(const char* name, uint32_t length, const char* entry) {
  // The table name may be shorter, so its NUL must end the comparison before any byte past it is
  // read.
  for (uint32_t i = 0; i < length; ++i) {
    const auto a = static_cast<uint8_t>(name[i]);
    const auto b = static_cast<uint8_t>(entry[i]);
    if (a != b) {
      return a < b ? -1 : 1;
    }
    if (b == 0) {
      return 1;
    }
  }
  // A name that is a prefix of the entry sorts first: "s" against "sh" gives -1.
  return entry[length] == 0 ? 0 : -1;
}

bool IsAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr uint8_t kFullWidthLead = 0xA3;
constexpr uint8_t kOpenTrail = 0xA8;
constexpr uint8_t kCloseTrail = 0xA9;

}  // namespace

uint8_t TfeFindPhoneName(const char* name, uint32_t length) {
  // A longer name than any in the table can match none of them.
  if (name == nullptr || length == 0 || length >= sizeof(kTfePhoneTable[0].name)) {
    return 0;
  }
  // The range is half open, with `high` excluded. For "s" the probes are jh, t, ow, r, sh and then
  // s, which returns 1.
  uint32_t low = 0;
  uint32_t high = kTfePhoneCount;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const int32_t order = CompareName(name, length, kTfePhoneTable[mid].name);
    if (order == 0) {
      return kTfePhoneTable[mid].number;
    }
    if (order < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return 0;
}

uint16_t TfePhoneOutCode(uint16_t number) {
  // The map is ordered by output code, not by number, so it needs a linear scan.
  for (const TfePhoneOutPair& pair : kTfePhoneOutMap) {
    if (pair.number == number) {
      return pair.outCode;
    }
  }
  return 0;
}

uint32_t TfeReadTranscription(const uint8_t* line, uint32_t lineBytes, uint32_t position, TfeTranscription* out) {
  if (line == nullptr || out == nullptr || position >= lineBytes || lineBytes - position < 2 ||
      line[position] != '[' || line[position + 1] != '=') {
    return 0;
  }
  std::memset(out, 0, sizeof(*out));
  bool inSyllable = false;
  uint32_t at = position + 2;
  while (at < lineBytes && line[at] != ']') {
    const uint32_t left = lineBytes - at;
    if (left >= 4 && line[at] == kFullWidthLead && line[at + 1] == kOpenTrail && line[at + 2] == kFullWidthLead &&
        line[at + 3] == kOpenTrail) {
      // Beyond the syllable limit this turns false, so the phones of the surplus syllable are
      // dropped instead of joining the last stored one.
      inSyllable = out->syllableCount < kTfeTranscriptionMaxSyllables;
      if (inSyllable) {
        out->syllableFirstPhone[out->syllableCount] = static_cast<uint8_t>(out->phoneCount);
        ++out->syllableCount;
      }
      at += 4;
      continue;
    }
    if (left >= 5 && line[at] == kFullWidthLead && line[at + 1] == kCloseTrail && line[at + 2] >= '0' &&
        line[at + 2] <= '2' && line[at + 3] == kFullWidthLead && line[at + 4] == kCloseTrail) {
      if (inSyllable) {
        out->syllableStress[out->syllableCount - 1] = static_cast<uint8_t>(line[at + 2] - '0');
        inSyllable = false;
      }
      at += 5;
      continue;
    }
    if (IsAsciiLetter(line[at])) {
      char name[kTfeTranscriptionNameBytes] = {};
      uint32_t kept = 0;
      while (at < lineBytes && IsAsciiLetter(line[at])) {
        // Surplus letters are consumed but not kept. Four kept letters already exceed what the
        // search accepts, so an overlong name gives 0.
        if (kept < kTfeTranscriptionNameBytes) {
          name[kept++] = static_cast<char>(line[at]);
        }
        ++at;
      }
      if (inSyllable && out->phoneCount < kTfeTranscriptionMaxPhones) {
        out->phones[out->phoneCount++] = TfeFindPhoneName(name, kept);
        ++out->syllablePhoneCount[out->syllableCount - 1];
      }
      continue;
    }
    // A GBK lead byte takes its trail byte with it.
    at += line[at] >= 0x81 && left >= 2 ? 2 : 1;
  }
  if (at < lineBytes) {
    ++at;  // the ']'
  }
  return at - position;
}

}  // namespace Corvane::TextFrontEnd
