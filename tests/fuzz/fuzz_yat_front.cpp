// Random programs for the audio front-end: input rates (also refused ones),
// the detector on or off, a contour or none, and blocks of extremes, square
// waves, zeros and raw bytes with odd counts, through append, single steps,
// drains, feature read-out, end of audio and resets. Every status must be
// one the front-end can give, the queue levels stay within the ring, the
// read-out never passes the analysed frames, and every block comes back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "evaluation/core/OrvuInstance.h"
#include "evaluation/frontend/YatDitherTable.h"
#include "evaluation/frontend/YatFront.h"

using namespace Corvane::Evaluation;

namespace {

// One input builds a core instance, places a front-end in it and runs up to 64 operations chosen
// by the input's bytes. Allocations pass through Alloc and Free, whose shared count is noted once
// the core exists, so the front-end's blocks can be checked apart from the core's. Audio flows
// from MakeBlock into the queue, then through steps or drains to the feature read-out. While the
// last reset was refused, the loop only tries further resets.
int64_t gBlocks = 0;
void* Alloc(void*, uint32_t, uint32_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) ++gBlocks;
  return p;
}
void Free(void*, void* p) {
  if (p != nullptr) --gBlocks;
  std::free(p);
}

// Reports the caller's line before stopping.
void Require(bool ok, uint32_t line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_yat_front: check at line %u failed\n", line);
  std::abort();
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  // Past the end this gives 0 and leaves `at` alone, so a short input still yields a full set of
  // settings.
  uint32_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() { return Byte() | (Byte() << 8); }
  bool Done() const { return at >= size; }
};

// Eight entries, so the index uses only the low three bits of the setup byte; bits 3 and 4 stay
// free for the detector and the contour.
constexpr uint32_t kRates[] = {16000, 22050, 32000, 44100, 16000, 11025, 48000, 8000};

bool StepStatus(OrvuCode c) {
  return c == qvORVU_OK || c == qvORVU_BUFFEREMPTY || c == qvORVU_STARTSPEAKING || c == qvORVU_STOPSPEAKING ||
         c == qvORVU_RESPONSETIMEOUT;
}

bool DrainStatus(OrvuCode c) {
  return StepStatus(c) || c == qvORVU_DONE || c == qvORVU_HIGHVOICE || c == qvORVU_LOWVOICE;
}

void CheckLevels(const YatFront* f) {
  const YatAudioQueue& q = f->queue;
  Require(q.write < q.capacity && q.read < q.capacity);
  Require(YatQueueLevel(q.write, q.read, q.capacity) < q.capacity);
  if (q.ring16k != nullptr) {
    Require(q.write16k < q.capacity && q.read16k < q.capacity);
  }
  Require(f->featuresRead <= f->frameCount);
  // Equality is allowed: between calls the position may rest one past the last entry.
  Require(q.ditherPos <= kYatDitherTableSize);
}

// A block of `count` samples of the kind chosen by `kind`.
void MakeBlock(Reader* r, uint32_t kind, uint32_t count, std::vector<int16_t>* out) {
  out->resize(count + 1);  // never empty: a count of 0 still comes with samples
  const uint32_t period = 2 + r->Byte() % 200;
  // The range is 1 to 32768, so -amplitude reaches -32768 and amplitude - 1 reaches 32767, and
  // both fit int16_t.
  const int32_t amplitude = static_cast<int32_t>(r->Word() & 0x7FFF) + 1;
  for (uint32_t i = 0; i < count; ++i) {
    int16_t v = 0;
    switch (kind % 4) {
      case 0:  // extremes
        // 7 leaves 1 modulo 3, so every third sample is the minimum; with `at` at 6, those are
        // samples 0, 3, 6 and so on.
        v = (i * 7 + r->at) % 3 == 0 ? int16_t{-32768} : int16_t{32767};
        break;
      case 1:  // square wave
        // Each level lasts period / 2 + 1 samples: a period of 12 gives runs of 7.
        v = static_cast<int16_t>(((i / (period / 2 + 1)) % 2) ? amplitude - 1 : -amplitude);
        break;
      case 2:  // raw bytes
        v = static_cast<int16_t>(r->Word());
        break;
      default:  // zeros
        break;
    }
    (*out)[i] = v;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Reader r{data, size, 0};
  OrvuInitBlock block{};
  block.nSize = sizeof block;
  block.pfnAlloc = &Alloc;
  block.pfnFree = &Free;
  gBlocks = 0;
  OrvuInstance* instance = nullptr;
  if (YatCoreCreate(&instance, &block) != qvORVU_OK) __builtin_trap();
  const int64_t instanceBlocks = gBlocks;
  uint8_t config[kYatFrontConfigBytes];
  for (uint32_t i = 0; i < kYatFrontConfigBytes; ++i) config[i] = static_cast<uint8_t>(r.Byte());
  // The front-end lives inside the instance's own memory, so it is never deleted and must be
  // destroyed before the instance.
  YatFront* front = new (instance->frontEndArea) YatFront;
  Require(YatFrontCreate(front, &instance->core, config) == qvORVU_OK);
  // Between 1 and 2041 zero entries, declared outside the lambda so that the pointer handed to a
  // reset stays valid for the run.
  std::vector<uint16_t> contour(1 + r.Byte() * 8);
  std::vector<int16_t> samples;
  bool ready = false;
  auto reset = [&]() {
    const uint32_t setup = r.Byte();
    Require(YatFrontSetSampleRate(front, kRates[setup % 8]) == qvORVU_OK);
    Require(YatFrontSetVad(front, (setup & 8) != 0) == qvORVU_OK);
    // Gives -1 to 10199, so a negative time is tried too.
    Require(YatFrontSetResponseTime(front, static_cast<int32_t>(r.Byte()) * 40 - 1) == qvORVU_OK);
    YatFrontSetSilWaitTime(front, 500 + static_cast<int32_t>(r.Byte()) * 10);
    const bool withContour = (setup & 16) != 0;
    // The setters above must accept every value, so a refusal can show only here.
    const OrvuCode code = YatFrontReset(front, withContour ? contour.data() : nullptr,
                                        withContour ? static_cast<uint32_t>(contour.size()) : 0);
    Require(code == qvORVU_OK || code == qvORVU_ERR_ARGUMENT);
    ready = code == qvORVU_OK;
  };
  reset();
  for (uint32_t ops = 0; !r.Done() && ops < 64; ++ops) {
    const uint32_t op = r.Byte();
    if (!ready) {
      reset();
      continue;
    }
    switch (op % 6) {
      case 0:
      case 1: {
        // Bit 0x40 lifts the count beyond 16 bits: 0x8000 becomes 98304, then 8304 after the
        // modulo.
        const uint32_t count = (r.Word() | ((op & 0x40) ? 0x10000 : 0)) % 90000;
        MakeBlock(&r, op >> 2, count, &samples);
        const OrvuCode c = YatFrontAppendAudio(front, samples.data(), count);
        // A full queue is a valid answer at any count, but an argument error only for a block of
        // at least the queue's capacity.
        Require(c == qvORVU_OK || c == qvORVU_BUFFERFULL || (c == qvORVU_ERR_ARGUMENT && count >= kYatQueueCapacity));
        break;
      }
      case 2:
        Require(StepStatus(YatFrontStepFrame(front)));
        break;
      case 3:
        Require(DrainStatus(YatFrontDrain(front)));
        break;
      case 4: {
        YatFeatureOut out;
        for (uint32_t k = 0; k < 700; ++k) {
          const OrvuCode c = YatFrontReadFeature(front, &out);
          Require(c == qvORVU_OK || c == qvORVU_BUFFEREMPTY || c == qvORVU_DONE);
          if (c == qvORVU_DONE) Require(out.frames <= front->frameCount);
          if (c != qvORVU_OK) break;
        }
        break;
      }
      default: {
        YatFrontEndAudio(front);
        Require(front->queue.ditherPos == 0);
        OrvuCode c = qvORVU_OK;
        // A drain may return early with a speech event, so several calls are allowed, but eight
        // must reach the end.
        for (uint32_t k = 0; k < 8 && c != qvORVU_DONE; ++k) {
          c = YatFrontDrain(front);
          Require(DrainStatus(c));
        }
        Require(c == qvORVU_DONE);
        YatFeatureOut out;
        do c = YatFrontReadFeature(front, &out);
        while (c == qvORVU_OK);
        // After the end of audio the read-out must finish with done; a merely empty buffer would
        // mean more was expected.
        Require(c == qvORVU_DONE);
        reset();
        break;
      }
    }
    CheckLevels(front);
  }
  YatFrontDestroy(front);
  // Compared before the core goes, so a block left by the front-end is not hidden by the core's
  // own clean-up.
  Require(gBlocks == instanceBlocks);
  YatCoreDestroy(instance);
  Require(gBlocks == 0);
  return 0;
}
