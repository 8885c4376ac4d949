/*
 * Turns the command line into a filled BenchOptions, and prints the usage text. ParseBenchOptions
 * walks argv once: options go to ParseOption, other arguments are gathered as file names, and
 * whether those are images or reports is settled only after the loop, since --compare may come
 * anywhere. ParseOption tries the table of number options first, then the rest by name, and moves
 * the shared index i past a value it consumes. ParseCount and ParseSize refuse silently and leave
 * the message to their callers, so a bad argument gives one line on stderr and a 0 that is handed
 * up.
 */
#include "bench/run/bench_options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "bench/report/report.h"
#include "bench/report/trust_warning.h"
#include "bench/run/entries.h"
#include "bitmap/bitmap_info.h"
#include "kernels/blend_dispatch.h"
#include "platform/utf8.h"

static const char kProgram[] = "avgblend-bench";

void PrintBenchUsage(FILE* out) {
  fprintf(out,
          "usage: %s [A.bmp B.bmp] [--size WxH]... [--kernel NAME|all]\n"
          "       [--threads N] [--repeat N] [--offset BYTES] [--limit-arrays "
          "MIB]\n"
          "       [--cold] [--pin] [--peers] [--wide] [--json FILE]"
          " [--plot FILE.svg]\n"
          "       %s --compare A.json B.json [C.json [D.json]]\n"
          "\n"
          "Times the averaging blend like avgblend does (100 blends between"
          " two\n"
          "time-stamp counter reads) for each kernel and size, against a"
          " roofline\n"
          "loop of the same loads and stores, on three planes that start on a"
          " 64-byte\n"
          "line. Where a size leaves the L2s of the threads, the dispatcher's"
          " two stores\n"
          "(ordinary and streaming) are timed once at the start, and dispatch"
          " streams\n"
          "from where streaming starts to win.\n"
          "\n"
          "  A.bmp B.bmp     blend these two 32-bit images (same size) instead"
          " of\n"
          "                  synthetic pairs\n"
          "  --size WxH      a synthetic size (W a multiple of 4); repeatable;"
          " the\n"
          "                  default sweeps 32x32 to 3840x2160\n"
          "  --kernel NAME   all (the default) or one of ours:\n"
          "                  ",
          kProgram, kProgram);
  // The names come from the kernel table itself, so a new kernel shows up in the help without a
  // change here. The text above ends in 18 blanks and no newline, which puts the first name in the
  // column of the descriptions.
  char names[512];
  JoinKernelNames(names, sizeof names);
  PrintWrapped(out, names, 18, 18);
  // The three figures at the end are the warning's own thresholds, so the help follows when they
  // change. Two of them are fractions and are printed as percentages.
  fprintf(
      out,
      "  --threads N     run every blend on N threads (default 1)\n"
      "  --repeat N      runs of 100 blends per kernel and size (default"
      " 5)\n"
      "  --offset BYTES  start every plane BYTES (0 to 63) past a 64-byte"
      " line;\n"
      "                  avgblend's own working area puts a plane 0, 16,"
      " 32 or 48\n"
      "                  bytes past one, 16 at 128 KiB and more\n"
      "  --limit-arrays MIB\n"
      "                  the memory limit's three arrays, MIB each (default"
      " 1024,\n"
      "                  128 on a 32-bit build; halved while memory lacks)\n"
      "  --cold          each run of 100 blends on a result plane never"
      " touched before,\n"
      "                  as avgblend's first blend meets it\n"
      "  --pin           one thread per CPU: this one (the threaded"
      " driver's caller)\n"
      "                  on the first this process may run on, the driver's"
      " workers\n"
      "                  on the next ones\n"
      "  --peers         also time libyuv, OpenCV and pixman where they"
      " were\n"
      "                  found at build time\n"
      "  --wide          the table with the fewest, the median and the"
      " most ticks\n"
      "                  of a run of 100 blends (for the nominal port"
      " limit, at the\n"
      "                  faster and the slower core clock)\n"
      "  --json FILE     write the results as JSON\n"
      "  --compare A.json B.json...\n"
      "                  set two to four --json reports side by side: each"
      " size's\n"
      "                  best GB/s, the ratios, the limits, what was measured\n"
      "                  differently and which run is faster where\n"
      "  --plot FILE.svg write an SVG plot of ticks per byte against"
      " working set\n"
      "  --help          show this text\n"
      "  --version       show the version\n"
      "\n"
      "The table: ticks/B, the median run's ticks per result byte and"
      " blend; spread,\n"
      "the median absolute deviation of the runs over their median; GB/s,"
      " both\n"
      "sources read and the result written. roof, port, mem, peer: the time"
      " of the\n"
      "roofline (the faster OR loop), the port limit, the memory limit"
      " (beyond the\n"
      "caches) and the best peer, over the row's: 1.00 is as fast, above it"
      " faster.\n"
      "A ratio passes 1.00 with noise, or where a limit is not one there:"
      " the OR\n"
      "loops are timed like any kernel; mem says c-a where the caches"
      " helped an\n"
      "entry past the limit. check: exact (the byte loop's result; for"
      " dispatch, the\n"
      "kernel it picked) or a peer's largest difference. *: our fastest"
      " entry at the\n"
      "size, dispatch included.\n"
      "\n"
      "A warning follows the table when its figures are not to be trusted:"
      " a row\n"
      "whose runs spread more than %.0f %% (their median absolute deviation"
      " over their\n"
      "median), two readings of the core clock, before and after the sizes,"
      " more\n"
      "than %.0f %% apart, or a load before the run (the 1-minute load average;"
      " on\n"
      "Windows the CPUs busy) that with the run's threads passes the CPUs"
      " by more\n"
      "than %.0f.\n"
      "\n"
      "Exit status: 0, or 1 after an error or when a kernel's result"
      " differs\n"
      "from the byte loop's.\n",
      kTrustSpread * 100, kTrustClockMove * 100, kTrustLoadMargin);
}

int DefaultBenchSizes(BenchSize* sizes) {
  // Fifteen sizes, from 3 * 32 * 32 * 4 = 12288 bytes for three planes to 3 * 3840 * 2160 * 4 =
  // 99532800. They do not pass through CheckSize, so a new one must have a width that is a
  // multiple of 4. The copy below has no bound: the caller's array must hold the whole list, and
  // the list must stay within kMaxBenchSizes.
  static const BenchSize kSweep[] = {
      {32, 32},    {64, 32},     {64, 64},     {128, 64},    {128, 128},
      {256, 128},  {256, 256},   {512, 256},   {640, 480},   {1024, 512},
      {1280, 720}, {1024, 1024}, {1920, 1080}, {2560, 1440}, {3840, 2160},
  };
  int count = (int)(sizeof kSweep / sizeof kSweep[0]);
  memcpy(sizes, kSweep, sizeof kSweep);
  return count;
}

// A whole decimal number from least to most, digits only.
static int ParseCount(const char* text, long least, long most, long* value) {
  // strtol would skip leading blanks and take a sign; asking for a digit first rules out both, and
  // the empty string too.
  if (text[0] < '0' || text[0] > '9') return 0;
  char* end;
  long n = strtol(text, &end, 10);
  // A number too large for a long comes back from strtol as LONG_MAX, which is above the limits
  // used here, so it is refused without a look at errno. Trailing text such as "12k" fails on
  // *end.
  if (*end != '\0' || n < least || n > most) return 0;
  *value = n;
  return 1;
}

static int ParseSize(const char* text, BenchSize* size) {
  char width[16];
  const char* x = strchr(text, 'x');
  long w, h;
  // Splits at the first 'x'. The width must leave room for its terminator, so at most 15
  // characters are copied; a second 'x', as in "64x64x2", lands in the height and fails there as
  // trailing text.
  if (x == NULL || (size_t)(x - text) >= sizeof width) return 0;
  memcpy(width, text, (size_t)(x - text));
  width[x - text] = '\0';
  if (!ParseCount(width, 1, 1L << 20, &w) ||
      !ParseCount(x + 1, 1, 1L << 20, &h))
    return 0;
  size->width = (LONG)w;
  size->height = (LONG)h;
  return 1;
}

static int CheckSize(const char* text, const BenchSize* size) {
  if (size->width % 4 != 0) {
    PrintUtf8(stderr,
              "%s: --size %s: the width must be a multiple of 4, as in"
              " avgblend\n",
              kProgram, text);
    return 0;
  }
  // The cast makes the whole product 64-bit. 16384x16384 needs 3 * 16384 * 16384 * 4 = 3221225472
  // bytes, which a 32-bit int cannot hold; at ParseSize's limit of 2^20 a side the product is 12 *
  // 2^40, still far inside int64_t.
  if (3 * (int64_t)size->width * size->height * 4 > kMaxWorkingArea) {
    PrintUtf8(stderr,
              "%s: --size %s: three planes of this size exceed 2 GiB, as"
              " avgblend refuses\n",
              kProgram, text);
    return 0;
  }
  return 1;
}

// Options take their value as the next argument or after "=".
static int TakeValue(int argc, char** argv, int* i, const char* name,
                     const char** value) {
  const char* arg = argv[*i];
  size_t length = strlen(name);
  // Looking at arg[length] is valid only because IsOption has matched name first, so the character
  // there is '=' or the terminator. The text after "=" may be empty; it is up to the caller to
  // refuse that.
  if (arg[length] == '=') {
    *value = arg + length + 1;
    return 1;
  }
  // The next argument is taken as it stands, even if it begins with '-'. Moving *i onto it keeps
  // the loop in ParseBenchOptions from reading it again as an option or a file name.
  if (*i + 1 >= argc) {
    fprintf(stderr, "%s: %s needs a value (see --help)\n", kProgram, name);
    return 0;
  }
  *i += 1;
  *value = argv[*i];
  return 1;
}

// The plot is only ever SVG, so a name that says otherwise is a mistake.
static int EndsWithSvg(const char* path) {
  size_t length = strlen(path);
  // The name needs something before the ending, so ".svg" alone is refused, while "a.SVG" passes
  // because case is ignored.
  return length > 4 && strcasecmp(path + length - 4, ".svg") == 0;
}

// The options that take a whole number, each within its range; kNoMost
// says only its least.
enum { kNoMost = 1 << 20 };
// One row describes one option completely: ParseNumber checks and stores through it without
// knowing which option it is. The field must be an int, since the store goes through an int
// pointer at that offset, and most must fit in an int.
typedef struct NumberOption {
  const char* name;
  const char* what;
  long least, most;
  size_t field;  // the int it sets in BenchOptions
} NumberOption;

static const NumberOption kNumberOptions[] = {
    {"--threads", "a number", 1, 1024, offsetof(BenchOptions, threads)},
    {"--repeat", "a number", 1, 10000, offsetof(BenchOptions, repeat)},
    {"--offset", "a number", 0, 63, offsetof(BenchOptions, offset)},
    {"--limit-arrays", "a number of MiB", 16, kNoMost,
     offsetof(BenchOptions, limitArrayMib)},
};

// Whether arg is the option name, alone or followed by "=value".
static int IsOption(const char* arg, const char* name) {
  size_t length = strlen(name);
  // The character after the name decides, so "--sizes" is not taken for "--size". It is read only
  // when the first length characters agree, which means arg is at least that long.
  return strncmp(arg, name, length) == 0 &&
         (arg[length] == '\0' || arg[length] == '=');
}

static int ParseNumber(int argc, char** argv, int* i, const NumberOption* o,
                       BenchOptions* options) {
  const char* value;
  long n;
  if (!TakeValue(argc, argv, i, o->name, &value)) return 0;
  if (!ParseCount(value, o->least, o->most, &n)) {
    if (o->most == kNoMost)
      PrintUtf8(stderr, "%s: %s %s: expected %s from %ld up\n", kProgram,
                o->name, value, o->what, o->least);
    else
      PrintUtf8(stderr, "%s: %s %s: expected %s from %ld to %ld\n", kProgram,
                o->name, value, o->what, o->least, o->most);
    return 0;
  }
  *(int*)((char*)options + o->field) = (int)n;
  return 1;
}

static int ParseOption(int argc, char** argv, int* i, BenchOptions* options) {
  const char* arg = argv[*i];
  const char* value;
  // Names are matched whole, so the order of the rows and of the branches below does not matter.
  for (const NumberOption& o : kNumberOptions)
    if (IsOption(arg, o.name)) return ParseNumber(argc, argv, i, &o, options);
  // Switches without a value are compared whole, so "--wide=1" matches no branch and ends as an
  // unknown option.
  if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
    options->help = 1;
  } else if (strcmp(arg, "--version") == 0) {
    options->version = 1;
  } else if (strcmp(arg, "--peers") == 0) {
    options->peers = 1;
  } else if (strcmp(arg, "--wide") == 0) {
    options->wide = 1;
  } else if (strcmp(arg, "--pin") == 0) {
    options->pin = 1;
  } else if (strcmp(arg, "--cold") == 0) {
    options->cold = 1;
  } else if (IsOption(arg, "--calibrate") || IsOption(arg, "--save") ||
             IsOption(arg, "--calibration")) {
    // Gone with the rule file; a script that still passes one learns why.
    fprintf(stderr,
            "%s: %.*s is gone, replaced by timing both stores at the start"
            " of each run\n",
            kProgram, (int)strcspn(arg, "="), arg);
    return 0;
  } else if (strcmp(arg, "--compare") == 0) {
    options->compare = 1;
  } else if (IsOption(arg, "--size")) {
    if (!TakeValue(argc, argv, i, "--size", &value)) return 0;
    BenchSize size;
    if (!ParseSize(value, &size)) {
      PrintUtf8(stderr, "%s: --size %s: expected WIDTHxHEIGHT, e.g. 640x480\n",
                kProgram, value);
      return 0;
    }
    if (!CheckSize(value, &size)) return 0;
    // Checked before the store, so sizeCount never passes the end of sizes. Repeated sizes are
    // kept as separate entries.
    if (options->sizeCount == kMaxBenchSizes) {
      fprintf(stderr, "%s: at most %d sizes\n", kProgram, kMaxBenchSizes);
      return 0;
    }
    options->sizes[options->sizeCount++] = size;
  } else if (IsOption(arg, "--kernel")) {
    if (!TakeValue(argc, argv, i, "--kernel", &value)) return 0;
    options->kernel = value;
  } else if (IsOption(arg, "--json")) {
    if (!TakeValue(argc, argv, i, "--json", &options->jsonPath)) return 0;
  } else if (IsOption(arg, "--plot")) {
    if (!TakeValue(argc, argv, i, "--plot", &options->plotPath)) return 0;
    if (!EndsWithSvg(options->plotPath)) {
      PrintUtf8(stderr,
                "%s: --plot %s: the plot is SVG; give a name ending in"
                " .svg\n",
                kProgram, options->plotPath);
      return 0;
    }
  } else {
    PrintUtf8(stderr, "%s: unknown option %s (see --help)\n", kProgram, arg);
    return 0;
  }
  return 1;
}

// count is how many names were given, which can be more than files holds. The range check
// therefore has to come before the memcpy; after it, count fits both files and options->reports.
static int TakeReports(const char** files, int count, int others,
                       BenchOptions* options) {
  if (others > 0) {
    fprintf(stderr, "%s: --compare takes only the reports to compare\n",
            kProgram);
    return 0;
  }
  if (count < 2 || count > kMaxCompareReports) {
    fprintf(stderr, "%s: --compare takes 2 to %d reports (got %d)\n", kProgram,
            (int)kMaxCompareReports, count);
    return 0;
  }
  memcpy(options->reports, files, sizeof(const char*) * (size_t)count);
  options->reportCount = count;
  return 1;
}

int ParseBenchOptions(int argc, char** argv, BenchOptions* options) {
  // Everything not named below starts as zero or null, which BenchOptions reads as not asked for,
  // or for sizeCount and limitArrayMib as the default.
  memset(options, 0, sizeof *options);
  options->kernel = "all";
  options->threads = 1;
  options->repeat = 5;
  // The images, or with --compare the reports.
  const char* files[kMaxCompareReports + 1] = {};
  int fileCount = 0, others = 0;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    // A lone "-" counts as a file name, not as an option.
    if (arg[0] == '-' && arg[1] != '\0') {
      // Counts the options other than --compare, for TakeReports to refuse. Values are not
      // counted, as ParseOption steps i over them.
      others += strcmp(arg, "--compare") != 0;
      if (!ParseOption(argc, argv, &i, options)) return 0;
      // Returns before the checks on files, so --help works beside a wrong number of images.
      // Arguments after it are not looked at, while a bad one before it has already failed.
      if (options->help || options->version) return 1;
    } else if (fileCount <= kMaxCompareReports) {
      // files has one slot more than the reports allowed. Names beyond that are only counted, so
      // the messages below can give the true number.
      files[fileCount++] = arg;
    } else {
      fileCount++;
    }
  }
  if (options->compare) return TakeReports(files, fileCount, others, options);
  const char** images = files;
  int imageCount = fileCount;
  if (imageCount == 1 || imageCount > 2) {
    fprintf(stderr, "%s: give two images to blend, or none (got %d)\n",
            kProgram, imageCount);
    return 0;
  }
  if (imageCount == 2 && options->sizeCount > 0) {
    fprintf(stderr,
            "%s: --size is for synthetic pairs; the images set the size\n",
            kProgram);
    return 0;
  }
  // With no names both slots are still null from the initializer, and a null image1 is what makes
  // ReadBenchSources use sizes instead.
  options->image1 = images[0];
  options->image2 = images[1];
  return 1;
}
