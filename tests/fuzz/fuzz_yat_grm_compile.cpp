// The whole grammar compile -- begin, one append, compile -- over random
// paper texts of at most 256 bytes, on a front-end over the committed CMU
// subset (with the committed letter-to-sound trees). The first input byte
// picks the form of the text:
//   even: each further byte picks a piece -- a word of the sample papers
//         (their words are in the subset), a mark, a number, a title or an
//         address form -- joined by spaces, cut at 256 bytes;
//   odd:  the further bytes are the text (at most 256 of them).
// Every code must be one the layer documents; every compile that succeeds
// must hold a grammar that the validator accepts, whose header word 0 is
// the held size; compiling the same text again must hold a valid grammar,
// and on a second instance the same bytes; after the layer's destroy no
// block of it may be left.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../evaluation/YatGrmCompileKit.h"
#include "FuzzEvalKit.h"
#include "evaluation/grammar/YatGrmValidate.h"

using namespace Corvane::Evaluation;

namespace {

const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> out = {".",     ",",       "?",        "!",          ";",     ":",       "\"",
                                    "'",     "-",       "Mr.",      "Dr.",        "a.m.",  "p.m.",    "10:30",
                                    "1,000", "1/2",     "3.14",     "It's",       "isn't", "$5",      "@",
                                    "|",     "www.x.com", "http://a.b", "well-known", "\n",  "\xA1\xAE", "\xA3\xC1"};
    for (const char* name : {"learning-to-cook", "morning-walk", "rainy-day", "school-garden"}) {
      std::ifstream in(std::string(AVU_PAPERS_DIR) + "/" + name + ".txt");
      std::string word;
      while (in >> word) out.push_back(word);
    }
    return out;
  }();
  return pieces;
}

bool Documented(OrvuCode c) {
  return c == qvORVU_OK || c == kOrvuOtherLanguage || c == qvORVU_ERR_STATE || c == qvORVU_ERR_ARGUMENT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string text;
  if ((data[0] & 1u) != 0) {
    text.assign(reinterpret_cast<const char*>(data + 1), size - 1 > 256 ? 256 : size - 1);
  } else {
    const std::vector<std::string>& pieces = Pieces();
    for (size_t i = 1; i < size; ++i) {
      const std::string& piece = pieces[data[i] % pieces.size()];
      if (text.size() + piece.size() + 1 > 256) break;
      if (!text.empty()) text += ' ';
      text += piece;
    }
  }
  if (text.empty()) text = " ";

  YatGrmKit::Compiler c(fuzzeval::CmuPackage());
  Require(c.ok);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint32_t length = static_cast<uint32_t>(text.size());
  const YatGrmKit::Compiler::Result first = c.Compile(bytes, length);
  Require(first.begin == qvORVU_OK && Documented(first.append) && Documented(first.end));
  if (first.end == qvORVU_OK) {
    Require(c.layer.heldGrammar != nullptr && c.layer.state == nullptr);
    const std::vector<uint8_t> held(c.layer.heldGrammar, c.layer.heldGrammar + c.layer.heldGrammarBytes);
    YatGrmView v;
    Require(YatGrmValidate(held.data(), static_cast<uint32_t>(held.size()), YatGrmLimits{YatGrmKit::kKitModels},
                           &v) == qvORVU_OK);
    Require(v.totalSize == held.size());
    // A second compile on the same instance holds a valid grammar too.
    const YatGrmKit::Compiler::Result again = c.Compile(bytes, length);
    Require(again.end == qvORVU_OK && again.append == first.append);
    Require(YatGrmValidate(c.layer.heldGrammar, c.layer.heldGrammarBytes, YatGrmLimits{YatGrmKit::kKitModels},
                           nullptr) == qvORVU_OK);
    // The same text on a second instance gives the same bytes.
    YatGrmKit::Compiler other(fuzzeval::CmuPackage());
    Require(other.ok && other.Compile(bytes, length).end == qvORVU_OK);
    const std::vector<uint8_t> second(other.layer.heldGrammar,
                                      other.layer.heldGrammar + other.layer.heldGrammarBytes);
    for (size_t i = 0; i < held.size() && i < second.size(); ++i) {
      if (held[i] != second[i]) {
        std::fprintf(stderr, "compiles differ: %zu and %zu bytes, first at byte %zu\n", held.size(), second.size(),
                     i);
        break;
      }
    }
    Require(second == held);
  } else {
    Require(c.layer.heldGrammar == nullptr);
  }
  YatGrmDestroy(&c.layer);
  c.ok = false;
  Require(c.heap.liveBlocks == c.baselineBlocks);
  return 0;
}
