// Arbitrary bytes as the start of a recording: the WAV-head sniffer of the
// audio-quality input path on its own (a recognised head is one of the four
// lengths and is followed by audio), then the bytes through the whole input
// path in pieces of at most 256 bytes, with the removals and the high-pass
// switched by the first byte.
#include <cstddef>
#include <cstdint>

#include "engines/quality/AqcInput.h"
#include "engines/quality/AqcWavHead.h"
#include "engines/runtime/EngineRuntime.h"
#include "tests/HeapEngineBlock.h"

using namespace Corvane::Engines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto count = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
  AqcWavHead head{};
  const int32_t sniffed = AqcSniffWavHead(count > 0 ? data : nullptr, count, &head);
  if (sniffed != 0 && sniffed != kAqcWavBadHead) __builtin_trap();
  if (head.headBytes != 0 && head.headBytes != 44 && head.headBytes != 58 && head.headBytes != 60 &&
      head.headBytes != 90) {
    __builtin_trap();
  }
  if (head.headBytes >= count && head.headBytes != 0) __builtin_trap();

  EngineInitParam block = HeapEngineBlock::Block();
  EngineRuntime* runtime = nullptr;
  if (RtCreate(&runtime, &block, 40960) != 0) return 0;
  const uint8_t flags = size > 0 ? data[0] : 0;
  AqcInputSettings settings{};
  settings.sampleRateHz = (flags & 1) != 0 ? 8000 : 16000;
  settings.maxFramesOnceAppend = 100;
  settings.maxFramesTotalAppend = 24000;
  settings.frontCheckFrames = 1 + (flags >> 5);
  settings.tailCheckFrames = 1 + (flags >> 6);
  settings.removeFrontZero = (flags >> 1) & 1;
  settings.removeFrontExp = (flags >> 2) & 1;
  settings.highPass = (flags >> 3) & 1;
  settings.useExternalVad = (flags >> 4) & 1;
  settings.removeFrontMaxFrameCnt = 2;
  AqcInput input{};
  if (AqcInputSetup(&input, runtime, settings) == 0) {
    for (size_t at = 0; at < size; at += 256) {
      const size_t n = size - at < 256 ? size - at : 256;
      AqcPiece piece{data + at, static_cast<uint32_t>(n), 1};
      const int32_t answer = AqcWriteAudio(&input, &piece, settings);
      if (answer != 0) break;
      if (input.bufferedSamples > input.capacity || input.frontSaved > input.frontBytes ||
          input.tailSaved > input.tailBytes) {
        __builtin_trap();
      }
      input.consumed = input.bufferedSamples;
    }
  }
  AqcInputRelease(&input);
  RtDestroy(runtime);
  return 0;
}
