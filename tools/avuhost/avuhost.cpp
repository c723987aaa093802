// avuhost: a small host program that loads avuKit.so and drives its exports.
//
//   avuhost [--lib PATH] info     load the library, list the exports it has
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HostLibrary.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: avuhost [--lib PATH] COMMAND\n"
               "commands:\n"
               "  info    load the library and list the exports it provides\n");
  return 2;
}

int CmdInfo(avuhost::HostLibrary& lib, const std::string& path) {
  std::printf("library: %s\n", path.c_str());
  int found = 0;
  for (const std::string& name : avuhost::ExportNames()) {
    const bool has = lib.Find(name.c_str()) != nullptr;
    found += has ? 1 : 0;
    std::printf("  %-20s %s\n", name.c_str(), has ? "yes" : "not yet");
  }
  std::printf("exports: %d of %zu\n", found, avuhost::ExportNames().size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string libPath = avuhost::DefaultLibraryPath();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
      libPath = argv[++i];
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (args.empty()) return Usage();
  avuhost::HostLibrary lib;
  std::string error;
  if (!lib.Load(libPath, &error)) {
    std::fprintf(stderr, "avuhost: cannot load %s: %s\n", libPath.c_str(), error.c_str());
    return 1;
  }
  if (args[0] == "info") return CmdInfo(lib, libPath);
  return Usage();
}
