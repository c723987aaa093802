// The ORVU API driven by random call orders: every input byte string is a
// program of calls on one instance (planted acoustic package and the CMU
// subset of the committed data as dictionary, in either order; the test
// mode of the common steps as session mode), with random grammars, random
// parameters, grammars handed back (as compiled, or with one byte changed)
// and random audio blocks (silence, noise, tone complexes, raw bytes, of
// 0-4095 samples, or readings of the tone-phone fixture's words).
//
// First byte: bit 0 the record order; bit 1 an allocation that fails (its
// number is the second byte + 1); bit 2 the tone-phone fixture (its
// packages from the generator, its words in the texts and readings of them
// as audio) instead of the planted model over the CMU subset. Then one call per byte (the byte modulo
// the call count), with its arguments from the bytes that follow.
//
// Checks: every code is one the engine documents; the state moves only as
// the API's table says (RunStep: 3 exactly when the session has ended, 2
// otherwise); the destroy gives every block back to the host.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <deque>
#include <string>
#include <vector>

#include "FuzzEvalKit.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/TonePhonePackages.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatTestMode.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/PackageBytes.h"
#include "tools/acoustic/PlantedModel.h"
#include "tools/tonephone/ToneModelEstimator.h"
#include "tools/tonephone/TonePhoneLexicon.h"
#include "tools/tonephone/ToneSynth.h"

using namespace Corvane::Evaluation;

namespace {

const std::vector<uint8_t>& Acoustic() {
  static const std::vector<uint8_t> package =
      Corvane::Tools::WriteAcousticPackage(Corvane::Tools::MakePlantedModel().description);
  return package;
}

// The tone-phone fixture's packages, estimated at build time: readings of
// its words align, so the later steps (scores, word alignment) run too.
const std::vector<uint8_t>& ToneAcoustic() {
  const std::vector<uint8_t>& package = TonePhonePackages::AcousticPackage();
  Require(!package.empty());
  return package;
}
const std::vector<uint8_t>& ToneDictionary() {
  const std::vector<uint8_t>& package = TonePhonePackages::DictionaryPackage();
  Require(!package.empty());
  return package;
}

using Image = Corvane::Tools::PackageBytes;

struct Heap {
  int64_t calls = 0;
  int64_t failAt = 0;
  int64_t live = 0;
  static void* Alloc(void* user, uint32_t, uint32_t size) {
    auto* h = static_cast<Heap*>(user);
    ++h->calls;
    if (h->failAt != 0 && h->calls == h->failAt) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) ++h->live;
    return p;
  }
  static void Free(void* user, void* memory) {
    if (memory == nullptr) return;
    --static_cast<Heap*>(user)->live;
    std::free(memory);
  }
};

bool Documented(OrvuCode c) {
  switch (c) {
    case qvORVU_OK: case kOrvuTooManyPhones: case qvORVU_BUFFERFULL: case qvORVU_BUFFEREMPTY:
    case qvORVU_STARTSPEAKING: case qvORVU_STOPSPEAKING: case qvORVU_OVERTIMESPEAKING:
    case qvORVU_RESPONSETIMEOUT: case kOrvuNoAlignment: case qvORVU_HIGHVOICE: case qvORVU_LOWVOICE:
    case kOrvuOtherLanguage: case kOrvuTemplateReady: case qvORVU_DONE: case qvORVU_ERR_STATE:
    case qvORVU_ERR_HANDLE: case qvORVU_ERR_ARGUMENT: case qvORVU_ERR_MEMORY: case qvORVU_ERR_RESOURCE:
    case kOrvuErrUnitIndex: case qvORVU_ERR_NOFUNC: case kOrvuErrTemplate: case kOrvuErrNoProgress:
    case qvORVU_REJECT:
      return true;
    default:
      return false;
  }
}

const char* const kWords[] = {"hello", "world", "the", "morning", "walk", "is", "a", "rainy", "day", "garden",
                              "school", "cook", ".", ",", "?", "Mr.", "10:30", "isn't", "well-known"};

class Program {
 public:
  Program(const uint8_t* data, size_t size) : _data(data), _size(size) {}
  bool More() const { return _at < _size; }
  uint8_t U8() { return _at < _size ? _data[_at++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _at = 0;
};

struct Driver {
  explicit Driver(bool toneFixture)
      : tone(toneFixture),
        acoustic{toneFixture ? &ToneAcoustic() : &Acoustic()},
        dictionary{toneFixture ? &ToneDictionary() : &fuzzeval::CmuPackage()} {}
  bool tone;
  Heap heap;
  Image acoustic;
  Image dictionary;
  OrvuResource resources[2]{};
  OrvuInitBlock block{};
  OrvuInstance* h = nullptr;
  std::vector<uint8_t> grammar;
  std::deque<std::vector<uint8_t>> hostCopies;
  std::vector<int16_t> audio;

  void Create() {
    OrvuInstance* made = nullptr;
    const OrvuCode rc = OrvuCreate(&block, &made);
    Require(Documented(rc));
    Require((rc == qvORVU_OK) == (made != nullptr));
    if (made != nullptr) {
      made->modeTable = Corvane::Evaluation::Testing::YatTestModeTable();
      Require(made->nState == kOrvuStateCreated);
    }
    h = made;
    grammar.clear();
  }
  void Destroy() {
    if (h == nullptr) return;
    const OrvuCode rc = OrvuDestroy(h);
    Require(rc == qvORVU_OK);
    h = nullptr;
    Require(heap.live == 0);
  }

  void Audio(Program& p) {
    const uint8_t kind = p.U8() & 3u;
    const uint32_t count = p.U16() & 0x0FFFu;
    audio.assign(count, 0);
    uint32_t seed = p.U16();
    const double f = 100.0 + (p.U8() * 8.0);
    for (uint32_t i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      double v = 0.0;
      if (kind == 1) v = static_cast<double>(static_cast<int32_t>(seed >> 16) - 32768) / 16.0;
      if (kind == 2) v = 8000.0 * std::sin(6.283185307179586 * f * i / 16000.0) + 3000.0 * std::sin(12.566 * f * i / 16000.0);
      if (kind == 3) v = static_cast<int16_t>(p.U16());
      audio[i] = static_cast<int16_t>(v);
    }
    const uint16_t before = h->nState;
    const OrvuCode rc = OrvuAppendAudio(h, audio.data(), count);
    Require(Documented(rc));
    Require(h->nState == before);
  }

  void Step() {
    const uint16_t before = h->nState;
    const OrvuCode rc = OrvuRunStep(h);
    Require(Documented(rc));
    if (before == kOrvuStateStarted || before == kOrvuStateRunning) {
      if (rc != qvORVU_ERR_STATE || YatSessionOf(h)->slots.pfnRunStep != nullptr) {
        Require(h->nState == (YatSessionOf(h)->nEnd == -1 ? kOrvuStateResultReady : kOrvuStateRunning));
      }
    } else {
      Require(rc == qvORVU_ERR_STATE && h->nState == before);
    }
  }

  void Run(Program& p) {
    for (int32_t op = 0; op < 256 && p.More() && h != nullptr; ++op) {
      const uint8_t call = p.U8() % 13u;
      const uint16_t before = h->nState;
      OrvuCode rc = 0;
      bool called = true;
      switch (call) {
        case 0:
          rc = OrvuSetParam(h, p.U8() % 4u, p.U32());
          break;
        case 1:
          rc = OrvuGrmBegin(h);
          break;
        case 2: {
          std::string text;
          if ((p.U8() & 1u) != 0) {
            const uint32_t n = p.U8() % 300u;
            for (uint32_t i = 0; i < n; ++i) text.push_back(static_cast<char>(p.U8()));
          } else {
            const uint32_t n = p.U8() % 12u;
            const auto& toneWords = Corvane::Tools::ToneWords();
            for (uint32_t i = 0; i < n; ++i) {
              if (i != 0) text.push_back(' ');
              const uint8_t w = p.U8();
              text += tone ? toneWords[w % toneWords.size()].spelling : kWords[w % (sizeof kWords / sizeof kWords[0])];
            }
          }
          rc = OrvuGrmAppend(h, text.data(), static_cast<uint32_t>(text.size()));
          break;
        }
        case 3: {
          const void* g = nullptr;
          uint32_t size = 0;
          rc = OrvuGrmEnd(h, &g, &size);
          if (rc == qvORVU_OK) {
            Require(g != nullptr && size >= 24);
            grammar.assign(static_cast<const uint8_t*>(g), static_cast<const uint8_t*>(g) + size);
          }
          break;
        }
        case 4:
          rc = OrvuStart(h, nullptr, 0);
          break;
        case 5: {
          // A copy of the last compiled grammar, maybe with one byte
          // changed. The host keeps what it hands in alive and unchanged
          // while a session may use it, so every copy lives to the end.
          if (grammar.empty()) {
            called = false;
            break;
          }
          hostCopies.push_back(grammar);
          std::vector<uint8_t>& copy = hostCopies.back();
          const uint16_t at = p.U16();
          const uint8_t flip = p.U8();
          if ((flip & 1u) != 0) copy[at % copy.size()] ^= flip;
          rc = OrvuStart(h, copy.data(), static_cast<uint32_t>(copy.size()));
          break;
        }
        case 6:
          Audio(p);
          break;
        case 7: {
          const uint8_t n = p.U8() % 32u + 1u;
          for (uint8_t i = 0; i < n; ++i) Step();
          break;
        }
        case 8:
          rc = OrvuEndAudio(h);
          break;
        case 9: {
          OrvuUnitIndex index{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
          if ((p.U8() & 1u) != 0) index = OrvuUnitIndex{p.U16(), p.U16(), p.U16(), p.U16()};
          OrvuScore score{};
          rc = OrvuGetAllScore(h, &index, &score);
          Require(rc != qvORVU_OK || before == kOrvuStateResultReady);
          break;
        }
        case 10:
          Destroy();
          Create();
          break;
        case 11: {
          // To the end of the utterance.
          if (OrvuEndAudio(h) != qvORVU_OK) break;
          for (int32_t i = 0; i < 4000 && (h->nState == 1 || h->nState == 2); ++i) Step();
          break;
        }
        default: {
          // A reading of 1-4 fixture words in 3200-byte blocks with the
          // steps between them, then the end of audio and the steps to the
          // end of the session.
          std::vector<uint32_t> words(p.U8() % 4u + 1u);
          for (uint32_t& w : words) w = p.U8() % static_cast<uint32_t>(Corvane::Tools::ToneWords().size());
          const Corvane::Tools::ToneReading reading =
              Corvane::Tools::SynthesizeReading(words, Corvane::Tools::ToneReadingStyle(p.U8()));
          for (size_t at = 0; at < reading.samples.size() && (h->nState == 1 || h->nState == 2); at += 1600) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1600, reading.samples.size() - at));
            Require(Documented(OrvuAppendAudio(h, reading.samples.data() + at, n)));
            for (int32_t i = 0; i < 64 && (h->nState == 1 || h->nState == 2); ++i) {
              const OrvuCode status = OrvuRunStep(h);
              Require(Documented(status));
              if (status == qvORVU_BUFFEREMPTY || (status & 0x80000000u) != 0) break;
            }
          }
          if (h->nState == 1 || h->nState == 2) {
            Require(OrvuEndAudio(h) == qvORVU_OK);
            for (int32_t i = 0; i < 4000 && (h->nState == 1 || h->nState == 2); ++i) Step();
          }
          break;
        }
      }
      if (h == nullptr) break;
      Require(Documented(rc));
      Require(h->nMagic == kOrvuMagic);
      if (!called) continue;
      if (call == 4 || call == 5) {
        Require(h->nState == (rc == qvORVU_OK ? kOrvuStateStarted : before));
      } else if (call != 6 && call != 7 && call != 10 && call != 11 && call != 12) {
        Require(h->nState == before);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  Driver d((data[0] & 4u) != 0);
  const bool acousticFirst = (data[0] & 1u) == 0;
  d.resources[acousticFirst ? 0 : 1] = OrvuResource{};
  d.resources[acousticFirst ? 0 : 1].hFile = &d.acoustic;
  d.resources[acousticFirst ? 0 : 1].pfnRead = &Image::Read;
  d.resources[acousticFirst ? 1 : 0] = OrvuResource{};
  d.resources[acousticFirst ? 1 : 0].hFile = &d.dictionary;
  d.resources[acousticFirst ? 1 : 0].pfnRead = &Image::Read;
  d.block.nSize = sizeof(OrvuInitBlock);
  d.block.pfnAlloc = &Heap::Alloc;
  d.block.pfnFree = &Heap::Free;
  d.block.pResources = d.resources;
  d.block.pUserData = &d.heap;
  if ((data[0] & 2u) != 0) d.heap.failAt = static_cast<int64_t>(data[1]) + 1;

  Program p(data + 2, size - 2);
  d.Create();
  if (d.h == nullptr) {
    Require(d.heap.live == 0);
    return 0;
  }
  d.Run(p);
  d.Destroy();
  Require(d.heap.live == 0);
  return 0;
}
