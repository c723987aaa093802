// The voice-activity segmentation of a whole WAV file behind avuGetVAD: the
// speech segments as text, computed on the calling thread.
//
// This build has no voice-activity engine: the call fails (ERR line, 1).
#pragma once

#include <string>

namespace Corvane::SoundUtility {

// 0 with the segment list in `*outText`; 1 on failure (`*outText` untouched).
int GetVAD(const std::u16string& path, std::u16string* outText);

}  // namespace Corvane::SoundUtility
