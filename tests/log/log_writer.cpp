// A test program: appends many lines to one log file, as a second process
// using the library would.
//
//   log_writer FILE TAG COUNT MAXSIZE
//
// Line i reads "TAG i " and then (i * 37) % 3000 copies of the tag's first
// letter; even lines go through the wide path, odd ones through the narrow.
#include <cstdlib>
#include <string>

#include "base/LogCore.h"

int main(int argc, char** argv) {
  using namespace Corvane::Base;
  if (argc != 5) return 2;
  const std::string tag = argv[2];
  const int count = std::atoi(argv[3]);
  Log_Cfg_T cfg(argv[1], "Two Writers");
  cfg.set_level(-1);
  cfg.set_maxsize(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  cfg.set_maxcount(0);
  Log_Impl_T log;
  if (log.open(&cfg, nullptr, 0) != 0) return 1;
  for (int i = 0; i < count; ++i) {
    const std::string text = tag + " " + std::to_string(i) + " " + std::string((i * 37) % 3000, tag[0]);
    if (i % 2 == 0) {
      log.log_inf_w(std::u16string(text.begin(), text.end()));
    } else {
      log.log_inf(text);
    }
  }
  log.close();
  return 0;
}
