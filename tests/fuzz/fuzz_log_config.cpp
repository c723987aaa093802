// Reads arbitrary bytes as the logger's configuration section: numbers,
// level and style words, include/exclude lists, and the filter they make.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/LogConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Corvane::Base;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Log_Cfg_T cfg("fuzz.log", "Fuzz");
  cfg.load_keys(Log_Cfg_Heap_Reg("logger", Corvane::Platform::ProfileFile::Parse(text)));
  (void)cfg.passes_filter(text, nullptr);
  (void)cfg.passes_filter("message", "subject");
  std::vector<std::string> tokens;
  log_split_list(text, tokens);
  for (const std::string& t : tokens) {
    if (t.size() > kLogListTokenMax) std::abort();
    (void)log_level_word(t);
    (void)log_style_word(t);
  }
  if (cfg.maxsize() < kLogMinMaxSize) std::abort();
  return 0;
}
