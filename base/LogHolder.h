// The link between the logging facade and the logger: two bridge functions,
// installed as the facade's hooks, and LogHolder, whose life (from the
// library's load to its unload) stands for the library's reference on the
// process-wide logger.
#pragma once

#include "base/ModulePaths.h"

namespace Corvane::Base {

// The hooks. Levels 2, 4 and 8 go to the logger and are flushed; 16 and 32
// go to it unflushed; any other value (64, 128, 256 or a combination of
// bits) is dropped. The narrow bridge also echoes every text, unchanged and
// without a line end, to standard output. With no logger (before the holder
// is made, after it is destroyed) both do nothing.
void LogWideBridge(int level, const char16_t* text);
void LogNarrowBridge(int level, const char* text);

class LogHolder {
 public:
  // Looks for the section "logger" (the host executable's configuration file
  // first, section "<library>_logger"; then "<library>.cfg" beside the
  // library). Found: the file "app.log" and the title "Corvane Logging File!"
  // under the keys of that section. Not found: "<library>.log" beside the
  // library, output 1, level 15, console_level 15. Then installs the bridges.
  LogHolder();
  // The same with other module paths (tests).
  explicit LogHolder(const ModulePaths& paths);
  // Flushes and releases the logger, which writes the closing banner. The
  // hooks stay; they find no logger from then on.
  ~LogHolder();
  LogHolder(const LogHolder&) = delete;
  LogHolder& operator=(const LogHolder&) = delete;
};

}  // namespace Corvane::Base
