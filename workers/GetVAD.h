// The voice-activity segmentation of a whole WAV file behind avuGetVAD: the
// speech segments as text, computed on the calling thread.
//
// The file must be 16 kHz, 16-bit mono PCM (a 44-byte header; the samples
// are found as workers/VadWaveLoader.h says). The engine gets the process-
// wide block (FillVadInitParam), the model "resource/AccousticModel_16k.bin"
// of the host executable's folder, read whole, and the samples in pieces of
// 1024 bytes. Each call makes and releases its own engine, so calls from
// several threads at once do not wait for each other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Corvane::SoundUtility {

// 0 with the segment list in `*outText`: "[[s,e],...]", each segment's
// first and last speech frame in tenths of a second ("[[3.2,15.7],[20,31.4]]"),
// or "[[-1,-1]]" when there is no speech or no sample. 1 on failure, with an
// ERR line; `*outText` is then untouched and everything made is released.
int GetVAD(const std::u16string& path, std::u16string* outText);

// The same; every frame status read (0 or 1) is also handed to `probe`
// with its frame index, in order. For tests.
int GetVAD(const std::u16string& path, std::u16string* outText,
           const std::function<void(uint32_t frame, int16_t status)>& probe);

}  // namespace Corvane::SoundUtility
