// A real host process loads a test build of the library through a relative
// path; the library must find absolute paths for itself and for the host,
// and its configuration sections in the right order.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/RunProcess.h"
#include "tests/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

}  // namespace

TEST(ModulePathsHost, RelativeLoadGivesAbsolutePathsAndConfigOrder) {
  TempDir tmp;
  const std::string app = RealPath(tmp.path()) + "/app dir/";
  fs::create_directories(app + "lib");
  fs::copy_file(PROBE_HOST_PATH, app + "probe_host");
  fs::copy_file(PROBE_LIBRARY_PATH, app + "lib/avuKit.so");

  const std::vector<std::string> argv = {app + "probe_host", "lib/avuKit.so", "logger"};
  ProcessResult r = RunProcess(argv, app);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 7u) << r.output;
  EXPECT_EQ(lines[0], app);
  EXPECT_EQ(lines[1], app + "probe_host");
  EXPECT_EQ(lines[2], "avuKit");
  EXPECT_EQ(lines[3], app + "lib/");
  EXPECT_EQ(lines[4], app + "lib/avuKit.so");
  EXPECT_EQ(lines[5], "inited");
  EXPECT_EQ(lines[6], "not found");

  // Runs the host again and answers the two lines of the configuration lookup.
  auto located = [&]() -> std::pair<std::string, std::string> {
    const ProcessResult again = RunProcess(argv, app);
    const std::vector<std::string> l = Lines(again.output);
    if (again.exitCode != 0 || l.size() != 8u) return {"bad output", again.output};
    return {l[6], l[7]};
  };
  std::ofstream(app + "lib/avuKit.cfg") << "[logger]\nlevel=15\n";
  EXPECT_EQ(located(), std::make_pair(app + "lib/avuKit.cfg", std::string("logger")));

  // The host's file (its path with ".cfg" appended, as it has no extension)
  // is used only with the prefixed section, and then wins.
  std::ofstream(app + "probe_host.cfg") << "[logger]\nlevel=1\n";
  EXPECT_EQ(located(), std::make_pair(app + "lib/avuKit.cfg", std::string("logger")));
  std::ofstream(app + "probe_host.cfg") << "[avuKit_logger]\nlevel=1\n";
  EXPECT_EQ(located(), std::make_pair(app + "probe_host.cfg", std::string("avuKit_logger")));
}
