// The component set that the exports use in the test binaries: a test
// chooses it before it creates instances through avuCreateInstance.
#pragma once

#include <memory>

#include "api/AvuKitComponents.h"

namespace avutest {

void SetExportComponents(std::shared_ptr<Corvane::SoundUtility::AvuKitComponents> components);

}  // namespace avutest
