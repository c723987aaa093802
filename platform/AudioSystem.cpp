/*
 * Emits the backend interface's destructor once, which every derived backend's destructor calls.
 */
#include "platform/AudioSystem.h"

namespace Corvane::Platform {

AudioSystem::~AudioSystem() = default;

}  // namespace Corvane::Platform
