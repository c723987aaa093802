// A child for the runner tests: prints its working folder, the descriptors
// it has open and its arguments (hex, so that any byte survives), then exits
// with the code given by the environment variable PROBE_EXIT.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  char cwd[PATH_MAX] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  std::printf("cwd=%s\n", cwd);
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      if (std::atoi(e->d_name) == own) continue;
      fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
    }
    closedir(dir);
  }
  std::printf("fds=%s\n", fds.c_str());
  std::printf("argc=%d\n", argc);
  for (int i = 1; i < argc; ++i) {
    std::printf("arg=");
    for (const char* p = argv[i]; *p; ++p) std::printf("%02x", static_cast<unsigned char>(*p));
    std::printf("\n");
  }
  const char* code = std::getenv("PROBE_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
