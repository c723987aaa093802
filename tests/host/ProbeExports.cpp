// Extra exports of a test build of the library: they report what the
// library found about itself at load.
#include <cstring>
#include <string>

#include "base/ModulePaths.h"

namespace {

// Gives 0 once the text and its ending NUL are copied, or 1 with the buffer left untouched; text
// is never cut short.
int CopyOut(const std::string& text, char* buffer, int capacity) {
  // The sign check must precede the cast, since a negative capacity would turn into a huge size_t
  // and pass. "not found\n" has 10 characters, so it needs a capacity of 11.
  if (buffer == nullptr || capacity <= 0 || text.size() + 1 > static_cast<size_t>(capacity)) return 1;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

// The reader tells the six values apart only by line position, so their order is part of the
// contract.
extern "C" __attribute__((visibility("default"))) int avuProbeModulePaths(char* buffer, int capacity) {
  const Corvane::Base::ModulePaths& p = Corvane::Base::GetModulePaths();
  return CopyOut(p.exe_dir + "\n" + p.exe_path + "\n" + p.module_name + "\n" + p.module_dir + "\n" +
                     p.module_path + "\n" + (p.inited ? "inited" : "not inited") + "\n",
                 buffer, capacity);
}

// A failed lookup also returns 0, with one line instead of two; 1 means only that the buffer did
// not fit.
extern "C" __attribute__((visibility("default"))) int avuProbeLocateConfig(const char* section,
                                                                           char* buffer, int capacity) {
  Corvane::Base::cfi found;
  if (!Corvane::Base::LocateConfigFile(Corvane::Base::GetModulePaths(), found, section, ".cfg")) {
    return CopyOut("not found\n", buffer, capacity);
  }
  // The section name comes from the lookup, as it can differ from the one asked for: "logger" may
  // be found as "avuKit_logger".
  return CopyOut(found.cfg_file + "\n" + found.sec_name + "\n", buffer, capacity);
}
