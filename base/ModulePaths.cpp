/*
 * Records where the host executable and the library lie, and uses that to choose the configuration
 * file and section for the library's settings. Init has to finish before LocateConfigFile runs,
 * because both candidate files are derived from the stored paths, which are read without the lock.
 * The chosen file and section can then go to ReadConfigInt.
 */
#include "base/ModulePaths.h"

#include "base/PathUtil.h"
#include "platform/ProfileFile.h"

namespace Corvane::Base {

void ModulePaths::Init(const void* addressInModule, const std::string& name) {
  std::lock_guard<std::mutex> lock(_initMutex);
  // Tested under the lock, so a concurrent second caller waits and then finds the fields filled.
  if (inited) return;
  exe_path = GetModuleFileNameString(nullptr);
  exe_dir = GetDirectoryPart(exe_path);
  if (addressInModule != nullptr) {
    module_path = GetModuleFileNameString(addressInModule);
    module_dir = GetDirectoryPart(module_path);
    module_name = GetBaseName(module_path);
  } else {
    module_name = name;
  }
  inited = true;
}

ModulePaths& GetModulePaths() {
  static ModulePaths paths;
  return paths;
}

bool HasConfigSection(const std::string& file, const std::string& section) {
  const Platform::ProfileFile profile = Platform::ProfileFile::Read(file);
  for (const std::string& name : profile.SectionNames()) {
    if (name == section) return true;
  }
  return false;
}

bool LocateConfigFile(const ModulePaths& paths, cfi& out, const std::string& section,
                      const std::string& extension) {
  const std::string hostFile = ChangeExtension(paths.exe_path, extension);
  const std::string hostSection = paths.module_name + "_" + section;
  if (!hostFile.empty() && HasConfigSection(hostFile, hostSection)) {
    out.cfg_file = hostFile;
    out.sec_name = hostSection;
    return true;
  }
  // Without a module the path is empty, ChangeExtension gives an empty text, and this second
  // candidate is skipped.
  const std::string libFile = ChangeExtension(paths.module_path, ".cfg");
  if (!libFile.empty() && HasConfigSection(libFile, section)) {
    out.cfg_file = libFile;
    out.sec_name = section;
    return true;
  }
  return false;
}

int32_t ReadConfigInt(const std::string& file, const std::string& section, const std::string& key) {
  return Platform::ProfileFile::Read(file).GetInt(section, key, 0);
}

}  // namespace Corvane::Base
