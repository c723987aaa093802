/*
 * Gives stream deletion through the base pointer its out-of-line virtual destructor.
 */
#include "platform/AudioPcm.h"

namespace Corvane::Platform {

AudioPcm::~AudioPcm() = default;

}  // namespace Corvane::Platform
