/*
 * Runs each GBK code that has a table entry through UTF-32 to CP950 and collects the resulting
 * byte pairs. Generation yields plain bytes, or nothing if a converter is unavailable, so a caller
 * checks the result before handing it to the kit.
 */
#include "tools/dictkit/TfeBig5Section.h"

#include "textfrontend/TfeGbkToBig5.h"
#include "textfrontend/TfeSectionGuids.h"
#include "tools/dictkit/IconvConverter.h"

namespace Corvane::Tools {

namespace {

// Entries count byte pairs: entry 5 fills bytes 10 and 11, so `section` must already have its full
// size.
void PutEntry(std::vector<uint8_t>& section, uint32_t entry, uint8_t first, uint8_t second) {
  section[2 * entry] = first;
  section[2 * entry + 1] = second;
}

}  // namespace

std::optional<std::vector<uint8_t>> GenerateTfeBig5Section() {
  IconvConverter gbk("UTF-32LE", "GBK");
  IconvConverter cp950("CP950", "UTF-32LE");
  if (!gbk.Valid() || !cp950.Valid()) {
    return std::nullopt;
  }
  std::vector<uint8_t> section(TextFrontEnd::kTfeBig5SectionBytes, 0);
  for (uint32_t lead = 0xA1; lead <= 0xF7; ++lead) {
    for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
      const uint32_t entry = TextFrontEnd::TfeBig5SectionEntry(lead, trail);
      if (entry == TextFrontEnd::kTfeBig5NoEntry) {
        continue;
      }
      const uint8_t code[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      // Stored before converting, so that either size test below can fail and still leave the GBK
      // code, not zeros.
      PutEntry(section, entry, code[0], code[1]);
      const std::vector<uint8_t> utf32 = gbk.Convert(code, sizeof(code), true);
      // One UTF-32LE character takes exactly four bytes.
      if (utf32.size() != 4) {
        continue;
      }
      const std::vector<uint8_t> big5 = cp950.Convert(utf32.data(), utf32.size(), true);
      // Only a two-byte Big5 code replaces the GBK one: a single byte would
      // change the text's length.
      if (big5.size() == 2 && big5[0] >= 0x80) {
        PutEntry(section, entry, big5[0], big5[1]);
      }
    }
  }
  return section;
}

DictKit& AddTfeBig5Section(DictKit& kit, const std::vector<uint8_t>& section) {
  return kit.Section(TextFrontEnd::kTfeSpecialSection, section);
}

}  // namespace Corvane::Tools
