/*
 * Splits the plain text of the sentence records into text words and merges the word table of a
 * filled table part to match them. YatGrmTextWords drives the rest: it counts the words of every
 * record, then walks the text again, runs each word through the front-end to learn how many word
 * records it stands for, and folds that many into one. The walk relies on the front-end word
 * records lying in text order, as `consumed` only moves forward. New word records gather in a
 * scratch block until the end, while phone and sentence records change in place.
 */
#include "evaluation/grammar/YatGrmTextWords.h"

#include "evaluation/core/YatBytes.h"
#include "evaluation/grammar/YatGrmBytes.h"

namespace Corvane::Evaluation {
namespace {

using TextFrontEnd::kTfeSrcTextBytes;
using TextFrontEnd::TfeInstance;
using TextFrontEnd::TfeStartParam;

// Top value of the u16 fields of the table records, and the longest word that the u16 byte count
// of TfeStartParam can take.
constexpr uint32_t kMax16 = 0xFFFFu;
// Compared with the whole flag value, so this bit together with any other is a refusal in
// YatGrmWordRun and not an end.
constexpr uint16_t kTfeEndOfText = 0x80;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Whether the `n` bytes of `pattern` lie at `at`, wholly before `length`.
bool Follows(const uint8_t* text, uint32_t at, uint32_t length, const char* pattern, uint32_t n) {
  // The sum runs in 64 bits, so an `at` near the top of 32 bits cannot wrap round and pass.
  if (static_cast<uint64_t>(at) + n > length) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (text[at + i] != static_cast<uint8_t>(pattern[i])) return false;
  }
  return true;
}

// Whether the `n` bytes of `pattern` end right before `at`.
bool Precedes(const uint8_t* text, uint32_t at, const char* pattern, uint32_t n) {
  // Without this test `at - n` would wrap below zero and read far outside the text.
  if (at < n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (text[at - n + i] != static_cast<uint8_t>(pattern[i])) return false;
  }
  return true;
}

// One row of rule 6: `first` is the word's first character, the patterns are what follows it, dot
// included. Only the first `count` entries are set; the others are null and must not reach
// PatternLen.
struct DotPatterns {
  uint8_t first;
  uint8_t count;
  const char* patterns[6];
};

// Rule 6 of the dot test: from a word's first character on down the list.
constexpr DotPatterns kDotPatterns[] = {
    {'D', 2, {"ec.", "EC."}},
    {'M', 6, {"s.", "rs.", "r.", "ar.", "AR.", "on."}},
    {'P', 1, {"rof."}},
    {'J', 6, {"an.", "AN.", "ul.", "UL.", "un.", "UN."}},
    {'F', 3, {"eb.", "EB.", "ri."}},
    {'A', 4, {"ug.", "UG.", "pr.", "PR."}},
    {'S', 3, {"ept.", "ep.", "EPT."}},
    {'O', 2, {"ct.", "CT."}},
    {'N', 2, {"ov.", "OV."}},
    {'T', 2, {"ues.", "hur."}},
    {'W', 1, {"ed."}},
};
constexpr uint32_t kDotPatternRows = sizeof(kDotPatterns) / sizeof(kDotPatterns[0]);

uint32_t PatternLen(const char* p) {
  uint32_t n = 0;
  while (p[n] != '\0') ++n;
  return n;
}

// Length of the plain text without trailing zero bytes.
uint32_t TrimZeros(const uint8_t* text, uint32_t n) {
  while (n > 0 && text[n - 1] == 0) --n;
  return n;
}

// Plain text of `record` into `room` (zeroed first, `roomBytes` >= source
// length + 1), trailing zeros dropped; the words end at the first zero.
uint32_t PlainWordsLength(const TfeSentence& record, uint8_t* room, uint32_t roomBytes) {
  YatMemZero(roomBytes, room);
  uint32_t position = 0;
  YatGrmPlainText(&record, room, roomBytes, &position);
  const uint32_t length = TrimZeros(room, position);
  // A zero inside the text cuts the words short: for "ab", 0, "cd", 0 the trim leaves 5 bytes and
  // this scan returns 2.
  uint32_t end = 0;
  while (end < length && room[end] != 0) ++end;
  return end;
}

}  // namespace

bool YatGrmIsWordChar(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c > 0x80 || c == '@' || c == '$' ||
         c == '|';
}

// Walks the source in steps of one or two bytes. A lead byte opens a two-byte form only when
// another byte follows; as the very last byte it is copied unchanged.
OrvuCode YatGrmPlainText(const TfeSentence* record, uint8_t* out, uint32_t outBytes, uint32_t* position) {
  if (record == nullptr || out == nullptr || position == nullptr) return qvORVU_ERR_ARGUMENT;
  const uint32_t n = record->nSrcTextLen < kTfeSrcTextBytes ? record->nSrcTextLen : kTfeSrcTextBytes;
  const uint8_t* s = record->abSrcText;
  uint32_t w = *position;
  auto put = [&](uint8_t c) {
    // A byte that no longer fits is dropped without an error, and `w` stays where it is.
    if (w < outBytes) out[w++] = c;
  };
  uint32_t i = 0;
  while (i < n) {
    const uint8_t c = s[i];
    const bool pair = i + 1 < n;
    const uint8_t d = pair ? s[i + 1] : 0;
    if (pair && c == 0xA1) {
      if (d == 0xAA || d == 0xEB) {
        put(c);
        put(d);
      } else if (d == 0xAB) {
        put('~');
      } else if (d == 0xAE) {
        // dropped
      } else if (d == 0xE7) {
        put('$');
      } else {
        put(' ');
      }
      i += 2;
    } else if (pair && c == 0xA2) {
      // 0x80 is neither a word character nor a stop character: YatGrmSkipToWord passes over it,
      // but inside a word it does not end the word.
      put(0x80);
      i += 2;
    } else if (pair && c == 0xA3) {
      if (d == 0xA4) {
        put(c);
        put(d);
      } else {
        // Turns a full-width form into ASCII: A3C1 gives C1 - 80 = 41 (hex), the letter 'A'.
        put(static_cast<uint8_t>(d - 0x80));
      }
      i += 2;
    } else if (pair && c == 0xDC) {
      put('\n');
      i += 2;
    } else {
      put(c);
      i += 1;
    }
  }
  *position = w;
  return qvORVU_OK;
}

// The first rule that fits keeps the dot. In "3.14" that is rule 1; in "end. 5" none fits and the
// word ends. The byte at `dot` is not tested, so the caller must point at a dot.
int32_t YatGrmKeepDot(const uint8_t* text, uint32_t wordStart, uint32_t dot, uint32_t length) {
  // 1. Between two digits.
  if (dot > 0 && IsDigit(text[dot - 1]) && dot + 1 < length && IsDigit(text[dot + 1])) return 0;
  // 2. Before "com".
  if (Follows(text, dot + 1, length, "com", 3)) return 0;
  // 3. After "www" and the second dot of the two-letter abbreviations.
  if (dot >= 3) {
    // Every entry has three characters, the length handed to Precedes; an entry of another length
    // would need its own count.
    static constexpr const char* kAfter[] = {"www", "p.m", "a.m", "P.M", "A.M", "A.D", "U.S", "B.C"};
    for (const char* a : kAfter) {
      if (Precedes(text, dot, a, 3)) return 0;
    }
  }
  // 4. At the very start of the text.
  if (dot == 0) return 0;
  // 5. The first dot of those abbreviations.
  const uint8_t before = text[dot - 1];
  // In "p.m." the first dot has 'p' before it and "m." behind it; the second dot was already
  // covered by rule 3.
  if ((before == 'a' || before == 'p') && Follows(text, dot + 1, length, "m.", 2)) return 0;
  if (before == 'a' || before == 'p' || before == 'A' || before == 'P') {
    if (Follows(text, dot + 1, length, "M.", 2) || Follows(text, dot + 1, length, "D.", 2) ||
        Follows(text, dot + 1, length, "S.", 2) || Follows(text, dot + 1, length, "C.", 2)) {
      return 0;
    }
  }
  if (before == 'U' && (Follows(text, dot + 1, length, "S.", 2) || Follows(text, dot + 1, length, "C.", 2))) {
    return 0;
  }
  if (before == 'B' && Follows(text, dot + 1, length, "C.", 2)) return 0;
  // 6. Titles, months and days by the word's first character.
  if (wordStart >= length) return -1;
  uint8_t first = text[wordStart];
  // Only 'm' is folded to upper case, so "mr." is kept like "Mr.", while "dr." finds no row and
  // ends at its dot.
  if (first == 'm') first = 'M';
  uint32_t row = 0;
  while (row < kDotPatternRows && kDotPatterns[row].first != first) ++row;
  // The search runs on through the rows below the matching one, and this is how "Dr." is kept: row
  // 'D' has no "r.", but row 'M' below it does. The order of the rows therefore matters. A first
  // character without a row skips the loop.
  for (; row < kDotPatternRows; ++row) {
    for (uint32_t k = 0; k < kDotPatterns[row].count; ++k) {
      const char* p = kDotPatterns[row].patterns[k];
      const uint32_t n = PatternLen(p);
      if (Follows(text, wordStart + 1, length, p, n)) return 0;
    }
  }
  return -1;
}

// Returns 0 with `*position` unmoved when it already stands on a stop character, so a looping
// caller must step on by itself. Characters without a case, such as '-' or ')', do not end the
// word.
uint32_t YatGrmWordLen(const uint8_t* text, uint32_t* position, uint32_t length) {
  const uint32_t start = *position;
  uint32_t i = start;
  while (i < length) {
    const uint8_t c = text[i];
    // Lets numbers keep their separators: "3,000", "12:30" and "1/2" each stay one word, while the
    // comma in "yes, no" ends it.
    const bool digitsAround = i > 0 && IsDigit(text[i - 1]) && i + 1 < length && IsDigit(text[i + 1]);
    const uint8_t next = i + 1 < length ? text[i + 1] : 0;
    bool stop = false;
    switch (c) {
      case '\t': case ' ': case '\n': case 0: case '?': case '!': case ';': case '"':
        stop = true;
        break;
      case ':':
        stop = !(digitsAround || (Precedes(text, i, "http", 4) && next == '/'));
        break;
      case ',':
        stop = !digitsAround;
        break;
      case '/':
        stop = !(digitsAround || (Precedes(text, i, "http:", 5) && next == '/') || Precedes(text, i, "http:/", 6));
        break;
      case '\'':
        // "don't" stays whole. At the end of the text `next` is 0, so a closing apostrophe stays
        // in the word too.
        stop = next == ' ';
        break;
      case '.':
        stop = YatGrmKeepDot(text, start, i, length) != 0;
        break;
      default:
        break;
    }
    if (stop) break;
    ++i;
  }
  *position = i;
  return i - start;
}

uint32_t YatGrmSkipToWord(const uint8_t* text, uint32_t position, uint32_t length) {
  while (position < length && text[position] != 0 && !YatGrmIsWordChar(text[position])) ++position;
  return position;
}

// For "Hi, Tom." the first word ends at the comma (2), the skip moves to 'T' (4), the second word
// ends at the dot (7), and the count is 2.
uint32_t YatGrmCountWords(const uint8_t* text, uint32_t length) {
  uint32_t position = 0;
  uint32_t count = 0;
  while (position < length && text[position] != 0) {
    const uint32_t before = position;
    if (YatGrmWordLen(text, &position, length) != 0) ++count;
    // A stop character that is not a word character is stepped over.
    if (position == before) ++position;
    position = YatGrmSkipToWord(text, position, length);
  }
  return count;
}

// `*count` is added to and not cleared, so the caller sets it to 0 first.
OrvuCode YatGrmWordRun(const uint8_t* word, uint32_t length, TfeInstance* frontEnd, TfeSentence* record,
                       uint32_t* count) {
  if (word == nullptr || frontEnd == nullptr || record == nullptr || count == nullptr || length > kMax16) {
    return qvORVU_ERR_ARGUMENT;
  }
  TfeStartParam param{};
  param.codePageSelector = 0;
  param.phoneSetFlag = 0;
  param.text = word;
  param.textBytes = static_cast<uint16_t>(length);
  if (TextFrontEnd::TfeStart(frontEnd, &param) != 0) return qvORVU_ERR_ARGUMENT;
  OrvuCode result = qvORVU_OK;
  // Every record consumes input: more calls than bytes (and a margin for
  // the closing empty records) mean the front-end does not come to an end.
  const uint32_t maxCalls = length + 8;
  for (uint32_t call = 0;; ++call) {
    // A word of 5 bytes gets at most 13 calls; without the limit a front-end that never reports
    // the end would hang the compile.
    if (call >= maxCalls) return qvORVU_ERR_ARGUMENT;
    const uint16_t flags = TextFrontEnd::TfeNext(frontEnd, record);
    // Tested before the low-byte flags, because 0x80 lies in the low byte and would be taken for
    // an error. The record of this last call is not counted.
    if (flags == kTfeEndOfText) break;
    if ((flags & 0xFFu) != 0) return qvORVU_ERR_ARGUMENT;
    // Only marks the result; reading goes on, so the count still covers the rest of the word.
    if ((flags & 0xFF00u) != 0) result = kOrvuOtherLanguage;
    *count += record->nWordCount;
  }
  return result;
}

// The table part must have been filled from these same kept records, since their text and the word
// records are matched by order alone.
OrvuCode YatGrmTextWords(const YatGrmKeptNode* head, uint8_t* table, uint32_t capacity, TfeInstance* frontEnd,
                         YatCore* core) {
  if (table == nullptr || core == nullptr || frontEnd == nullptr || capacity < kYatGrmHeadBytes) {
    return qvORVU_ERR_ARGUMENT;
  }
  // The areas that the rebuild reads and writes, checked against the part.
  const uint32_t sentOff = Get32(table + kYatGrmOffSentOffset);
  const uint32_t sentSize = Get32(table + kYatGrmOffSentSize);
  const uint32_t wordOff = Get32(table + kYatGrmOffWordOffset);
  const uint32_t wordSize = Get32(table + kYatGrmOffWordSize);
  const uint32_t phoneOff = Get32(table + kYatGrmOffPhoneOffset);
  const uint32_t phoneSize = Get32(table + kYatGrmOffPhoneSize);
  if (static_cast<uint64_t>(sentOff) + sentSize > capacity || static_cast<uint64_t>(wordOff) + wordSize > capacity ||
      static_cast<uint64_t>(phoneOff) + phoneSize > capacity) {
    return qvORVU_ERR_ARGUMENT;
  }
  uint8_t* const sentArea = table + sentOff;
  uint8_t* const wordArea = table + wordOff;
  uint8_t* const phoneArea = table + phoneOff;
  const uint32_t sentMax = sentSize / kYatGrmSentenceBytes;
  const uint32_t feWords = wordSize / kYatGrmWordBytes;
  const uint32_t phoneMax = phoneSize / kYatGrmPhoneBytes;

  // The plain-text room and the current-word room hold the longest plain
  // text of a record (+ 1): no form writes more bytes than it consumes.
  uint32_t longest = 0;
  for (const YatGrmKeptNode* node = head; node != nullptr; node = node->next) {
    const uint32_t n = node->record->nSrcTextLen < kTfeSrcTextBytes ? node->record->nSrcTextLen : kTfeSrcTextBytes;
    if (n > longest) longest = n;
  }
  // The extra byte leaves a zero behind even the longest word, and the rounding puts `runRecord`
  // at a multiple of 4 in the block. A longest text of 10 bytes gives rooms of 12.
  const uint32_t roomBytes = static_cast<uint32_t>(YatGrmRoundUp4(longest + 1u));
  const uint32_t workBytes = 2u * roomBytes + static_cast<uint32_t>(sizeof(TfeSentence));
  uint8_t* const work = static_cast<uint8_t*>(YatHeapAlloc(core, workBytes));
  if (work == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(workBytes, work);
  uint8_t* const plain = work;
  uint8_t* const wordRoom = work + roomBytes;
  TfeSentence* const runRecord = reinterpret_cast<TfeSentence*>(work + 2u * roomBytes);

  // First pass: the text words of every record.
  uint64_t total = 0;
  // Counting first lets a text with too many words be refused while the table part is untouched,
  // and gives the size of `fresh`.
  for (const YatGrmKeptNode* node = head; node != nullptr; node = node->next) {
    const uint32_t length = PlainWordsLength(*node->record, plain, roomBytes);
    total += YatGrmCountWords(plain, length);
  }
  // The rebuilt table has room for as many records as the front-end gave words.
  if (total > feWords) {
    YatHeapFree(core, work);
    return qvORVU_ERR_ARGUMENT;
  }
  // `total` is at most `feWords` here, so the product stays within `wordSize` and fits 32 bits.
  const uint32_t newBytes = static_cast<uint32_t>(YatGrmRoundUp4(total * kYatGrmWordBytes));
  // With no words 4 bytes are still requested, so a null result is not confused with an empty
  // table.
  uint8_t* const fresh = static_cast<uint8_t*>(YatHeapAlloc(core, newBytes == 0 ? 4u : newBytes));
  if (fresh == nullptr) {
    YatHeapFree(core, work);
    return qvORVU_ERR_MEMORY;
  }
  YatMemZero(newBytes == 0 ? 4u : newBytes, fresh);

  OrvuCode result = qvORVU_OK;
  uint32_t made = 0;      // new word records written
  uint32_t consumed = 0;  // front-end word records used
  uint32_t sentIndex = 0;
  uint32_t sentFirst = 0;
  uint32_t sentWords = 0;
  bool open = false;
  bool refused = false;
  for (const YatGrmKeptNode* node = head; node != nullptr && !refused; node = node->next) {
    const TfeSentence& r = *node->record;
    // A sentence may span several kept records: `bContinued` leaves it open, and its first word
    // and count carry over to the next record.
    if (!open) {
      open = true;
      sentFirst = made;
      sentWords = 0;
    }
    const uint32_t length = PlainWordsLength(r, plain, roomBytes);
    const uint32_t n = YatGrmCountWords(plain, length);
    uint32_t done = 0;
    uint32_t position = 0;
    while (done < n && position < length) {
      const uint32_t start = position;
      const uint32_t wordLen = YatGrmWordLen(plain, &position, length);
      // Steps just as YatGrmCountWords does; otherwise `done` and `n` would count different words.
      if (wordLen == 0) {
        if (position == start) ++position;
        position = YatGrmSkipToWord(plain, position, length);
        continue;
      }
      YatMemCopy(wordRoom, plain + start, wordLen);
      uint32_t k = 0;
      // A failed run still tells the words of the records read before it.
      (void)YatGrmWordRun(wordRoom, wordLen, frontEnd, runRecord, &k);
      // Clearing the used bytes keeps a zero behind the next word even when it is shorter than
      // this one.
      YatMemZero(wordLen, wordRoom);
      position = YatGrmSkipToWord(plain, position, length);
      ++done;
      if (k == 0) continue;  // the front-end gives no word for it: no record
      // Keeps `consumed` at or below `feWords`, so the subtraction cannot wrap. With 7 of 8 words
      // used, a `k` of 2 is refused.
      if (k > feWords - consumed || made >= total) {
        refused = true;
        break;
      }
      const uint8_t* const first = wordArea + consumed * kYatGrmWordBytes;
      uint32_t phones = 0;
      uint32_t units = 0;
      // Starts with one for each gap between the merged words: lengths 2, 3 and 4 with `k` = 3
      // give 2 + 9 = 11.
      uint32_t textLen = k - 1;
      for (uint32_t j = 0; j < k; ++j) {
        const uint8_t* fw = first + j * kYatGrmWordBytes;
        phones += Get16(fw + 2);
        units += Get16(fw + 18);
        textLen += Get16(fw + 10);
      }
      // The sums go into u16 fields, where a larger value would lose its high bits.
      if (phones > kMax16 || units > kMax16 || textLen > kMax16) {
        refused = true;
        break;
      }
      if (phones > kYatGrmMaxTextWordPhones) result = kOrvuTooManyPhones;
      // Bytes 12-15 and 20-23 of the record are not written below and stay 0 from the fill of
      // `fresh`.
      uint8_t* nw = fresh + made * kYatGrmWordBytes;
      const uint32_t firstPhone = Get16(first + 0);
      YatGrmPut16(nw + 0, firstPhone);
      YatGrmPut16(nw + 2, phones);
      YatGrmPut16(nw + 4, Get16(first + 4));
      // Positions now count text words, from 0 in each sentence.
      YatGrmPut16(nw + 6, sentWords);
      YatGrmPut16(nw + 8, Get16(first + 8));
      YatGrmPut16(nw + 10, textLen);
      YatGrmPut16(nw + 16, Get16(first + 16));
      YatGrmPut16(nw + 18, units);
      // The phone records of those k words take the new word.
      for (uint32_t j = 0; j < phones && firstPhone + j < phoneMax; ++j) {
        uint8_t* p = phoneArea + (firstPhone + j) * kYatGrmPhoneBytes;
        const uint32_t owner = Get16(p + 4);
        // Phones not yet renumbered carry a front-end word index: with `consumed` 5 and `k` 2,
        // owners 5 and 6 pass and 7 stops the loop. Phones already renumbered hold an index below
        // `consumed`, since each text word took at least one front-end word, so none is renamed
        // twice.
        if (owner < consumed || owner >= consumed + k) break;
        YatGrmPut16(p + 4, made);
        YatGrmPut16(p + 6, j);
      }
      consumed += k;
      ++made;
      ++sentWords;
    }
    if (refused) break;
    if (r.bContinued == 0) {
      if (sentIndex < sentMax) {
        // A sentence without words gets count 0 and the index of the next word, which is what
        // CheckSentences in the validator expects.
        uint8_t* s = sentArea + sentIndex * kYatGrmSentenceBytes;
        YatGrmPut16(s + 0, sentFirst);
        YatGrmPut16(s + 2, sentWords);
      }
      ++sentIndex;
      open = false;
    }
  }
  // The last kept record may still have `bContinued` set; its sentence is written here.
  if (!refused && open && sentIndex < sentMax) {
    uint8_t* s = sentArea + sentIndex * kYatGrmSentenceBytes;
    YatGrmPut16(s + 0, sentFirst);
    YatGrmPut16(s + 2, sentWords);
  }
  // Front-end words left over would keep phones of words that no longer
  // exist: the text words must cover them all.
  if (!refused && consumed != feWords) refused = true;
  // The word area still holds the front-end records at this point, as `fresh` is copied only
  // below.
  if (refused) {
    YatHeapFree(core, fresh);
    YatHeapFree(core, work);
    return qvORVU_ERR_ARGUMENT;
  }
  // Five front-end words merged into four leave 24 zero bytes behind the table. The later areas
  // keep their offsets, and ReadLayout in the validator accepts such a gap.
  YatMemZero(wordSize, wordArea);
  if (made != 0) YatMemCopy(wordArea, fresh, made * kYatGrmWordBytes);
  YatGrmPut32(table + kYatGrmOffWordSize, made * kYatGrmWordBytes);
  YatHeapFree(core, fresh);
  YatHeapFree(core, work);
  return result;
}

}  // namespace Corvane::Evaluation
