// The components of the shipped library: the production classes as they are.
#include "api/AvuKitComponents.h"

namespace Corvane::SoundUtility {

std::shared_ptr<AvuKitComponents> ExportComponents() {
  // One set for the process. Every instance holds it too, so instances that
  // outlive the library's unload keep theirs.
  static const std::shared_ptr<AvuKitComponents> components = std::make_shared<AvuKitComponents>();
  return components;
}

}  // namespace Corvane::SoundUtility
