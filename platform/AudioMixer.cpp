/*
 * Holds the mixer interface's one non-pure virtual, its destructor, anchoring the vtable here.
 */
#include "platform/AudioMixer.h"

namespace Corvane::Platform {

AudioMixer::~AudioMixer() = default;

}  // namespace Corvane::Platform
