// A minimal host: loads the library from the path it is given (relative to
// its working folder) and prints what the probe exports report.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: probe_host LIBRARY SECTION\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  using PathsFn = int (*)(char*, int);
  using LocateFn = int (*)(const char*, char*, int);
  auto paths = reinterpret_cast<PathsFn>(dlsym(lib, "avuProbeModulePaths"));
  auto locate = reinterpret_cast<LocateFn>(dlsym(lib, "avuProbeLocateConfig"));
  if (paths == nullptr || locate == nullptr) return 3;
  static char buffer[16384];
  if (paths(buffer, sizeof buffer) != 0) return 4;
  std::fputs(buffer, stdout);
  if (locate(argv[2], buffer, sizeof buffer) != 0) return 5;
  std::fputs(buffer, stdout);
  dlclose(lib);
  return 0;
}
