// Where the host executable and the library lie, filled once at load, and the
// search for the library's configuration sections.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace Corvane::Base {

struct ModulePaths {
  std::string exe_dir;      // host executable's folder, with its final "/"
  std::string exe_path;     // host executable's full path
  std::string module_name;  // library file name without folder and extension
  std::string module_dir;   // library's folder with its final "/"; empty without a module
  std::string module_path;  // library's full path; empty without a module
  bool inited = false;

  // `addressInModule`: any address inside the library (null: no module, the
  // name is taken instead). A second call changes nothing.
  void Init(const void* addressInModule, const std::string& name);

 private:
  std::mutex _initMutex;
};

// The process-wide record, made on first use.
ModulePaths& GetModulePaths();

struct cfi {
  std::string cfg_file;  // configuration file found
  std::string sec_name;  // section to read in it
};

// Looks for `<module_name>_<section>` in the host executable's configuration
// file (its path with `extension`), then for `section` in the library's
// "<library>.cfg". `out` is left alone when neither exists.
bool LocateConfigFile(const ModulePaths& paths, cfi& out, const std::string& section,
                      const std::string& extension);
// True when the file has a section of exactly this name (case-sensitive).
bool HasConfigSection(const std::string& file, const std::string& section);
// The key's value as an integer; 0 when the file, section or key is missing.
int32_t ReadConfigInt(const std::string& file, const std::string& section, const std::string& key);

}  // namespace Corvane::Base
