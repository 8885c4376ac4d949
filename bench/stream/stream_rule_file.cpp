/*
 * Writes a measured streaming rule as a short text file and reads it back, refusing one measured
 * on another CPU. Loading goes line by line: a line that is neither empty nor a comment is split
 * at its first space, checked, and marked in a bit mask. The caller's rule is assigned only after
 * all three keys have turned up, so a refused file leaves it as it was.
 */
#include "bench/stream/stream_rule_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char kProgram[] = "avgblend-bench";

int SaveStreamRule(const char* path, const StreamRule* rule, const char* cpu,
                   const char* comment) {
  FILE* file = fopen(path, "w");
  if (file == NULL) {
    fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path,
            strerror(errno));
    return 0;
  }
  fprintf(file, "# %s\ncpu %s\nshare-of-cache %.4f\nl3-shared-by %d\n", comment,
          cpu, rule->shareOfCache, rule->l3SharedBy);
  // Buffered text may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (fclose(file) != 0) {
    fprintf(stderr, "%s: writing %s failed\n", kProgram, path);
    return 0;
  }
  return 1;
}

static int Refuse(const char* path, int line, const char* why) {
  fprintf(stderr, "%s: --calibration %s: line %d: %s\n", kProgram, path, line,
          why);
  return 0;
}

// One "key value" line into rule; the CPU's name is checked against cpu.
static int ReadRuleLine(const char* path, int number, char* line,
                        const char* cpu, StreamRule* rule, int* seen) {
  // Only the first space splits, so a CPU name keeps the spaces inside it.
  char* value = strchr(line, ' ');
  if (value == NULL) return Refuse(path, number, "expected a name and a value");
  *value++ = '\0';
  char* end;
  if (strcmp(line, "cpu") == 0) {
    if (strcmp(value, cpu) != 0) {
      fprintf(stderr, "%s: --calibration %s: measured on %s, not on this %s\n",
              kProgram, path, value, cpu);
      return 0;
    }
    *seen |= 1;
  } else if (strcmp(line, "share-of-cache") == 0) {
    double share = strtod(value, &end);
    // The range is tested as a negation so that NaN, which strtod accepts, is refused too.
    if (end == value || *end != '\0' || !(share > 0 && share <= 4))
      return Refuse(path, number, "share-of-cache: expected 0 to 4");
    rule->shareOfCache = share;
    *seen |= 2;
  } else if (strcmp(line, "l3-shared-by") == 0) {
    long sharing = strtol(value, &end, 10);
    if (end == value || *end != '\0' || sharing < 0 || sharing > 4096)
      return Refuse(path, number, "l3-shared-by: expected 0 to 4096");
    rule->l3SharedBy = (int)sharing;
    *seen |= 4;
  } else {
    return Refuse(path, number, "unknown name");
  }
  return 1;
}

int LoadStreamRule(const char* path, const char* cpu, StreamRule* rule) {
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    fprintf(stderr, "%s: --calibration %s: %s\n", kProgram, path,
            strerror(errno));
    return 0;
  }
  StreamRule read = {kStreamShareOfCache, 0};
  char line[256];
  int number = 0, seen = 0, ok = 1;
  while (ok && fgets(line, sizeof line, file)) {
    number++;
    size_t length = strlen(line);
    // 255 characters without a newline fill the buffer, and the rest would otherwise be read as a
    // line of its own.
    if (length == sizeof line - 1 && line[length - 1] != '\n') {
      ok = Refuse(path, number, "too long");
      break;
    }
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length > 0 && line[0] != '#')
      ok = ReadRuleLine(path, number, line, cpu, &read, &seen);
  }
  fclose(file);
  if (!ok) return 0;
  // The keys' bits 1, 2 and 4 make 7; a repeated key sets its bit again and its last value wins.
  if (seen != 7) {
    fprintf(stderr,
            "%s: --calibration %s: needs cpu, share-of-cache and "
            "l3-shared-by lines\n",
            kProgram, path);
    return 0;
  }
  *rule = read;
  return 1;
}
