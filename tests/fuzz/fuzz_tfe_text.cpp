// Random texts through the whole text front-end: create over a dictionary
// with the code tables and the GBK to Big5 section (generated once from
// iconv), TfeStart and TfeNext to the end, destroy. The first byte chooses the code page, the language,
// pinyin input, markup and the Big5 default code page; the rest is the
// text. Every record must stay inside its arrays, the records must account
// for every input byte, and the text must end within a bound of calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "FuzzPackageImage.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeBig5Section.h"
#include "tools/dictkit/TfeCodeTables.h"

using namespace Corvane::TextFrontEnd;

namespace {

void Check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

const std::vector<uint8_t>& Package() {
  static const std::vector<uint8_t> package = [] {
    Corvane::Tools::DictKit kit;
    kit.MainSection();
    const std::optional<Corvane::Tools::TfeCodeTables> tables = Corvane::Tools::GenerateTfeCodeTables();
    if (tables) {
      Corvane::Tools::AddTfeCodeTables(kit, *tables);
    }
    const std::optional<std::vector<uint8_t>> big5 = Corvane::Tools::GenerateTfeBig5Section();
    if (big5) {
      Corvane::Tools::AddTfeBig5Section(kit, *big5);
    }
    return kit.Build();
  }();
  return package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4000) {
    return 0;
  }
  const std::vector<uint8_t>& package = Package();
  fuzzimage::Image image{package.data(), package.size()};
  Corvane::SoundUtility::OrvuResource resource{};
  resource.hFile = &image;
  resource.pfnRead = fuzzimage::ReadImage;
  std::unique_ptr<uint8_t[]> block(new uint8_t[kTfeBlockBytes]);
  TfeInstance* instance = nullptr;
  Check(TfeCreate(&instance, block.get(), &resource) == 0);
  const uint8_t choice = data[0];
  std::vector<uint8_t> text(data + 1, data + size);
  Check(TfeSetParam(instance, 256, (choice & 0x8) != 0 ? 1 : 2) == 0);
  if ((choice & 0x10) != 0) {
    TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyPinyinInput, TfeNumber(0xFFFFFFFFu));
  }
  if ((choice & 0x20) != 0) {
    TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyMarkup, TfeNumber(0));
  }
  if ((choice & 0x40) != 0) {
    Check(TfeSetInputCodePage(instance, 8194, 4) == 0);
  }
  TfeStartParam start{static_cast<uint16_t>((choice & 0x7) % 5), static_cast<uint8_t>(choice >> 7), 0,
                      text.data(), static_cast<uint16_t>(text.size())};
  if (TfeStart(instance, &start) == 0) {
    uint32_t consumed = 0;
    // Every call consumes input or is a heavy window, which the next call
    // reads; a run cannot need more calls than twice the bytes plus one.
    for (uint32_t calls = 0;; ++calls) {
      Check(calls <= 2 * text.size() + 2);
      TfeSentence record;
      const uint16_t code = TfeNext(instance, &record);
      if (code == kTfeEndOfText) {
        break;
      }
      Check(code != kTfeNotRun);
      Check(record.nSrcTextLen <= kTfeSrcTextBytes);
      Check(record.nNormTextLen <= kTfeNormTextBytes);
      Check(record.nWordCount <= kTfeMaxWords);
      Check(record.nUnitCount <= kTfeMaxUnits);
      Check(record.nPhoneCount <= kTfeMaxPhones);
      consumed += record.nTextLen;
    }
    Check(consumed == text.size());
  }
  Check(TfeDestroy(instance) == 0);
  return 0;
}
