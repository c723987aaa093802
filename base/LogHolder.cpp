/*
 * Starts the process-wide logger when a LogHolder is made and passes text from the facade's two
 * hooks to it by level. The constructor configures first and installs the hooks afterwards, so
 * that text arriving through them finds the logger set up. Each bridge call holds its own shared
 * reference, which keeps the logger object alive until the call returns even if it is released
 * meanwhile.
 */
#include "base/LogHolder.h"

#include <cstdio>
#include <string_view>

#include "base/LogFacade.h"
#include "base/LogSingleton.h"
#include "base/PathUtil.h"

namespace Corvane::Base {

namespace {

constexpr char kHolderTitle[] = "Corvane Logging File!";

void Dispatch(Log_Impl_T& logger, int level, std::u16string_view text) {
  switch (level) {
    case LOG_LVL_ERR: logger.log_err_w(text); logger.log_flush(); break;
    case LOG_LVL_WAN: logger.log_wan_w(text); logger.log_flush(); break;
    case LOG_LVL_INF: logger.log_inf_w(text); logger.log_flush(); break;
    case LOG_LVL_VBS: logger.log_vbs_w(text); break;
    case LOG_LVL_DBG: logger.log_dbg_w(text); break;
    default: break;  // 1, 64, 128, 256 and combinations of bits
  }
}

void Dispatch(Log_Impl_T& logger, int level, std::string_view text) {
  switch (level) {
    case LOG_LVL_ERR: logger.log_err(text); logger.log_flush(); break;
    case LOG_LVL_WAN: logger.log_wan(text); logger.log_flush(); break;
    case LOG_LVL_INF: logger.log_inf(text); logger.log_flush(); break;
    case LOG_LVL_VBS: logger.log_vbs(text); break;
    case LOG_LVL_DBG: logger.log_dbg(text); break;
    default: break;
  }
}

}  // namespace

void LogWideBridge(int level, const char16_t* text) {
  const std::shared_ptr<Log_Impl_T> logger = Log_Current();
  if (!logger) return;
  // Null becomes an empty view, since a view built from a null pointer would read through it to
  // find the length.
  Dispatch(*logger, level, text != nullptr ? std::u16string_view(text) : std::u16string_view());
}

void LogNarrowBridge(int level, const char* text) {
  const std::shared_ptr<Log_Impl_T> logger = Log_Current();
  if (!logger) return;
  const std::string_view view = text != nullptr ? std::string_view(text) : std::string_view();
  // One call, so the text stays whole among other threads' output.
  if (!view.empty()) std::fwrite(view.data(), 1, view.size(), stdout);
  Dispatch(*logger, level, view);
}

LogHolder::LogHolder() : LogHolder(GetModulePaths()) {}

LogHolder::LogHolder(const ModulePaths& paths) {
  cfi found;
  if (LocateConfigFile(paths, found, "logger", ".cfg")) {
    // These are starting values, over which Log_Configure() loads the section found. A file name
    // that is still relative after that is placed in this library's folder by Log_Acquire().
    const Log_Cfg_T cfg("app.log", kHolderTitle);
    Log_Configure(found.cfg_file.c_str(), &cfg, found.sec_name.c_str());
  } else {
    Log_Cfg_T cfg(ReplaceExtension(paths.module_path, ".log").c_str(), kHolderTitle);
    cfg.set_output(kLogOutputFile);
    cfg.set_level(15);
    cfg.set_console_level(15);
    Log_Configure(nullptr, &cfg, nullptr);
  }
  LogHooks& hooks = GetLogHooks();
  // Release order lets a thread that reads the hook with acquire order also see the configuration
  // done above.
  hooks.wide.store(&LogWideBridge, std::memory_order_release);
  hooks.narrow.store(&LogNarrowBridge, std::memory_order_release);
}

LogHolder::~LogHolder() {
  // The flush comes first because Log_Current() may return null after the release. This reference
  // ends with the if statement, so it does not outlive Log_Release().
  if (const std::shared_ptr<Log_Impl_T> logger = Log_Current()) logger->log_flush();
  Log_Release();
}

}  // namespace Corvane::Base
