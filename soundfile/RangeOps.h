// The range operations behind AvuFileImpl's SliceFile, DeleteFile, CopyFile,
// CutFile and AppendFile: take a part out of a sound file or out of sound
// data in memory, remove a part, or insert one sound into another. All run
// synchronously on the caller's thread on 16 kHz 16-bit mono PCM, and keep
// nothing between calls.
//
// Positions are 32-bit floats in a unit, turned into fractions of the
// source's duration t (tenths of a second, from ReadHead):
//   "percent"  x            (already a fraction 0..1)
//   "length"   x / (t * 3200), x a byte offset in the PCM
//   "time_s"   x * 10 / t
//   "time_ds"  x / t        (the unit of the public members)
//   "time_ms"  x / 100 / t
// Any other unit (the names are case-sensitive) fails without a message. A
// range needs 0 <= begin < end <= 1; an insertion point 0 <= p <= 1; a
// source of duration 0 has neither. Otherwise "Set playing pos Error!".
//
// Files: paths are UTF-8 and are made absolute against the host
// executable's folder. A file source may be any WAV or MP3 file the outside
// encoder can turn into a 16 kHz mono WAV; that temporary file is removed
// when the operation ends. The destination is written beside itself and
// renamed into place only when everything succeeded (StagedFile.h), so it
// may be the source, and a failure leaves an existing destination as it was.
//
// Memory: `type` is ".wav", ".spx" or ".wov" (any letter case). Capacities
// are in bytes: the int behind `outLength`, `restLength` and `cutLength` is
// the buffer's capacity on entry and the image's size on success; when an
// image does not fit, that int and the buffer are left unchanged. Negative
// sizes and capacities are refused. The images are complete sound images of
// the source's format, built by the source's BuildBinary: a WAV image needs
// the PCM length + 44 bytes; SPX and WOV images carry the PCM encoded as
// records (74 bytes per 640 bytes of PCM for SPX, 44 + 70 per 640 for WOV).
//
// The PCM of one operation is collected in memory; more than a little under
// 2 GiB of it is refused. Results: the bool workers answer true for success;
// the int workers 0 for success and 1 for failure.
#pragma once

#include <string>

namespace Corvane::SoundUtility {

class RangeOps {
 public:
  // Writes the range [begin, end) of `src` to `dst`.
  static bool DoSliceFile(const std::string& src, const std::string& dst, const std::string& unit, float begin,
                          float end);
  // Writes `src` without the range [begin, end) to `dst`.
  static bool DoDeleteFile(const std::string& src, const std::string& dst, const std::string& unit, float begin,
                           float end);
  // An image of the range into `out`.
  static int DoCopyFile(const std::u16string& type, const char* data, int size, char* out, int* outLength,
                        const std::string& unit, float begin, float end);
  // An image of the range into `cutOut` and one of the rest into `restOut`;
  // the cut image is built first, and when it does not fit neither buffer is
  // written.
  static int DoCutFile(const std::u16string& type, const char* data, int size, char* restOut, int* restLength,
                       char* cutOut, int* cutLength, const std::string& unit, float begin, float end);
  // An image of A with all of B inserted at `position` (in A's duration)
  // into `out`; both inputs are of `type`, and `*sizeB` is read only.
  static int DoAppendFile(const std::u16string& type, const char* dataA, int sizeA, char* out, int* outLength,
                          const char* dataB, const int* sizeB, const std::string& unit, float position);

  // The fraction of position `x` for a source of `durationTenths`; false for
  // an unknown unit. A duration of 0 or less gives NaN, which no range check
  // accepts.
  static bool ToFraction(const std::string& unit, float x, int durationTenths, float* outFraction);
};

}  // namespace Corvane::SoundUtility
