// Paper bytes through the conversion for the engine and into the engine's
// grammar: one engine (the tone-phone fixture's acoustic package, the CMU
// subset of the committed data as dictionary), made once, compiles every
// converted paper (grammar begin, append, end).
//
// Checks: a paper that is not valid UTF-8 passes unchanged; a converted one
// reads back (GB18030 to UTF-8, by iconv) as the paper without its leading
// byte-order mark and with its space separators as ASCII spaces; a refused
// one names a byte inside the paper; the grammar calls answer 0 or an error
// code, and the grammar end runs only after an append that succeeded.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzEvalKit.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/TonePhonePackages.h"
#include "platform/PaperText.h"
#include "tools/acoustic/PackageBytes.h"

using namespace Corvane::Evaluation;

namespace {

using Image = Corvane::Tools::PackageBytes;

void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }
void Free(void*, void* memory) { std::free(memory); }

struct Engine {
  Image acoustic{&TonePhonePackages::AcousticPackage()};
  Image dictionary{&fuzzeval::CmuPackage()};
  OrvuResource resources[2]{};
  OrvuInitBlock block{};
  OrvuInstance* h = nullptr;

  Engine() {
    Require(!acoustic.bytes->empty());
    resources[0].hFile = &acoustic;
    resources[0].pfnRead = &Image::Read;
    resources[1].hFile = &dictionary;
    resources[1].pfnRead = &Image::Read;
    block.nSize = sizeof block;
    block.pfnAlloc = &Alloc;
    block.pfnFree = &Free;
    block.pResources = resources;
    Require(OrvuCreate(&block, &h) == qvORVU_OK);
  }
};

Engine& TheEngine() {
  static Engine* engine = new Engine();  // lives to the end of the process
  return *engine;
}

// The paper as the conversion should see it, by a decoder of its own: the
// leading mark dropped, the separators as spaces.
std::string Cleaned(std::string_view paper) {
  std::string out;
  size_t at = paper.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (at < paper.size()) {
    const auto b = static_cast<uint8_t>(paper[at]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<uint8_t>(paper[at + i]) & 0x3Fu);
    const bool space = c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
                       c == 0x3000;
    if (space) {
      out.push_back(' ');
    } else {
      out.append(paper.substr(at, n));
    }
    at += n;
  }
  return out;
}

std::string BackToUtf8(const std::string& gb) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  Require(cd != reinterpret_cast<iconv_t>(-1));
  std::string out(gb.size() * 4 + 8, '\0');
  std::string in = gb;
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  Require(iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view paper(reinterpret_cast<const char*>(data), size);
  const Corvane::Platform::PaperTextResult result = Corvane::Platform::PaperTextForEngine(paper);
  const bool valid = Corvane::Platform::IsValidUtf8(paper);
  Require(result.converted == valid);
  if (!valid) {
    Require(result.ok && result.text == paper);
  } else if (result.ok) {
    Require(BackToUtf8(result.text) == Cleaned(paper));
  } else {
    Require(result.failOffset < size);
    return 0;
  }
  Engine& engine = TheEngine();
  Require(OrvuGrmBegin(engine.h) == qvORVU_OK);
  const OrvuCode appended =
      OrvuGrmAppend(engine.h, result.text.data(), static_cast<uint32_t>(result.text.size()));
  if (result.text.empty()) Require(appended == qvORVU_ERR_ARGUMENT);
  if (appended != qvORVU_OK) return 0;
  const void* grammar = nullptr;
  uint32_t grammarSize = 0;
  const OrvuCode ended = OrvuGrmEnd(engine.h, &grammar, &grammarSize);
  if (ended == qvORVU_OK) Require(grammar != nullptr && grammarSize >= 8);
  return 0;
}
