/*
 * Prints up to kMaxCompareReports reports side by side as text. Each run is known by a letter from
 * its place in the array, so the same index picks its letter, its column and its figures
 * throughout. The context of each run comes first, then what was measured differently, the table
 * of speeds and the verdicts. Sizes are matched between reports by width and height, and a figure
 * that a report lacks travels as NAN until it is printed as a dash. Strings from the files pass
 * through Printable before they are printed.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/compare/compare.h"
#include "bench/report/report.h"

// The sizes classed by where their working set fits on a run's host (the
// caches of one core, as the report lists them).
enum { kAtL1 = 1, kAtL2 = 2, kAtL3 = 3, kBeyondTheCaches = 4, kAnySize = 0 };

static char Letter(int run) { return (char)('A' + run); }

// printf onto the end of text, however long the names from the files are.
static void Append(std::string* text, const char* format, ...) {
  // Two lists are needed because the first vsnprintf, which only measures, uses up args. The copy
  // has to be made before that call.
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = vsnprintf(NULL, 0, format, args);
  va_end(args);
  if (length > 0) {
    size_t end = text->size();
    // Room for the terminating zero that vsnprintf writes; the second resize drops it again. The
    // arguments must not point into text itself, since growing it can move its characters.
    text->resize(end + (size_t)length + 1);
    vsnprintf(&(*text)[end], (size_t)length + 1, format, again);
    text->resize(end + (size_t)length);
  }
  va_end(again);
}

// Text from a file, with no byte below 0x20 (nor DEL) reaching a terminal.
static std::string Printable(const std::string& text) {
  std::string safe = text;
  for (char& c : safe)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  return safe;
}

static std::string Bytes(double bytes) {
  char text[16];
  FormatBytes(bytes, text, sizeof text);
  return text;
}

static const char* Plural(int n) { return n == 1 ? "" : "s"; }

static void PrintContext(FILE* out, const CompareReport* r, int run) {
  std::string text;
  char hz[24];
  FormatHz(r->counterHz, 3, hz, sizeof hz);
  Append(&text, "%c %s: avgblend-bench %s, %s; ", Letter(run),
         Printable(r->path).c_str(), Printable(r->version).c_str(),
         Printable(r->date).c_str());
  Append(&text, "%s, %d cores, %d logical CPUs, ", Printable(r->cpu).c_str(),
         r->cores, r->logicalCpus);
  text += "L1d " + Bytes(r->l1d) + ", L2 " + Bytes(r->l2) + ", L3 " +
          Bytes(r->l3) + ", memory " +
          (r->memoryBytes > 0 ? Bytes(r->memoryBytes) : "unknown");
  Append(&text, ", counter %s; ", hz);
  text += Printable(r->os) + ", " + Printable(r->kernel) + "; " +
          Printable(r->compiler) + " " + Printable(r->buildType) + " " +
          Printable(r->flags) + "; ";
  if (std::isnan(r->loadBefore) || std::isnan(r->loadAfter))
    text += "load not available; ";
  else
    Append(&text, "load %.2f before, %.2f after (%s); ", r->loadBefore,
           r->loadAfter, Printable(r->loadHow).c_str());
  Append(&text, "%d thread%s, ", r->threads, Plural(r->threads));
  Append(&text, "offset %d, ", r->offset);
  Append(&text, "median of %d run%s, ", r->repeat, Plural(r->repeat));
  if (r->images[0].empty())
    text += "synthetic pairs.";
  else
    text += "blending " + Printable(r->images[0]) + " and " +
            Printable(r->images[1]) + ".";
  PrintWrapped(out, text.c_str(), 0, 2);
}

// The pointer leads into r->sizes, so it holds only while that vector is unchanged. Null means the
// report did not measure the size.
static const CompareSize* FindSize(const CompareReport* r, int width,
                                   int height) {
  for (const CompareSize& s : r->sizes)
    if (s.width == width && s.height == height) return &s;
  return NULL;
}

// Every size any report measured, by working set.
static std::vector<CompareSize> AllSizes(const CompareReport* reports,
                                         int count) {
  std::vector<CompareSize> sizes;
  for (int i = 0; i < count; i++)
    for (const CompareSize& s : reports[i].sizes) {
      size_t at = 0;
      // Finds the first entry that does not sort before s, by working set and then by width. If
      // that entry has the same width and height, another report has already brought the size in
      // and it is not added again.
      while (at < sizes.size() && (sizes[at].workingSet < s.workingSet ||
                                   (sizes[at].workingSet == s.workingSet &&
                                    sizes[at].width < s.width)))
        at++;
      if (at == sizes.size() || sizes[at].width != s.width ||
          sizes[at].height != s.height)
        sizes.insert(sizes.begin() + (long)at, s);
    }
  return sizes;
}

// "threads (A 1, B 15)" where the reports differ in one figure.
static void AddDifference(std::string* text, const char* what,
                          const CompareReport* reports, int count,
                          int (*figure)(const CompareReport*)) {
  int differ = 0;
  // Comparing with the first report is enough: if none differs from it, all are alike.
  for (int i = 1; i < count; i++)
    differ |= figure(&reports[i]) != figure(&reports[0]);
  if (!differ) return;
  Append(text, "%s%s (", text->empty() ? "" : "; ", what);
  for (int i = 0; i < count; i++)
    Append(text, "%s%c %d", i ? ", " : "", Letter(i), figure(&reports[i]));
  *text += ")";
}

static int Threads(const CompareReport* r) { return r->threads; }
static int Offset(const CompareReport* r) { return r->offset; }
static int Kernels(const CompareReport* r) { return (int)r->kernels.size(); }
static int Images(const CompareReport* r) { return !r->images[0].empty(); }

// What was measured differently, said rather than left in the figures.
static void PrintDifferences(FILE* out, const CompareReport* reports,
                             int count) {
  std::string text;
  AddDifference(&text, "threads", reports, count, Threads);
  AddDifference(&text, "offset", reports, count, Offset);
  AddDifference(&text, "kernels of ours", reports, count, Kernels);
  int blends = 0;
  for (int i = 1; i < count; i++)
    blends |= Images(&reports[i]) != Images(reports);
  if (blends) {
    text += text.empty() ? "what was blended (" : "; what was blended (";
    for (int i = 0; i < count; i++)
      Append(&text, "%s%c %s", i ? ", " : "", Letter(i),
             Images(&reports[i]) ? "two images" : "synthetic pairs");
    text += ")";
  }
  // The sizes some runs lack, gathered by the runs that lack them.
  std::vector<std::string> lacking, sizes;
  for (const CompareSize& s : AllSizes(reports, count)) {
    std::string missing;
    for (int i = 0; i < count; i++)
      if (!FindSize(&reports[i], s.width, s.height))
        Append(&missing, "%s%c", missing.empty() ? "" : ", ", Letter(i));
    if (missing.empty()) continue;
    size_t at = 0;
    while (at < lacking.size() && lacking[at] != missing) at++;
    if (at == lacking.size()) {
      lacking.push_back(missing);
      sizes.emplace_back();
    }
    Append(&sizes[at], "%s%dx%d", sizes[at].empty() ? "" : ", ", s.width,
           s.height);
  }
  for (size_t i = 0; i < lacking.size(); i++)
    text += (text.empty() ? "" : "; ") + sizes[i] + " not in " + lacking[i];
  for (int i = 1; i < count; i++)
    if (reports[i].version != reports[0].version) {
      text += text.empty() ? "" : "; ";
      text += "avgblend-bench versions differ";
      break;
    }
  if (text.empty())
    text = "Measured alike: the same sizes, threads, offset and kernels.";
  else
    text = "Measured differently: " + text + ".";
  PrintWrapped(out, text.c_str(), 0, 2);
}

// NAN and infinity become a dash of the same width, so the columns stay aligned.
static void PrintFigure(FILE* out, double value, int width, int decimals) {
  if (std::isfinite(value))
    fprintf(out, "%*.*f", width, decimals, value);
  else
    fprintf(out, "%*s", width, "-");
}

// One row: a label, a working set, each report's GB/s and each one's over
// the first's.
static void PrintRow(FILE* out, const char* label, const char* workingSet,
                     const double* gbps, int count) {
  fprintf(out, "%-12s%8s", label, workingSet);
  for (int i = 0; i < count; i++) PrintFigure(out, gbps[i], 9, 1);
  // A missing figure spreads through the division: a run without the size gets a dash for its
  // ratio too, and if the first run lacks it, every ratio in the row is a dash. With four reports
  // a row is 12 + 8 + 4 * 9 + 3 * 7 = 77 columns.
  for (int i = 1; i < count; i++) PrintFigure(out, gbps[i] / gbps[0], 7, 2);
  fputc('\n', out);
}

static void PrintTable(FILE* out, const CompareReport* reports, int count) {
  fputs(
      "Our best at each size in GB/s (both sources read and the result "
      "written, at\nthe median run); B/A is B's over A's, above 1 faster.\n",
      out);
  fprintf(out, "%-12s%8s", "size", "set");
  for (int i = 0; i < count; i++) fprintf(out, "%9c", Letter(i));
  for (int i = 1; i < count; i++) fprintf(out, "%5c/%c", Letter(i), 'A');
  fputc('\n', out);
  // Indexed by run and reused for each row, so count must not exceed kMaxCompareReports.
  double gbps[kMaxCompareReports];
  for (const CompareSize& s : AllSizes(reports, count)) {
    for (int i = 0; i < count; i++) {
      const CompareSize* found = FindSize(&reports[i], s.width, s.height);
      gbps[i] = found ? found->bestGbps : NAN;
    }
    char label[24];
    snprintf(label, sizeof label, "%dx%d", s.width, s.height);
    PrintRow(out, label, Bytes(s.workingSet).c_str(), gbps, count);
  }
  for (int i = 0; i < count; i++) gbps[i] = reports[i].portGbps;
  PrintRow(out, "port-limit", "", gbps, count);
  for (int i = 0; i < count; i++) gbps[i] = reports[i].memoryGbps;
  PrintRow(out, "memory-limit", "", gbps, count);
  std::string legend =
      "port-limit: what bare loops of the widest vectors sustain through the "
      "load and store ports, on";
  for (int i = 0; i < count; i++)
    Append(&legend, "%s %c's %d core%s (%s)", i ? "," : "", Letter(i),
           reports[i].portCores, Plural(reports[i].portCores),
           Printable(reports[i].portIsa).c_str());
  legend +=
      "; memory-limit: its median run, streaming beyond the caches on the "
      "run's threads, '-' where no size was beyond them.";
  PrintWrapped(out, legend.c_str(), 0, 2);
}

// The limits are inclusive and belong to the run's own host, so one size can be in different
// classes for two runs. With an L1d of 32 KiB and an L2 of 1 MiB, 48 KiB is kAtL2. A cache size
// given as null is NAN, fails its comparison and leaves the size to the next level.
static int SizeClass(const CompareReport* r, double workingSet) {
  if (workingSet <= r->l1d) return kAtL1;
  if (workingSet <= r->l2) return kAtL2;
  if (workingSet <= r->l3) return kAtL3;
  return kBeyondTheCaches;
}

// "at L1 B by 1.52x": over the sizes every member run measured, in the
// class on each of their hosts, the run whose GB/s have the highest
// geometric mean, and by how much over the next.
static std::string Verdict(const char* where, const CompareReport* reports,
                           const int* members, int memberCount, int sizeClass) {
  // Sums of logarithms stand for the geometric mean, which gives each size the same weight however
  // fast it is. If A reaches 40 and 90 GB/s and B 20 and 45, the means are 60 and 30, and exp of
  // the difference of the sums over 2 sizes is 2.00x.
  double logSum[kMaxCompareReports] = {0};
  int sizes = 0;
  // The first member's sizes suffice, since a size counts only when every member has it.
  for (const CompareSize& s : reports[members[0]].sizes) {
    int everywhere = 1;
    double gbps[kMaxCompareReports];
    for (int m = 0; m < memberCount; m++) {
      const CompareReport* r = &reports[members[m]];
      const CompareSize* found = FindSize(r, s.width, s.height);
      everywhere &= found != NULL && (sizeClass == kAnySize ||
                                      SizeClass(r, s.workingSet) == sizeClass);
      // The 0 for a missing size never reaches log, because the size is skipped first.
      gbps[m] = found ? found->bestGbps : 0;
    }
    if (!everywhere) continue;
    for (int m = 0; m < memberCount; m++) logSum[m] += log(gbps[m]);
    sizes++;
  }
  std::string text = where;
  if (sizes == 0) return text + " no size in common";
  // Needs at least two members, or next stays -1 and is no valid index. On a tie the earlier run
  // is named, by 1.00x.
  int best = 0, next = -1;
  for (int m = 1; m < memberCount; m++)
    if (logSum[m] > logSum[best]) best = m;
  for (int m = 0; m < memberCount; m++)
    if (m != best && (next < 0 || logSum[m] > logSum[next])) next = m;
  Append(&text, " %c by %.2fx", Letter(members[best]),
         exp((logSum[best] - logSum[next]) / sizes));
  return text;
}

// A size that fits L3 but not L2 has no part of its own in this line; it counts only in "over all
// sizes".
static void PrintVerdict(FILE* out, const CompareReport* reports,
                         const int* members, int memberCount,
                         const std::string& label) {
  std::string text =
      label + ": " + Verdict("at L1", reports, members, memberCount, kAtL1) +
      ", " + Verdict("at L2", reports, members, memberCount, kAtL2) + ", " +
      Verdict("beyond the caches", reports, members, memberCount,
              kBeyondTheCaches) +
      ", " +
      Verdict("over all sizes", reports, members, memberCount, kAnySize) + ".";
  PrintWrapped(out, text.c_str(), 0, 2);
}

// "One thread (A, C)" for the runs picked by keep; 0 when fewer than two.
static int Group(const CompareReport* reports, int count,
                 int (*keep)(const CompareReport*), int* members,
                 std::string* label) {
  int n = 0;
  for (int i = 0; i < count; i++)
    if (keep(&reports[i])) members[n++] = i;
  // The label is left as it was when there is no pair to compare, but members may already hold one
  // entry.
  if (n < 2) return 0;
  *label += " (";
  for (int m = 0; m < n; m++)
    Append(label, "%s%c", m ? ", " : "", Letter(members[m]));
  *label += ")";
  return n;
}

static int OneThread(const CompareReport* r) { return r->threads == 1; }
static int AllCpus(const CompareReport* r) {
  // Asking for more than one thread keeps a run on a host with a single CPU out of this group, so
  // no run is in both.
  return r->threads > 1 && r->threads == r->logicalCpus;
}

// Which run is faster where: the runs on one thread among themselves, and
// those on all their CPUs; where neither makes a pair, all the runs.
static void PrintVerdicts(FILE* out, const CompareReport* reports, int count) {
  int members[kMaxCompareReports], n;
  int printed = 0;
  std::string label = "On one thread";
  if ((n = Group(reports, count, OneThread, members, &label)) > 0) {
    PrintVerdict(out, reports, members, n, label);
    printed = 1;
  }
  label = "On all their CPUs";
  if ((n = Group(reports, count, AllCpus, members, &label)) > 0) {
    PrintVerdict(out, reports, members, n, label);
    printed = 1;
  }
  // Once a group has been printed, runs that belong to neither get no verdict. With A and B on one
  // thread and C on 8 of 16 CPUs, only A and B are compared.
  if (printed) return;
  label.clear();
  for (int i = 0; i < count; i++) {
    members[i] = i;
    Append(&label, "%s%c on %d thread%s", i ? ", " : "", Letter(i),
           reports[i].threads, Plural(reports[i].threads));
  }
  PrintVerdict(out, reports, members, count, label);
}

void PrintComparison(const CompareReport* reports, int count, FILE* out) {
  for (int i = 0; i < count; i++) PrintContext(out, &reports[i], i);
  PrintDifferences(out, reports, count);
  fputc('\n', out);
  PrintTable(out, reports, count);
  fputc('\n', out);
  PrintVerdicts(out, reports, count);
}

// All reports are read before anything is printed, so a bad last file leaves no half comparison on
// stdout. The flush comes before ferror so that an error in writing the buffered rest is noticed
// too. The result is 1 on success and 0 on failure.
int RunComparison(const char* const* paths, int count) {
  std::vector<CompareReport> reports((size_t)count);
  for (int i = 0; i < count; i++)
    if (!ReadCompareReport(paths[i], &reports[i])) return 0;
  PrintComparison(reports.data(), count, stdout);
  fflush(stdout);
  return !ferror(stdout);
}
