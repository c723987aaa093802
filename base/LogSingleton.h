// The process-wide logger: one Log_Impl_T, made by the first configuration
// and kept until the last release. Acquire and release are serialised by one
// process-wide mutex; callers that log take a shared reference, so a logger
// being released is never destroyed under a line in progress.
#pragma once

#include <memory>

#include "base/LogConfig.h"
#include "base/LogCore.h"

namespace Corvane::Base {

// Builds the working record (file "telo.log", title "Running Information",
// output 1; then all of `source` when given), loads the section of the
// configuration file into it, sets its module to this library and acquires
// the logger with it. When a logger exists already nothing changes and the
// result is 0: the first configuration stays in force.
int Log_Configure(const char* cfgPath, const Log_Cfg_T* source, const char* section);

// Makes and opens the logger with a copy of `cfg` (a relative file name is
// taken from the folder of the record's module) unless one exists. 0 or the
// error of opening the file.
int Log_Acquire(const Log_Cfg_T& cfg);

// Closes the logger (which writes the closing banner) and drops one
// reference; the last drops the logger. Always 0.
int Log_Release();

// The logger, or null when there is none. Never blocks for long.
std::shared_ptr<Log_Impl_T> Log_Current();

}  // namespace Corvane::Base
