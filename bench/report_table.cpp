/*
 * Prints a BenchRun as a fixed-width table with a line for each entry at each size, below a header
 * on the counter, the dispatcher's streaming rule and the port limit. PrintBenchTable finds a
 * size's fastest kernel first, since the star goes into the name, then prints the entries while it
 * collects the fastest roofline, and closes the size with the port limit's row, which is compared
 * with that roofline. Numbers that may be missing are made into text first so that a dash can
 * replace them. The heading, the entry rows and the port limit's row each have their own format
 * string, and the three must keep the same widths.
 */
#include <cmath>
#include <cinttypes>
#include <cstdio>

#include "bench/host_info.h"
#include "bench/report.h"

// Below 1e9 the rate is given in MHz: 2.5e9 at 1 decimal is "2.5 GHz", 8e8 is "800.0 MHz".
void FormatHz(double hz, int decimals, char* text, size_t size) {
  int giga = hz >= 1e9;
  snprintf(text, size, "%.*f %s", decimals, hz / (giga ? 1e9 : 1e6),
           giga ? "GHz" : "MHz");
}

// Scales by 1024 and stops at GiB, the last unit, whatever the size: 3,145,728 takes two steps and
// gives "3 MiB".
void FormatBytes(double bytes, char* text, size_t size) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    unit++;
  }
  // One decimal is kept just for broken figures under 100, such as "2.5 MiB"; 300.7 KiB becomes
  // "301 KiB".
  if (bytes == floor(bytes) || bytes >= 100)
    snprintf(text, size, "%.0f %s", bytes, units[unit]);
  else
    snprintf(text, size, "%.1f %s", bytes, units[unit]);
}

// NAN means there was nothing to compare with, and a dash keeps it from looking like a result.
static void FormatRatio(double ratio, char* text, size_t size) {
  if (std::isnan(ratio))
    snprintf(text, size, "-");
  else
    snprintf(text, size, "%.2f", ratio);
}

static void FormatCheck(const BenchRun* run, const BenchEntry* entry,
                        const BenchResult* r, char* text, size_t size) {
  // Unchecked comes first, as the verdict and the difference mean something only after a check. A
  // peer that passed still shows its largest difference, where our kernels just say "exact".
  if (!r->checked)
    snprintf(text, size, "-");
  else if (!r->verified)
    snprintf(text, size, "DIFFERS by %d", r->maxDiff);
  else if (entry->kind == kBenchDispatch)
    snprintf(text, size, "exact: %s%s", run->dispatchIsa,
             r->streamed ? "-stream" : "");
  else if (entry->kind == kBenchKernel)
    snprintf(text, size, "exact");
  else
    snprintf(text, size, "max diff %d%s", r->maxDiff,
             entry->colourOnly ? " (rgb)" : "");
}

// Our fastest kernel at one size, or -1.
static int FastestKernel(const BenchRun* run, int size) {
  // Dispatch does not compete here, so its row can be faster than the one with the star. Equal
  // medians leave the star with the earlier kernel.
  int best = -1;
  for (int e = 0; e < run->entryCount; e++) {
    if (run->entries[e].kind != kBenchKernel) continue;
    if (best < 0 || ResultAt(run, size, e)->ticksMedian <
                        ResultAt(run, size, best)->ticksMedian)
      best = e;
  }
  return best;
}

// Tells the rule in force and where it came from. The text picks up from an earlier sentence about
// the dispatcher, so it has to be printed right after one.
void PrintStreamRule(FILE* out, const StreamRule* rule, const char* ruleFile,
                     int hypervisor) {
  // What the CPU says of its L3, at index 2, against what the rule works with. The two can differ
  // when a file supplied the rule, so both numbers are printed then.
  int described = g_blendCaches[2].sharedBy;
  int sharing = RuleL3SharedBy(g_blendCaches, rule);
  fprintf(out,
          "Its rule: a thread streams once its share passes %.3g of its L2 and "
          "its share\nof the L3, the L3 shared by %d thread%s",
          rule->shareOfCache, sharing, sharing == 1 ? "" : "s");
  if (ruleFile)
    fprintf(out, ",\nas %s measured it (the CPU describes %d).\n", ruleFile,
            described);
  else
    fputs(", as the CPU describes it.\n", out);
  // Left out when a file gave the rule, since its sharing was measured and does not rest on what
  // CPUID shows in a virtual machine.
  if (hypervisor && ruleFile == NULL)
    fputs(
        "The CPU runs under a hypervisor, whose CPUID need not show how the "
        "host shares\nits L3s: --calibrate --threads N --save FILE measures "
        "it, --calibration FILE\nuses it.\n",
        out);
}

// The order counts: PrintStreamRule begins with "Its rule", which refers to the dispatcher named
// just before, and the headings come last, right above the rows.
static void PrintHeader(const BenchRun* run, FILE* out) {
  char rate[64], hz[32];
  DescribeCounterRate(rate, sizeof rate);
  FormatHz(run->tscHz, 3, hz, sizeof hz);
  fprintf(out,
          "CPU %s, %s %s (%s), %d "
          "thread%s,\nmedian and minimum ticks of %d run%s of 100 blends.\n",
          run->cpu[0] ? run->cpu : "unknown", CounterName(), hz, rate,
          run->threads, run->threads == 1 ? "" : "s", run->repeat,
          run->repeat == 1 ? "" : "s");
  char above[16], perThread[16], cache[16];
  FormatBytes((double)run->streamAbove, above, sizeof above);
  // The share of one thread, divided as floating point: 48 MiB at 8 threads is "6 MiB". threads
  // must not be zero.
  FormatBytes((double)run->streamAbove / run->threads, perThread,
              sizeof perThread);
  FormatBytes((double)run->cachePerThread, cache, sizeof cache);
  fprintf(out,
          "The dispatcher picks %s here and, at %d thread%s, streams for "
          "working sets\nabove %s (%s a thread, of the %s of cache each "
          "can use).\n",
          run->dispatchIsa, run->threads, run->threads == 1 ? "" : "s", above,
          perThread, cache);
  PrintStreamRule(out, &run->streamRule, run->ruleFile, run->hypervisor);
  // One core gets its own wording; with more, the limit holds for each of them. Without a port
  // limit neither text is printed, nor are the rows for it.
  if (run->portTicksPerByte > 0 && PortLimitCores(run) == 1)
    fprintf(out,
            "port-limit: two %d-byte loads and one %d-byte store per core "
            "cycle, at %.2f\ncore cycles per tick (the core clock timed with "
            "a chain of 1e8 dependent adds\nagainst the %s).\n",
            run->portVectorBytes, run->portVectorBytes, run->coreCyclesPerTick,
            CounterName());
  else if (run->portTicksPerByte > 0)
    fprintf(out,
            "port-limit: two %d-byte loads and one %d-byte store per core "
            "cycle on each of %d\ncores, at %.2f core cycles per tick (the "
            "core clock timed with a chain of 1e8\ndependent adds against "
            "the %s).\n",
            run->portVectorBytes, run->portVectorBytes, PortLimitCores(run),
            run->coreCyclesPerTick, CounterName());
  fprintf(out,
          "ticks/B: per result byte and blend. GB/s: both sources read and "
          "the result\nwritten. vs roof, vs port, vs peer: the roofline's, "
          "the port limit's and the\nbest peer's median over this one (1.00 "
          "= as fast). spread: median absolute\ndeviation. *: our fastest "
          "kernel.\n\n");
  // The widths are those of the rows in PrintBenchTable and PrintPortLimitRow. The spread has 6
  // columns here because the rows print 5 for the number and one for the percent sign.
  fprintf(out, "%-10s %9s  %-16s %12s %12s %6s %8s %7s %7s %7s %7s  %s\n",
          "size", "set", "kernel", "median", "min", "spread", "ticks/B", "GB/s",
          "vs roof", "vs port", "vs peer", "check");
}

// What the ports allow at one size, as a row like the measured ones.
static void PrintPortLimitRow(const BenchRun* run, const BenchResult* r,
                              double roofline, FILE* out) {
  // The limit is worked out and not sampled, so it has no minimum or spread and shows dashes
  // there. It is its own reference, hence the fixed 1.00 under "vs port".
  double ticks = PortLimitTicks(run, r);
  // Floating from the first factor on, so that a large size times the blends of a run cannot
  // overflow.
  double bytes = (double)r->width * r->height * 4 * (int)kBlendRepeat;
  double seconds = ticks / run->tscHz;
  char roof[16];
  // Without a roofline entry roofline is NAN, the ratio is NAN too, and a dash is printed.
  FormatRatio(roofline / ticks, roof, sizeof roof);
  // GB/s counts the two sources and the result: 1e9 result bytes in 0.1 s make 3 * 1e9 / 0.1 / 1e9
  // = 30. The size columns stay blank, as the size's first row has them.
  fprintf(out,
          "%-10s %9s  %-16s %12.0f %12s %6s %8.4f %7.2f %7s %7.2f %7s  %s\n",
          "", "", "port-limit", ticks, "-", "-", PortLimitTicksPerRunByte(run),
          seconds > 0 ? 3 * bytes / seconds / 1e9 : 0, roof, 1.0, "-", "-");
}

void PrintBenchTable(const BenchRun* run, FILE* out) {
  PrintHeader(run, out);
  for (int s = 0; s < run->sizeCount; s++) {
    int best = FastestKernel(run, s);
    // NAN marks that no roofline has been seen at this size yet.
    double roofline = NAN;
    for (int e = 0; e < run->entryCount; e++) {
      const BenchEntry* entry = &run->entries[e];
      const BenchResult* r = ResultAt(run, s, e);
      // Empty again for each entry, so that the size and its working set appear on the size's
      // first row alone.
      char size[24] = "", set[16] = "", name[24], roof[16], port[16], peer[16],
           check[48];
      if (e == 0) {
        snprintf(size, sizeof size, "%dx%d", (int)r->width, (int)r->height);
        FormatBytes(WorkingSetBytes(r), set, sizeof set);
      }
      // Written as "not at least" because a comparison with NAN is false: the first roofline is
      // then taken. After 900, a median of 850 replaces it and 870 does not.
      if (entry->kind == kBenchRoofline &&
          !((double)r->ticksMedian >= roofline))
        roofline = (double)r->ticksMedian;
      // best is -1 when the run has no kernel of ours, and then no name gets the star.
      snprintf(name, sizeof name, "%s%s", entry->name, e == best ? " *" : "");
      FormatRatio(r->vsRoofline, roof, sizeof roof);
      FormatRatio(VsPortLimit(run, r), port, sizeof port);
      FormatRatio(r->vsBestPeer, peer, sizeof peer);
      FormatCheck(run, entry, r, check, sizeof check);
      fprintf(out,
              "%-10s %9s  %-16s %12" PRIu64 " %12" PRIu64
              " %5.1f%% %8.4f %7.2f %7s %7s %7s  %s\n",
              size, set, name, r->ticksMedian, r->ticksMin, r->spread * 100,
              r->ticksPerByte, r->gbps, roof, port, peer, check);
    }
    // Must follow the loop, when the roofline is final. Entry 0 stands for the size, as the limit
    // needs just its dimensions and threads.
    if (run->portTicksPerByte > 0)
      PrintPortLimitRow(run, ResultAt(run, s, 0), roofline, out);
  }
  // The first note carries the blank line that parts the notes from the table.
  for (int i = 0; i < run->noteCount; i++)
    fprintf(out, "%s%s\n", i == 0 ? "\n" : "", run->notes[i]);
}
