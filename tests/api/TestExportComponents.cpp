#include "TestExportComponents.h"

#include <mutex>

namespace {

std::mutex gMutex;
std::shared_ptr<Corvane::SoundUtility::AvuKitComponents> gComponents;

}  // namespace

namespace avutest {

void SetExportComponents(std::shared_ptr<Corvane::SoundUtility::AvuKitComponents> components) {
  std::lock_guard<std::mutex> lock(gMutex);
  gComponents = std::move(components);
}

}  // namespace avutest

namespace Corvane::SoundUtility {

// Without a choice of the test, the production set.
std::shared_ptr<AvuKitComponents> ExportComponents() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gComponents) gComponents = std::make_shared<AvuKitComponents>();
  return gComponents;
}

}  // namespace Corvane::SoundUtility
