/*
 * Points a file descriptor at a temporary file while a callback runs, then restores it and reads
 * the file back as raw bytes. CaptureOutput does this for descriptors 1 and 2 together, and the
 * hex helpers convert between bytes and text for comparisons.
 */
#include "capture_fixture.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static std::string TempFileName(void) {
  char dir[MAX_PATH];
  char name[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  GetTempFileNameA(dir, "avg", 0, name);
  return name;
}

struct Redirect {
  int fd;
  int saved;
  std::string path;
};

static Redirect StartRedirect(int fd) {
  Redirect r = {fd, _dup(fd), TempFileName()};
  // Needs no _O_CREAT, because GetTempFileNameA with 0 has already created the file.
  int file = _open(r.path.c_str(), _O_WRONLY | _O_TRUNC | _O_TEXT,
                   _S_IREAD | _S_IWRITE);
  _dup2(file, fd);
  _close(file);
  return r;
}

static std::string FinishRedirect(const Redirect& r) {
  // This also closes the temporary file's descriptor, so the file can be removed below.
  _dup2(r.saved, r.fd);
  _close(r.saved);
  std::string bytes;
  FILE* f = fopen(r.path.c_str(), "rb");
  if (f != NULL) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    fclose(f);
  }
  remove(r.path.c_str());
  return bytes;
}

CapturedOutput CaptureOutput(const std::function<void()>& run) {
  // Text buffered earlier would otherwise land in the capture files.
  fflush(stdout);
  fflush(stderr);
  Redirect out = StartRedirect(1);
  Redirect err = StartRedirect(2);
  run();
  fflush(stdout);
  fflush(stderr);
  CapturedOutput captured;
  captured.err = FinishRedirect(err);
  captured.out = FinishRedirect(out);
  return captured;
}

std::string FromHex(const char* hex) {
  std::string bytes;
  char* end = (char*)hex;
  for (;;) {
    const char* at = end;
    long value = strtol(at, &end, 16);
    // No digits left to read, so strtol did not advance.
    if (end == at) return bytes;
    bytes.push_back((char)value);
  }
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char two[4];
  for (unsigned char b : bytes) {
    snprintf(two, sizeof two, "%02X ", b);
    hex += two;
  }
  return hex;
}
