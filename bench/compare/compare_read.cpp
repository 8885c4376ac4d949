/*
 * Reads one JSON report into a CompareReport: the whole file is loaded, parsed into a tree, and
 * its members are taken one by one with a check of their kind. A Taker goes through all the taking
 * functions and keeps the first failure, so they can run on without testing after each member, and
 * the caller gets one message. Results are reduced on the way to the fastest one at each size.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/compare/compare.h"
#include "bench/compare/json_read.h"
#include "bench/report/report.h"
#include "platform/utf8.h"

// Far above any report (one of 64 sizes with every run of --repeat 10000
// is some 30 MiB), so a wrong file is refused before it fills memory.
static const long kMaxReportBytes = 64L << 20;

// One bit for each JSON kind, so a single int can name several that are accepted. kBool has two
// bits because true and false are separate kinds.
enum {
  kNumber = 1 << kJsonNumber,
  kString = 1 << kJsonString,
  kObject = 1 << kJsonObject,
  kArray = 1 << kJsonArray,
  kBool = 1 << kJsonTrue | 1 << kJsonFalse,
  kNull = 1 << kJsonNull,
};

// The keys taken so far and the first one missing or of the wrong kind.
typedef struct Taker {
  // The caller's buffer; it is written only on a failure.
  char* error;
  size_t errorSize;
  // Once set it stays set, and later failures leave the first message alone.
  int failed;
} Taker;

static const char* KindsName(int kinds) {
  // Null is masked out because Take adds " or null" itself: kNumber | kNull gives "a number" here.
  switch (kinds & ~kNull) {
    case kNumber:
      return "a number";
    case kString:
      return "a string";
    case kObject:
      return "an object";
    case kArray:
      return "an array";
    default:
      return "true or false";
  }
}

// object's member name when it is of one of kinds; else null, and the
// first such failure is kept as "host.cores: missing or not a number".
static const JsonValue* Take(Taker* t, const JsonValue* object,
                             const char* where, const char* name, int kinds) {
  const JsonValue* value = JsonMember(object, name);
  if (value && (1 << value->kind & kinds)) return value;
  if (!t->failed)
    snprintf(t->error, t->errorSize, "%s%s: missing or not %s%s", where, name,
             KindsName(kinds), kinds & kNull ? " or null" : "");
  t->failed = 1;
  return NULL;
}

static double TakeNumber(Taker* t, const JsonValue* object, const char* where,
                         const char* name) {
  const JsonValue* value = Take(t, object, where, name, kNumber | kNull);
  // Null and a missing member both give NAN, but only the missing one has marked the Taker as
  // failed.
  return value && value->kind == kJsonNumber ? value->number : NAN;
}

static std::string TakeString(Taker* t, const JsonValue* object,
                              const char* where, const char* name) {
  const JsonValue* value = Take(t, object, where, name, kString);
  return value ? value->text : std::string();
}

// A count the bench writes as a whole number; NAN (from null) becomes 0.
static int TakeCount(Taker* t, const JsonValue* object, const char* where,
                     const char* name) {
  double n = TakeNumber(t, object, where, name);
  // The range is tested before the cast, since converting a double that does not fit an int is
  // undefined. Negative values and those from 1e9 up become 0 as well.
  return std::isfinite(n) && n >= 0 && n < 1e9 ? (int)n : 0;
}

static void TakeHost(Taker* t, const JsonValue* root, CompareReport* report) {
  const JsonValue* host = Take(t, root, "", "host", kObject);
  report->cpu = TakeString(t, host, "host.", "cpu");
  report->cores = TakeCount(t, host, "host.", "cores");
  report->logicalCpus = TakeCount(t, host, "host.", "logical_cpus");
  const JsonValue* caches = Take(t, host, "host.", "caches", kObject);
  report->l1d = TakeNumber(t, caches, "host.caches.", "l1d");
  report->l2 = TakeNumber(t, caches, "host.caches.", "l2");
  report->l3 = TakeNumber(t, caches, "host.caches.", "l3");
  report->counterHz = TakeNumber(t, host, "host.", "tsc_hz");
  report->memoryBytes = TakeNumber(t, host, "host.", "memory_bytes");
  report->os = TakeString(t, host, "host.", "os");
  report->kernel = TakeString(t, host, "host.", "kernel");
  const JsonValue* build = Take(t, root, "", "build", kObject);
  report->compiler = TakeString(t, build, "build.", "compiler");
  report->flags = TakeString(t, build, "build.", "flags");
  report->buildType = TakeString(t, build, "build.", "type");
}

// The load around the run; before and after are null where the system
// offers none.
static void TakeLoad(Taker* t, const JsonValue* root, CompareReport* report) {
  const JsonValue* load = Take(t, root, "", "load", kObject);
  report->loadBefore = TakeNumber(t, load, "load.", "before");
  report->loadAfter = TakeNumber(t, load, "load.", "after");
  report->loadHow = TakeString(t, load, "load.", "how");
}

// The two images blended, or null for synthetic pairs.
static void TakeImages(Taker* t, const JsonValue* root, CompareReport* report) {
  const JsonValue* images = Take(t, root, "", "images", kArray | kNull);
  // Both names stay empty for null, which is how the printing side recognises synthetic pairs.
  if (images == NULL || images->kind == kJsonNull) return;
  if (images->items.size() != 2 || images->items[0].kind != kJsonString ||
      images->items[1].kind != kJsonString) {
    if (!t->failed)
      snprintf(t->error, t->errorSize, "images: expected two names or null");
    t->failed = 1;
    return;
  }
  report->images[0] = images->items[0].text;
  report->images[1] = images->items[1].text;
}

static void TakeLimits(Taker* t, const JsonValue* root, CompareReport* report) {
  const JsonValue* port = Take(t, root, "", "port_limit", kObject);
  report->portIsa = TakeString(t, port, "port_limit.", "isa");
  report->portCores = TakeCount(t, port, "port_limit.", "cores");
  // Both sources read and the result written, as the table's GB/s.
  double perByte = TakeNumber(t, port, "port_limit.", "ticks_per_byte");
  // Needs counterHz, so TakeHost must have run before. Each result byte stands for three bytes
  // moved, two read and one written: at 3e9 ticks a second, 0.05 ticks a byte and 4 cores that is
  // 3 * 3e9 / 0.05 / 1e9 * 4 = 720 GB/s.
  report->portGbps = 3 * report->counterHz / perByte / 1e9 * report->portCores;
  const JsonValue* memory = Take(t, root, "", "memory_limit", kObject);
  report->memoryGbps = TakeNumber(t, memory, "memory_limit.", "gbps");
}

// One result: our fastest so far at its size is kept, and its kernel among
// ours.
static void TakeResult(Taker* t, const JsonValue* r, int index,
                       CompareReport* report) {
  char where[32];
  snprintf(where, sizeof where, "results[%d].", index);
  std::string kernel = TakeString(t, r, where, "kernel");
  const JsonValue* peer = Take(t, r, where, "peer", kBool);
  const JsonValue* roofline = Take(t, r, where, "roofline", kBool);
  std::string size = TakeString(t, r, where, "size");
  double workingSet = TakeNumber(t, r, where, "working_set_bytes");
  double gbps = TakeNumber(t, r, where, "gbps");
  const JsonValue* verified = Take(t, r, where, "verified", kBool | kNull);
  int width, height;
  char end;
  if (!t->failed &&
      (sscanf(size.c_str(), "%dx%d%c", &width, &height, &end) != 2 ||
       width <= 0 || height <= 0)) {
    snprintf(t->error, t->errorSize, "%ssize: expected WIDTHxHEIGHT", where);
    t->failed = 1;
  }
  // The failure test has to come first, as peer and roofline may be null after one. Results of
  // peers and of the roofline are checked for their form like the others and then dropped.
  if (t->failed || peer->kind == kJsonTrue || roofline->kind == kJsonTrue)
    return;
  int known = 0;
  for (const std::string& name : report->kernels) known |= name == kernel;
  // Done before the result is judged, so a kernel counts as one of ours even when none of its
  // speeds is kept.
  if (!known) report->kernels.push_back(kernel);
  // A result that differs from the byte loop's is no speed of ours.
  if (verified->kind == kJsonFalse || !std::isfinite(gbps)) return;
  for (CompareSize& s : report->sizes)
    if (s.width == width && s.height == height) {
      // On equal speeds the kernel that came first in the report keeps its place.
      if (gbps > s.bestGbps) {
        s.bestGbps = gbps;
        s.bestKernel = kernel;
      }
      return;
    }
  report->sizes.push_back({width, height, workingSet, gbps, kernel});
}

static int TakeReport(const JsonValue* root, CompareReport* report, char* error,
                      size_t errorSize) {
  Taker t = {error, errorSize, 0};
  // The format is checked before any other member, so a report in another format gets this message
  // and not a complaint about some key it lacks.
  const JsonValue* format = JsonMember(root, "format");
  if (format == NULL || format->kind != kJsonNumber) {
    snprintf(error, errorSize,
             "not an avgblend-bench report (no \"format\" number)");
    return 0;
  }
  if (format->number != (double)kReportFormat) {
    snprintf(error, errorSize,
             "format %g; this avgblend-bench reads format %d (compare with "
             "the version that wrote it)",
             format->number, (int)kReportFormat);
    return 0;
  }
  report->version = TakeString(&t, root, "", "version");
  report->date = TakeString(&t, root, "", "date");
  TakeHost(&t, root, report);
  TakeLoad(&t, root, report);
  report->threads = TakeCount(&t, root, "", "threads");
  report->repeat = TakeCount(&t, root, "", "repeat");
  report->offset = TakeCount(&t, root, "", "offset");
  TakeImages(&t, root, report);
  TakeLimits(&t, root, report);
  const JsonValue* results = Take(&t, root, "", "results", kArray);
  for (size_t i = 0; results && i < results->items.size() && !t.failed; i++)
    TakeResult(&t, &results->items[i], (int)i, report);
  // Looks at sizes only when nothing failed, so that the first error is not overwritten.
  if (!t.failed && report->sizes.empty()) {
    snprintf(error, errorSize, "no verified result of ours");
    return 0;
  }
  return !t.failed;
}

// The whole file, or 0 with what went wrong in error.
static int ReadWholeFile(const char* path, std::string* text, char* error,
                         size_t errorSize) {
  FILE* f = OpenFileUtf8(path, "rb");
  if (f == NULL) {
    snprintf(error, errorSize, "%s", strerror(errno));
    return 0;
  }
  char chunk[65536];
  size_t n;
  // Reading stops once the text has passed the limit, by less than one chunk of 64 KiB. That small
  // excess is what the test after the loop recognises; a file of exactly 64 MiB is accepted.
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 &&
         (long)text->size() <= kMaxReportBytes)
    text->append(chunk, n);
  // Has to be asked before fclose, after which the stream may not be used.
  int failed = ferror(f);
  fclose(f);
  if (failed)
    snprintf(error, errorSize, "cannot be read");
  else if ((long)text->size() > kMaxReportBytes)
    snprintf(error, errorSize, "larger than %ld MiB: no report of the bench",
             kMaxReportBytes >> 20);
  return !failed && (long)text->size() <= kMaxReportBytes;
}

int ReadCompareReport(const char* path, CompareReport* report) {
  std::string text;
  JsonValue root;
  char error[192];
  *report = CompareReport{};
  // Only the pointer is kept, so path must live as long as the report.
  report->path = path;
  // Each step runs only if the one before succeeded, so error holds the message of the step that
  // failed. After a failure the report may be partly filled.
  if (!ReadWholeFile(path, &text, error, sizeof error) ||
      !ParseJson(text.data(), text.size(), &root, error, sizeof error) ||
      !TakeReport(&root, report, error, sizeof error)) {
    PrintUtf8(stderr, "avgblend-bench: --compare %s: %s\n", path, error);
    return 0;
  }
  return 1;
}
