#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "bench/run/loader_lines.h"

// stdout cannot be replaced here as a stream, so the descriptors under both
// stdout and stderr lead into pipes for the time of the load, and what came
// through is written out at its end: the stdout lines first, then stderr's.
// That is the order they were printed in, since the loader's only stderr
// lines are the errors that end a load. It prints a few hundred bytes at
// most, far below a pipe's buffer, so no write waits for a reader.

enum { kPipeBytes = 1 << 16 };

typedef struct Diversion {
  int saved;    // the stream's own descriptor, while diverted
  int readEnd;  // of the pipe
} Diversion;

static Diversion g_stdoutDiversion = {-1, -1};
static Diversion g_stderrDiversion = {-1, -1};

static int Divert(FILE* stream, Diversion* diversion) {
  int ends[2];
  if (_pipe(ends, kPipeBytes, _O_BINARY | _O_NOINHERIT) != 0) return 0;
  fflush(stream);
  int fd = _fileno(stream);
  int saved = _dup(fd);
  if (saved < 0 || _dup2(ends[1], fd) != 0) {
    if (saved >= 0) _close(saved);
    _close(ends[0]);
    _close(ends[1]);
    return 0;
  }
  _close(ends[1]);
  diversion->saved = saved;
  diversion->readEnd = ends[0];
  return 1;
}

// Puts the stream's descriptor back and returns what came through.
static std::vector<char> Undivert(FILE* stream, Diversion* diversion) {
  std::vector<char> bytes;
  if (diversion->saved < 0) return bytes;
  fflush(stream);
  _dup2(diversion->saved, _fileno(stream));
  _close(diversion->saved);
  // With the write end closed everywhere, the reads end at the last byte.
  char chunk[4096];
  int got;
  while ((got = _read(diversion->readEnd, chunk, sizeof chunk)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  _close(diversion->readEnd);
  *diversion = {-1, -1};
  return bytes;
}

int DivertLoaderLines(void) {
  if (!Divert(stdout, &g_stdoutDiversion)) return 0;
  if (!Divert(stderr, &g_stderrDiversion)) {
    Undivert(stdout, &g_stdoutDiversion);
    return 0;
  }
  return 1;
}

void EndLoaderLines(void) {
  std::vector<char> lines = Undivert(stdout, &g_stdoutDiversion);
  std::vector<char> errors = Undivert(stderr, &g_stderrDiversion);
  PassLoaderLines(lines.data(), lines.size());
  fwrite(errors.data(), 1, errors.size(), stderr);
  fflush(stderr);
}
