// English-like texts through the whole English path: create over the CMU
// package of the committed subset with the committed letter-to-sound trees
// (built once), language English, TfeStart and TfeNext to the end of the
// text, destroy. The first byte chooses the word-pronunciation mode
// (automatic, always spell, never spell) and how the later bytes make the
// text: as raw characters (a byte of the character set stands for itself,
// any other is mapped onto it), or as pieces -- words of the subset (with
// a case, and a following space, comma, full stop, hyphen, apostrophe or
// nothing), the phonetic-transcription tag with syllables of phone names
// and stress digits, letter runs of up to 40 letters, digits and single
// characters (punctuation, '*', '#', brackets) -- so that long words,
// abbreviations, affixed stems, full lines and full chunks come up. Every
// record must stay inside its arrays, the records must account for every
// input byte, and the text must end within a bound of calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzPackageImage.h"
#include "TfeFuzzInstance.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "tools/cmulex/CmuDict.h"
#include "tools/cmulex/CmuImport.h"

using namespace Corvane::TextFrontEnd;

namespace {

using fuzztfe::Check;

struct Lexicon {
  std::vector<uint8_t> package;
  std::vector<std::string> words;
};

// The package and the subset's spellings, made on first use.
const Lexicon& SubsetLexicon() {
  static const Lexicon lexicon = [] {
    Lexicon l;
    std::string error;
    std::string warning;
    Corvane::Tools::CmuPackageReport report;
    Check(Corvane::Tools::CmuBuildPackageFromFiles(AVU_CMU_SUBSET, AVU_LTS_TREES, &l.package, &report, &error,
                                                   &warning));
    std::vector<Corvane::Tools::CmuEntry> entries;
    Check(Corvane::Tools::ReadCmuDict(AVU_CMU_SUBSET, &entries));
    for (const Corvane::Tools::CmuEntry& e : entries) l.words.push_back(e.spelling);
    Check(!l.words.empty());
    return l;
  }();
  return lexicon;
}

constexpr char kRaw[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?'-*#[]=()$%/\n";
constexpr char kPhones[][3] = {"aa", "ae", "ah", "ax", "ey", "iy", "ow", "uw", "b", "d", "hh", "k", "l",
                               "m",  "n",  "p",  "r",  "s",  "t",  "z",  "el", "zh", "xx", "ng", "tr"};
constexpr char kAfter[] = " , .-'";

// One piece of the text from the next bytes of the input.
void AppendPiece(const Lexicon& lexicon, const uint8_t*& p, const uint8_t* end, std::string* text) {
  const uint8_t kind = *p++;
  auto next = [&]() -> uint8_t { return p < end ? *p++ : 0; };
  switch (kind % 8) {
    case 0:
    case 1:
    case 2: {  // a word of the subset
      const uint32_t pick = (uint32_t{next()} << 8) | next();
      std::string w = lexicon.words[pick % lexicon.words.size()];
      const uint8_t how = next();
      if ((how & 3) == 1 && !w.empty()) w[0] = static_cast<char>(w[0] & ~0x20);
      if ((how & 3) == 2) {
        for (char& c : w) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
      }
      *text += w;
      const uint32_t after = (how >> 2) % 8;
      if (after < sizeof(kAfter) - 1) *text += kAfter[after];
      if ((how >> 5) == 7) *text += "'s ";
      break;
    }
    case 3: {  // a transcription tag: up to three syllables
      *text += "[=";
      const uint8_t syllables = next() % 4;
      for (uint8_t s = 0; s < syllables; ++s) {
        *text += "((";
        const uint8_t phones = next() % 4;
        for (uint8_t k = 0; k < phones; ++k) {
          if (k != 0) *text += ' ';
          *text += kPhones[next() % (sizeof(kPhones) / sizeof(kPhones[0]))];
        }
        *text += ")";
        *text += static_cast<char>('0' + next() % 4);
        *text += ")";
      }
      *text += (next() & 1) != 0 ? "] " : "]";
      break;
    }
    case 4: {  // a letter run, up to 40 letters
      const uint8_t n = next() % 41;
      for (uint8_t k = 0; k < n; ++k) *text += static_cast<char>('a' + next() % 26);
      *text += ' ';
      break;
    }
    case 5: {  // digits
      const uint8_t n = next() % 8 + 1;
      for (uint8_t k = 0; k < n; ++k) *text += static_cast<char>('0' + next() % 10);
      *text += ' ';
      break;
    }
    default:  // raw characters
      *text += kRaw[next() % (sizeof(kRaw) - 1)];
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 3000) {
    return 0;
  }
  const Lexicon& lexicon = SubsetLexicon();
  const uint8_t choice = data[0];
  std::string text;
  const uint8_t* p = data + 1;
  const uint8_t* const end = data + size;
  if ((choice & 0x4u) != 0) {
    // Raw characters: a byte of the set stays, any other is mapped onto it.
    for (; p < end; ++p) {
      const bool inSet = *p != 0 && std::memchr(kRaw, *p, sizeof(kRaw) - 1) != nullptr;
      text += inSet ? static_cast<char>(*p) : kRaw[*p % (sizeof(kRaw) - 1)];
    }
  } else {
    while (p < end && text.size() < 0xF000) AppendPiece(lexicon, p, end, &text);
  }
  const fuzztfe::Instance made(lexicon.package);
  TfeInstance* const instance = made.instance;
  Check(TfeSetParam(instance, 256, 2) == 0);
  TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyWordPronunciation, TfeNumber((choice & 0x3u) % 3u));
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // Selector 0: code page 936 (the texts are ASCII).
  TfeStartParam start{0, 1, 0, bytes.data(), static_cast<uint16_t>(bytes.size())};
  fuzztfe::ReadToEnd(instance, &start, bytes.size());
  Check(TfeDestroy(instance) == 0);
  return 0;
}
