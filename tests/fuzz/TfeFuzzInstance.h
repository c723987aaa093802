// The dictionary and the front-end the whole-instance text fuzzers share:
// a package of the main section with the code tables (and, when asked, the
// GBK to Big5 section), each generated once from iconv and left out when
// the C library cannot give it, and a front-end created over any package
// image through the fuzzer's in-memory reader, and a text read to its end
// under the checks every record must pass.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "FuzzPackageImage.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeBig5Section.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace fuzztfe {

// A failed check aborts, which the fuzzer reports.
inline void Check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

inline std::vector<uint8_t> BuildCodeTablePackage(bool withBig5) {
  Corvane::Tools::DictKit kit;
  kit.MainSection();
  const std::optional<Corvane::Tools::TfeCodeTables> tables = Corvane::Tools::GenerateTfeCodeTables();
  if (tables) {
    Corvane::Tools::AddTfeCodeTables(kit, *tables);
  }
  if (withBig5) {
    const std::optional<std::vector<uint8_t>> big5 = Corvane::Tools::GenerateTfeBig5Section();
    if (big5) {
      Corvane::Tools::AddTfeBig5Section(kit, *big5);
    }
  }
  return kit.Build();
}

// The package, built on first use of each choice.
inline const std::vector<uint8_t>& CodeTablePackage(bool withBig5) {
  if (withBig5) {
    static const std::vector<uint8_t> big5 = BuildCodeTablePackage(true);
    return big5;
  }
  static const std::vector<uint8_t> plain = BuildCodeTablePackage(false);
  return plain;
}

// A front-end made with TfeCreate in its own block over `package`, which
// must outlive it; a failed creation aborts. The caller destroys it.
struct Instance {
  explicit Instance(const std::vector<uint8_t>& package)
      : image{package.data(), package.size()}, block(new uint8_t[Corvane::TextFrontEnd::kTfeBlockBytes]) {
    resource.hFile = &image;
    resource.pfnRead = fuzzimage::ReadImage;
    Check(Corvane::TextFrontEnd::TfeCreate(&instance, block.get(), &resource) == 0);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  fuzzimage::Image image;
  Corvane::SoundUtility::OrvuResource resource{};
  std::unique_ptr<uint8_t[]> block;
  Corvane::TextFrontEnd::TfeInstance* instance = nullptr;
};

// Starts `start` over its text of `textBytes` bytes and reads it to the
// end; a start the front-end refuses is left there. Every record must stay
// inside its arrays, the records must account for every input byte, and
// the text must end within a bound of calls: every call consumes input or
// is a heavy window, which the next call reads, so a run cannot need more
// calls than twice the bytes plus one.
inline void ReadToEnd(Corvane::TextFrontEnd::TfeInstance* instance, Corvane::TextFrontEnd::TfeStartParam* start,
                      size_t textBytes) {
  using namespace Corvane::TextFrontEnd;
  if (TfeStart(instance, start) != 0) {
    return;
  }
  uint32_t consumed = 0;
  for (uint32_t calls = 0;; ++calls) {
    Check(calls <= 2 * textBytes + 2);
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
  Check(consumed == textBytes);
}

}  // namespace fuzztfe
