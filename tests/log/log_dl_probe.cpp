// A test program: loads the library, checks its log file, unloads it and
// checks again.
//
//   log_dl_probe LIBRARY LOGFILE
//
// Exit 0 when the log holds the opening banner (and no closing one) while
// the library is loaded, and the closing banner after it is unloaded.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 3;
  }
  const std::string loaded = Read(argv[2]);
  if (loaded.find("\tCreated-Time:\t") == std::string::npos || loaded.find("End-Time") != std::string::npos) {
    std::fprintf(stderr, "while loaded:\n%s\n", loaded.c_str());
    return 4;
  }
  dlclose(lib);
  const std::string unloaded = Read(argv[2]);
  if (unloaded.find(" End-Time: ") == std::string::npos) {
    std::fprintf(stderr, "after unload:\n%s\n", unloaded.c_str());
    return 5;
  }
  return 0;
}
