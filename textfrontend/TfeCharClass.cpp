/*
 * Turns a code point, or a single byte, into internal text bytes and a run class. A code point
 * goes through fixed maps and the dictionary's range tables in a set order, and the pair that a
 * table yields is sorted into a class by its row. The tables and the two rule flags live in a
 * context carved from the arena top; the context's own listener changes the flags, so one
 * character can read differently after an event. Release undoes creation in reverse, because the
 * arena takes memory back only from its top.
 */
#include "textfrontend/TfeCharClass.h"

#include <cstring>

#include "evaluation/core/YatArena.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeReaderTables.h"

namespace Corvane::TextFrontEnd {

namespace {

// The target is a code point in the remaps and the small forms, but a finished internal byte in
// the one-byte letters.
struct CodeMap {
  uint16_t from;
  uint16_t to;
};

// Taiwan text: four code points read as others.
constexpr CodeMap kTaiwanRemaps[] = {{0x823A, 0x5CAC}, {0x5D01, 0x574E}, {0x6F27, 0x524D}, {0x8914, 0x798F}};

// Latin and phonetic letters that take one internal byte (class 5).
constexpr CodeMap kOneByteLetters[] = {
    {0x0192, 0x83}, {0x0160, 0x8A}, {0x0152, 0x8C}, {0x0161, 0x9A}, {0x0153, 0x9C}, {0x0178, 0x9F},
    {0x00A0, 0xA0}, {0x00AD, 0xAD}, {0x00E6, 0xE6}, {0x00F0, 0xF0}, {0x014B, 0xC0}, {0x019F, 0xCC},
    {0x01DD, 0xC1}, {0x01F3, 0xC8}, {0x0251, 'a'},  {0x0254, 0xC3}, {0x0259, 0xC1}, {0x025B, 0xC4},
    {0x0261, 'g'},  {0x026A, 'i'},  {0x0283, 0xC5}, {0x028A, 'u'},  {0x028C, 0xC6}, {0x0292, 0xC7},
    {0x02A3, 0xC8}, {0x02A4, 0xC9}, {0x02A6, 0xCA}, {0x02A7, 0xCB}, {0x02C8, 0xCD}, {0x02CC, 0xCE},
    {0x02D0, 0xCF},
};
static_assert(sizeof(kOneByteLetters) / sizeof(kOneByteLetters[0]) == 31, "31 one-byte letters");

// Small form variants read as their full-width forms.
constexpr CodeMap kSmallForms[] = {
    {0xFE30, 0x2236}, {0xFE50, 0xFF0C}, {0xFE51, 0x3001}, {0xFE52, 0xFF0E}, {0xFE54, 0xFF1B}, {0xFE55, 0xFF1A},
    {0xFE56, 0xFF1F}, {0xFE57, 0xFF01}, {0xFE59, 0xFF08}, {0xFE5A, 0xFF09}, {0xFE5B, 0xFF5B}, {0xFE5C, 0xFF5D},
    {0xFE5D, 0x3014}, {0xFE5E, 0x3015}, {0xFE5F, 0xFF03}, {0xFE60, 0xFF06}, {0xFE61, 0xFF0A}, {0xFE62, 0xFF0B},
    {0xFE63, 0xFF0D}, {0xFE64, 0xFF1C}, {0xFE65, 0xFF1E}, {0xFE66, 0xFF1D}, {0xFE68, 0xFF3C}, {0xFE69, 0xFF04},
    {0xFE6A, 0xFF05}, {0xFE6B, 0xFF20},
};

// Compares in 32 bits, so a code point above 0xFFFF matches no entry instead of aliasing a 16-bit
// one. On a miss the target keeps its old value.
template <uint32_t N>
bool Find(const CodeMap (&map)[N], uint32_t code, uint16_t* to) {
  for (const CodeMap& entry : map) {
    if (entry.from == code) {
      *to = entry.to;
      return true;
    }
  }
  return false;
}

uint8_t Put2(uint8_t* out, uint8_t b1, uint8_t b2, uint8_t runClass) {
  out[0] = b1;
  out[1] = b2;
  return runClass;
}

// The class of two internal bytes from a table, with the full-width digits
// and letters folded to ASCII.
uint8_t ClassOfPair(const TfeClassContext* context, uint8_t b1, uint8_t b2, uint8_t* out) {
  // A zero first byte still counts as a table hit for the caller, so such a character ends with no
  // class and later tables are not tried.
  if (b1 == 0) {
    return kTfeClassNone;
  }
  if (b1 >= 0xB0 && b1 <= 0xF7 && b2 >= 0xA1) {
    return Put2(out, b1, b2, kTfeClassHanzi);
  }
  if (b1 > 0x80 && b2 < 0x80) {
    if (context->hongKong != 0) {
      return Put2(out, b1, b2, kTfeClassHanzi);
    }
    // The reading codes: (row, column) groups of 16 with a column 1-9.
    const uint32_t g = ((static_cast<uint32_t>(b1 - 0x81) << 7) | b2) >> 4;
    // The second byte is below 0x80, so its seven bits fit under the shifted row: 0x81 0x11 gives
    // group 1, column 1, and passes.
    const uint32_t low = b2 & 0x0Fu;
    if (g >= 1 && g <= 696 && low >= 1 && low <= 9) {
      return Put2(out, b1, b2, kTfeClassHanzi);
    }
    // Only pairs that failed the group test get here: 0xA8 0x41 has column 1 and already left as
    // hanzi, while 0xA8 0x4A has column 10 and becomes a symbol.
    if (b1 >= 0xA8 && b1 <= 0xA9 && b2 >= 0x41 && b2 <= 0x9F) {
      return Put2(out, b1, b2, kTfeClassSymbol);
    }
    return kTfeClassNone;
  }
  if (b1 != 0xA3) {
    return Put2(out, b1, b2, kTfeClassSymbol);
  }
  if (b2 >= 0xB0 && b2 <= 0xB9) {
    // Clearing the top bit gives the ASCII digit, 0xB0 becoming 0x30. Only one byte is written,
    // which is the width this class stands for.
    out[0] = static_cast<uint8_t>(b2 & 0x7F);
    return kTfeClassDigit;
  }
  if ((b2 >= 0xC1 && b2 <= 0xDA) || (b2 >= 0xE1 && b2 <= 0xFA)) {
    out[0] = static_cast<uint8_t>(b2 & 0x7F);
    return kTfeClassLatin;
  }
  return Put2(out, b1, b2, kTfeClassSymbol);
}

bool SameKey(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Stores any nonzero number, 0xFFFFFFFF included, as 1. Other keys pass without effect.
void ContextListener(ResEnv*, void* raw, const char* key, TfeEventValue value) {
  auto* context = static_cast<TfeClassContext*>(raw);
  if (SameKey(key, kTfeKeyHongKongRules)) {
    context->hongKong = value.number != 0 ? 1u : 0u;
  } else if (SameKey(key, kTfeKeyTaiwanTextRules)) {
    context->taiwanText = value.number != 0 ? 1u : 0u;
  }
}

// Reads the head of a found range-table section; false when the section
// cannot be used (too short, unknown type, counts past its end).
bool OpenRangeTable(ResEnv* env, ResStream* stream, TfeRangeTable* table) {
  if (!TfeSectionHolds(stream, 0, kTfeRangeTableDataOffset)) {
    return false;
  }
  table->type = TfeSectionU32(env, stream, 4);
  table->base = TfeSectionU32(env, stream, 8);
  table->count = TfeSectionU32(env, stream, 12);
  // One check covers the three reads above; their values must not be used once the status is 0.
  if (env->status == 0) {
    return false;
  }
  if (table->type == kTfeRangeTypeDense) {
    // The product is taken in 64 bits: a count of 0x80000000 doubled in 32 bits would wrap to 0
    // and pass the check.
    return TfeSectionHolds(stream, kTfeRangeTableDataOffset, uint64_t{table->count} * 2);
  }
  if (table->type == kTfeRangeTypeSparse) {
    if (!TfeSectionHolds(stream, kTfeRangeTableDataOffset, 4)) {
      return false;
    }
    // For a sparse table this count replaces the one from the head, since the lookup uses it as
    // the bound of its search.
    table->count = TfeSectionU32(env, stream, kTfeRangeTableDataOffset);
    return env->status != 0 && TfeSectionHolds(stream, kTfeRangeTableDataOffset + 4, uint64_t{table->count} * 4);
  }
  return false;
}

}  // namespace

// The special cases come before the general ranges: tab and line feed would otherwise fall to the
// control-character refusal, and '$' and '~' to the row A3 rule.
uint8_t TfeAsciiClass(uint8_t byte, uint8_t* out) {
  if (byte == 0x09 || byte == 0x0B || byte == ' ') {
    return Put2(out, 0xA1, 0xA1, kTfeClassSymbol);
  }
  if (byte == 0x0A) {
    return Put2(out, 0xDC, 0x87, kTfeClassSymbol);
  }
  if (byte == '$') {
    return Put2(out, 0xA1, 0xE7, kTfeClassSymbol);
  }
  if (byte == '~') {
    return Put2(out, 0xA1, 0xAB, kTfeClassSymbol);
  }
  if (byte == 0x80) {
    return Put2(out, 0xA2, 0xE3, kTfeClassSymbol);
  }
  if (byte < 0x20) {
    return kTfeClassNone;
  }
  if (byte >= '0' && byte <= '9') {
    out[0] = byte;
    return kTfeClassDigit;
  }
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
    out[0] = byte;
    return kTfeClassLatin;
  }
  if (byte < 0x80) {
    // ASCII punctuation moves to row A3 by setting the top bit: '!' (0x21) becomes 0xA3 0xA1.
    return Put2(out, 0xA3, static_cast<uint8_t>(byte | 0x80), kTfeClassSymbol);
  }
  out[0] = byte;
  return kTfeClassLatin;
}

// False means either a miss or a failed read, so the caller has to look at env->status to tell
// them apart. The two output bytes are written only on a hit.
bool TfeRangeLookup(ResEnv* env, const TfeRangeTable* table, uint32_t codePoint, uint8_t* b1, uint8_t* b2) {
  if (table->stream == nullptr || codePoint < table->base) {
    return false;
  }
  const uint32_t delta = codePoint - table->base;
  uint8_t pair[2] = {};
  if (table->type == kTfeRangeTypeDense) {
    if (delta >= table->count ||
        !TfeSectionRead(env, table->stream, kTfeRangeTableDataOffset + 2 * delta, pair, 2)) {
      return false;
    }
  } else {
    // Keys are 16 bits: a code point 0x10000 or more above the base has no
    // entry (it would alias one of a lower code point).
    if (table->type != kTfeRangeTypeSparse || delta > 0xFFFFu) {
      return false;
    }
    uint32_t low = 0;
    uint32_t high = table->count;
    bool found = false;
    // The search keeps the half-open range from low to high; an empty table has both at 0 and
    // misses without a read.
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      // The extra 4 skips the entry count: entry 3 has its key at 16 + 4 + 12 = 32 and its value
      // bytes at 34.
      const uint32_t at = kTfeRangeTableDataOffset + 4 + 4 * mid;
      const uint16_t key = TfeSectionU16(env, table->stream, at);
      if (env->status == 0) {
        return false;
      }
      if (key == delta) {
        if (!TfeSectionRead(env, table->stream, at + 2, pair, 2)) {
          return false;
        }
        found = true;
        break;
      }
      if (key < delta) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (!found) {
      return false;
    }
  }
  *b1 = pair[0];
  *b2 = pair[1];
  return true;
}

// The order of the steps decides the result. The Taiwan remap comes first so that its replacement
// takes the same path as any other character, and the one-byte letters come before the tables, so
// a table entry for them is not consulted.
uint8_t TfeClassifyChar(ResEnv* env, const TfeClassContext* context, uint32_t codePoint, uint8_t* out) {
  uint16_t mapped = 0;
  if (context->taiwanText != 0 && Find(kTaiwanRemaps, codePoint, &mapped)) {
    codePoint = mapped;
  }
  if (codePoint <= 0x80) {
    return TfeAsciiClass(static_cast<uint8_t>(codePoint), out);
  }
  if (codePoint == 0x20AC) {
    return Put2(out, 0xA2, 0xE3, kTfeClassSymbol);
  }
  if (Find(kOneByteLetters, codePoint, &mapped)) {
    out[0] = static_cast<uint8_t>(mapped);
    return kTfeClassLatin;
  }
  if (codePoint == 0x3007) {
    codePoint = 0x96F6;
  }
  uint8_t b1 = 0;
  uint8_t b2 = 0;
  // The Hong Kong rules skip the first six tables and leave only the last one to answer.
  if (context->hongKong == 0) {
    for (uint32_t i = 0; i + 1 < kTfeRangeTableCount; ++i) {
      if (TfeRangeLookup(env, &context->tables[i], codePoint, &b1, &b2)) {
        return ClassOfPair(context, b1, b2, out);
      }
      if (env->status == 0) {
        return kTfeClassNone;
      }
    }
  }
  // Small forms are replaced only after the first six tables miss, so their full-width forms are
  // looked up in the last table alone.
  if (Find(kSmallForms, codePoint, &mapped)) {
    codePoint = mapped;
  }
  if (codePoint > 0xFFFF) {
    return kTfeClassNone;
  }
  if (!TfeRangeLookup(env, &context->tables[kTfeRangeTableCount - 1], codePoint, &b1, &b2)) {
    return kTfeClassNone;
  }
  return ClassOfPair(context, b1, b2, out);
}

TfeClassContext* TfeClassContextCreate(ResEnv* env, Evaluation::ResPackageSet* packages, TfeListener** chain) {
  auto* context = static_cast<TfeClassContext*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfeClassContext)), env->arena));
  if (context == nullptr) {
    env->status = 0;
    return nullptr;
  }
  // Zeroing makes every table empty and both flags off, and it lets the release run on a
  // half-built context, since null streams are skipped.
  std::memset(static_cast<void*>(context), 0, sizeof(TfeClassContext));
  context->packages = packages;
  context->listeners = chain;
  for (uint32_t i = 0; i < kTfeRangeTableCount; ++i) {
    ResStream* stream = Evaluation::ResFindSection(packages, env, kTfeRangeTableGuids[i]);
    if (stream == nullptr) {
      // A null stream with a good status is just a missing section, and its table stays empty;
      // only status 0 ends the creation.
      if (env->status == 0) {
        TfeClassContextRelease(env, context);
        return nullptr;
      }
      continue;
    }
    TfeRangeTable* table = &context->tables[i];
    if (OpenRangeTable(env, stream, table)) {
      table->stream = stream;
      continue;
    }
    // An unusable table is left empty; its stream is the newest top record.
    *table = TfeRangeTable{};
    Evaluation::ResFreeStream(env, stream);
    if (env->status == 0) {
      TfeClassContextRelease(env, context);
      return nullptr;
    }
  }
  // Linked last, once nothing can fail any more, so the chain does not point into a context given
  // back by an error path.
  context->listener.function = ContextListener;
  context->listener.context = context;
  context->listener.next = *chain;
  *chain = &context->listener;
  return context;
}

void TfeClassContextRelease(ResEnv* env, TfeClassContext* context) {
  if (context == nullptr) {
    return;
  }
  // Only the head of the chain is compared, so listeners pushed after this one must have left
  // already. After a failed creation the record was not linked and the chain stays as it is.
  if (context->listeners != nullptr && *context->listeners == &context->listener) {
    *context->listeners = context->listener.next;
  }
  // Streams go back in the reverse of the order in which they were found, from table 6 down to 0.
  for (uint32_t i = kTfeRangeTableCount; i-- > 0;) {
    if (context->tables[i].stream != nullptr) {
      Evaluation::ResFreeStream(env, context->tables[i].stream);
      context->tables[i].stream = nullptr;
    }
  }
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeClassContext)), env->arena);
}

}  // namespace Corvane::TextFrontEnd
