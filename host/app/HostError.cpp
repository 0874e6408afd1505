/*
 * Turns a failure into a value the caller can report: ReadWholeFile gives an errno, ReadTextFile
 * words it as a HostError, and Fail prints one and yields the exit code.
 */
#include "host/app/HostError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <iostream>

namespace orv {

int Fail(const HostError& error) { return Fail(std::cerr, error); }

int Fail(std::ostream& err, const HostError& error) {
  err << "orvantide: error: " << error.Describe() << "\n";
  return 1;
}


int ReadWholeFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st{};
  // A folder opens for reading but cannot be read; say so before trying.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // errno is saved before close(), which may overwrite it. If fstat failed, st is still all
    // zeros, so S_ISDIR is false and errno is used.
    const int why = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return why;
  }
  bytes->clear();
  // The size is only a hint for the allocation; the loop reads until read() gives 0, so a file
  // that grows meanwhile still comes whole.
  if (S_ISREG(st.st_mode) && st.st_size > 0) bytes->reserve(size_t(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int why = errno;
      close(fd);
      return why;
    }
    bytes->append(buffer, size_t(n));
  }
  close(fd);
  return 0;
}

Result<std::string> ReadTextFile(const std::string& path, const std::string& what) {
  std::string text;
  if (const int why = ReadWholeFile(path, &text); why != 0)
    return HostError{"cannot read " + what + " '" + path + "': " + strerror(why)};
  return text;
}

}  // namespace orv
