#include "tools/dictkit/TfeCodeTables.h"

#include <cstring>

#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeReaderBig5.h"
#include "textfrontend/TfeReaderGbk.h"
#include "tools/dictkit/IconvConverter.h"

namespace Corvane::Tools {

namespace {

constexpr uint32_t kEuroSign = 0x20AC;
constexpr uint8_t kInternalEuro[2] = {0xA2, 0xE3};

// Code points that GBK holds only in their full-width forms, and the
// internal codes they read as (the full-width cent, pound and yen signs).
constexpr struct {
  uint32_t codePoint;
  uint8_t code[2];
} kHalfWidthMoneySigns[] = {
    {0x00A2, {0xA1, 0xE9}},
    {0x00A3, {0xA1, 0xEA}},
    {0x00A5, {0xA3, 0xA4}},
};

// The digit bytes of four-byte sequences and the number of values each
// byte position takes: b1 and b3 0x81-0xFE, b2 and b4 '0'-'9'.
constexpr uint32_t kDigitFirst = 0x30;
constexpr uint32_t kDigits = 10;
constexpr uint32_t kFourByteLeads = 126;

void PutU16(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
  }
}

uint32_t GetU16(const std::vector<uint8_t>& bytes, uint32_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8);
}

// One iconv conversion from a code page to UTF-32LE.
class Decoder {
 public:
  explicit Decoder(const char* codePage) : _converter("UTF-32LE", codePage) {}

  bool Valid() const { return _converter.Valid(); }

  // The code point of exactly these bytes (one character, all of them
  // consumed), or 0 when iconv has none.
  uint32_t Decode(const uint8_t* bytes, size_t count) {
    const std::vector<uint8_t> out = _converter.Convert(bytes, count, false);
    if (out.size() != 4) {
      return 0;
    }
    return static_cast<uint32_t>(out[0]) | (static_cast<uint32_t>(out[1]) << 8) |
           (static_cast<uint32_t>(out[2]) << 16) | (static_cast<uint32_t>(out[3]) << 24);
  }

 private:
  IconvConverter _converter;
};

// Every two-byte code of `decoder` that `keep` accepts, as u16 code points;
// false when a code point lies above U+FFFF.
template <typename Keep>
bool TwoByteTable(Decoder& decoder, Keep keep, std::vector<uint8_t>* out) {
  out->assign(2 * kTfeTwoByteEntries, 0);
  for (uint32_t lead = kTfeTwoByteLeadFirst; lead <= kTfeTwoByteLeadLast; ++lead) {
    for (uint32_t trail = kTfeTwoByteTrailFirst; trail <= kTfeTwoByteTrailLast; ++trail) {
      if (!keep(lead, trail)) {
        continue;
      }
      const uint8_t code[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      const uint32_t codePoint = decoder.Decode(code, sizeof(code));
      if (codePoint > 0xFFFF) {
        return false;
      }
      PutU16(*out, 2 * TfeTwoByteIndex(lead, trail), codePoint);
    }
  }
  return true;
}

std::vector<uint8_t> FourByteTable(Decoder& gb18030) {
  std::vector<uint32_t> starts;
  std::vector<uint32_t> offsets;
  uint32_t index = 0;
  for (uint32_t b1 = 0; b1 < kFourByteLeads && index <= kTfeFourByteLastIndex; ++b1) {
    for (uint32_t b2 = 0; b2 < kDigits && index <= kTfeFourByteLastIndex; ++b2) {
      for (uint32_t b3 = 0; b3 < kFourByteLeads && index <= kTfeFourByteLastIndex; ++b3) {
        for (uint32_t b4 = 0; b4 < kDigits && index <= kTfeFourByteLastIndex; ++b4, ++index) {
          const uint8_t sequence[4] = {
              static_cast<uint8_t>(kTfeTwoByteLeadFirst + b1), static_cast<uint8_t>(kDigitFirst + b2),
              static_cast<uint8_t>(kTfeTwoByteLeadFirst + b3), static_cast<uint8_t>(kDigitFirst + b4)};
          const uint32_t codePoint = gb18030.Decode(sequence, sizeof(sequence));
          // Code points of this span all lie above the index (the first,
          // U+0080, is at index 0), so an offset is never negative.
          const uint32_t offset = codePoint == 0 ? 0 : codePoint - index;
          if (starts.empty() || offsets.back() != offset) {
            starts.push_back(index);
            offsets.push_back(offset);
          }
        }
      }
    }
  }
  if (offsets.back() != 0) {
    starts.push_back(kTfeFourByteLastIndex + 1);
    offsets.push_back(0);
  }
  std::vector<uint8_t> bytes;
  AppendU32(bytes, static_cast<uint32_t>(starts.size()));
  for (uint32_t start : starts) {
    AppendU32(bytes, start);
  }
  for (uint32_t offset : offsets) {
    AppendU32(bytes, offset);
  }
  return bytes;
}

// The inverse of the GBK two-byte table and the three money signs; false
// when two codes give one code point.
bool RangeTable7(const std::vector<uint8_t>& twoByte, std::vector<uint8_t>* out) {
  out->assign(kTfeRangeTableDataOffset + 2 * kTfeRangeTable7Count, 0);
  std::vector<uint8_t> head;
  AppendU32(head, 0);
  AppendU32(head, kTfeRangeTableDense);
  AppendU32(head, kTfeRangeTable7Base);
  AppendU32(head, kTfeRangeTable7Count);
  std::memcpy(out->data(), head.data(), head.size());
  auto put = [out](uint32_t codePoint, uint8_t lead, uint8_t trail) {
    if (codePoint < kTfeRangeTable7Base) {
      return false;
    }
    const uint32_t at = kTfeRangeTableDataOffset + 2 * (codePoint - kTfeRangeTable7Base);
    if ((*out)[at] != 0) {
      return false;
    }
    (*out)[at] = lead;
    (*out)[at + 1] = trail;
    return true;
  };
  for (uint32_t lead = kTfeTwoByteLeadFirst; lead <= kTfeTwoByteLeadLast; ++lead) {
    for (uint32_t trail = kTfeTwoByteTrailFirst; trail <= kTfeTwoByteTrailLast; ++trail) {
      const uint32_t codePoint = GetU16(twoByte, 2 * TfeTwoByteIndex(lead, trail));
      if (codePoint != 0 && !put(codePoint, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))) {
        return false;
      }
    }
  }
  for (const auto& sign : kHalfWidthMoneySigns) {
    if (!put(sign.codePoint, sign.code[0], sign.code[1])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TfeIsCharacterCode(uint32_t lead, uint32_t trail) {
  const bool symbolRow = lead >= 0xA1 && lead <= 0xA9;
  const bool hanziRow = lead >= 0xB0 && lead <= 0xF7;
  return (symbolRow || hanziRow) && trail >= 0xA1 && trail <= 0xFE;
}

std::optional<TfeCodeTables> GenerateTfeCodeTables() {
  Decoder gbk("GBK");
  Decoder gb18030("GB18030");
  Decoder cp950("CP950");
  if (!gbk.Valid() || !gb18030.Valid() || !cp950.Valid()) {
    return std::nullopt;
  }
  TfeCodeTables tables;
  if (!TwoByteTable(gbk, TfeIsCharacterCode, &tables.gbkTwoByte)) {
    return std::nullopt;
  }
  // GBK of the C library has no A2E3; GB18030 reads it as the euro sign.
  PutU16(tables.gbkTwoByte, 2 * TfeTwoByteIndex(kInternalEuro[0], kInternalEuro[1]), kEuroSign);
  tables.gbkFourByte = FourByteTable(gb18030);
  if (!TwoByteTable(cp950, [](uint32_t, uint32_t) { return true; }, &tables.big5Main)) {
    return std::nullopt;
  }
  AppendU32(tables.big5Exceptions, 0);
  if (!RangeTable7(tables.gbkTwoByte, &tables.rangeTable7)) {
    return std::nullopt;
  }
  return tables;
}

DictKit& AddTfeGbkTables(DictKit& kit, const TfeCodeTables& tables) {
  return kit.Section(TextFrontEnd::kTfeGbkTwoByteGuid, tables.gbkTwoByte)
      .Section(TextFrontEnd::kTfeGbkFourByteGuid, tables.gbkFourByte)
      .Section(TextFrontEnd::kTfeRangeTableGuids[TextFrontEnd::kTfeRangeTableCount - 1], tables.rangeTable7);
}

DictKit& AddTfeBig5Tables(DictKit& kit, const TfeCodeTables& tables) {
  return kit.Section(TextFrontEnd::kTfeBig5MainGuid, tables.big5Main)
      .Section(TextFrontEnd::kTfeBig5ExceptionGuid, tables.big5Exceptions);
}

DictKit& AddTfeCodeTables(DictKit& kit, const TfeCodeTables& tables) {
  return AddTfeBig5Tables(AddTfeGbkTables(kit, tables), tables);
}

}  // namespace Corvane::Tools
