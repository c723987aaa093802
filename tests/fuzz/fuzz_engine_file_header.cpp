// Checks arbitrary bytes as an engine data image (header, data size,
// checksum), then walks them with the bounded reader under the control of
// the image's own bytes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engines/runtime/ByteReader.h"
#include "engines/runtime/EngineFileHeader.h"

using namespace Corvane::Engines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh header each time, so a run cannot pass on fields left by the one before.
  for (bool verify : {false, true}) {
    EngineFileHeader header{};
    const EngineFileHeaderStatus status = RtCheckEngineFileImage(data, size, verify, &header);
    if (status == EngineFileHeaderStatus::kOk &&
        uint64_t{header.dataSize} > uint64_t{size} - kEngineFileHeaderBytes) {
      __builtin_trap();
    }
  }

  // Two cursors over the same bytes: control supplies the operations and amounts, image carries
  // them out. The loop ends because control moves forward by at least the op byte each turn.
  ByteReader control(data, size);
  ByteReader image(data, size);
  while (control.Remaining() != 0) {
    const uint8_t op = control.U8();
    const uint64_t amount = control.U32();
    switch (op % 9) {
      case 0: (void)image.U8(); break;
      case 1: (void)image.U16(); break;
      case 2: (void)image.U32(); break;
      case 3: (void)image.F32(); break;
      case 4: (void)image.Skip(amount); break;
      case 5: (void)image.Seek(amount); break;
      case 6: {
        // The length is 0 to 63. Touching the last byte lets the sanitizers see a view that runs
        // past the input; an empty view has no last byte.
        const uint8_t* view = image.View(amount % 64);
        if (view != nullptr && amount % 64 != 0) (void)view[amount % 64 - 1];
        break;
      }
      case 7: {
        // The low byte is the offset, the upper 24 bits the length: 0x00012345 gives offset 0x45,
        // length 0x123.
        ByteReader sub = image.Sub(amount & 0xFF, amount >> 8);
        while (sub.Ok() && sub.Remaining() != 0) (void)sub.U8();
        break;
      }
      default: {
        ByteReader header = image.Sub(image.Ok() ? image.Position() : 0, kEngineFileHeaderBytes);
        EngineFileHeader fields{};
        (void)RtReadEngineFileHeader(header, &fields);
        break;
      }
    }
    // Must hold after refused operations too.
    if (image.Position() > image.Size()) __builtin_trap();
  }
  return 0;
}
