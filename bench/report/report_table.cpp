/*
 * Turns a finished BenchRun into the text report: a header on the machine, the dispatcher and the
 * limits, a block of rows for each size, then the notes and any trust warning. PrintBenchTable
 * drives it all and the run is read, not changed. Measured entries and computed limits are both
 * packed into a Row, so PrintRow alone decides how a row looks, under the headings PrintColumns
 * wrote. A size's roofline is gathered while its entries print, which is why the limit rows come
 * below them. NAN stands for a figure that is not there and prints as a dash in the table.
 */
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/host/host_info.h"
#include "bench/host/machine_load.h"
#include "bench/report/report.h"
#include "bench/report/trust_warning.h"
#include "platform/utf8.h"

// The unit is chosen before rounding: 3.5e9 at 3 decimals gives "3.500 GHz", while a rate a hair
// under 1e9 stays in MHz and can round to "1000.000 MHz".
void FormatHz(double hz, int decimals, char* text, size_t size) {
  int giga = hz >= 1e9;
  snprintf(text, size, "%.*f %s", decimals, hz / (giga ? 1e9 : 1e6),
           giga ? "GHz" : "MHz");
}

// Divides by 1024 until the figure is under 1024 or the units run out, so 1536 gives "1.5 KiB" and
// 2 TiB stays "2048 GiB".
void FormatBytes(double bytes, char* text, size_t size) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    unit++;
  }
  // The decimal is dropped where it says nothing or little: 32 KiB is whole, and 150.4 MiB prints
  // as "150 MiB".
  if (bytes == floor(bytes) || bytes >= 100)
    snprintf(text, size, "%.0f %s", bytes, units[unit]);
  else
    snprintf(text, size, "%.1f %s", bytes, units[unit]);
}

static void FormatRatio(double ratio, char* text, size_t size) {
  if (std::isnan(ratio))
    snprintf(text, size, "-");
  else
    snprintf(text, size, "%.2f", ratio);
}

// The check column: "exact" for ours (for dispatch, the kernel it picked,
// which --wide spells "exact: avx2"), a peer's largest difference.
static void FormatCheck(const BenchRun* run, const BenchEntry* entry,
                        const BenchResult* r, char* text, size_t size) {
  // The order of the tests matters: a failed check is told before the kind is looked at, so a
  // dispatch row that differs shows its difference and not the kernel it picked.
  if (!r->checked)
    snprintf(text, size, "-");
  else if (!r->verified)
    snprintf(text, size, "DIFFERS by %d", r->maxDiff);
  else if (entry->kind == kBenchDispatch)
    snprintf(text, size, "%s%s%s", run->wide ? "exact: " : "", DispatchIsa(run),
             r->streamed ? "-stream" : "");
  else if (entry->kind == kBenchKernel)
    snprintf(text, size, "exact");
  else
    snprintf(text, size, "%s %d%s", run->wide ? "max diff" : "diff", r->maxDiff,
             entry->colourOnly ? " (rgb)" : "");
}

// Our fastest entry at one size, dispatch included, or -1.
static int FastestOfOurs(const BenchRun* run, int size) {
  // -1 also means "none yet": the test on it below keeps ResultAt from being called with entry -1.
  // The strict comparison leaves a tie with the earlier entry.
  int best = -1;
  for (int e = 0; e < run->entryCount; e++) {
    int kind = run->entries[e].kind;
    if (kind != kBenchKernel && kind != kBenchDispatch) continue;
    if (best < 0 || ResultAt(run, size, e)->ticksMedian <
                        ResultAt(run, size, best)->ticksMedian)
      best = e;
  }
  return best;
}

static const char* Plural(int n) { return n == 1 ? "" : "s"; }

// Fills lines greedily up to 80 columns and ends with a newline. column is where the cursor
// already stands, indent is what continuation lines start with. Lines break at spaces alone, so a
// word longer than the line runs past the edge, and several spaces in a row come out as one.
void PrintWrapped(FILE* out, const char* text, int column, int indent) {
  const int kColumns = 80;
  for (int first = 1; *text; first = 0) {
    int word = 0;
    while (text[word] && text[word] != ' ') word++;
    // The 1 is the space before the word: at column 70 a word of 9 ends at 80 and stays, one of 10
    // would reach 81 and moves down. The first word never breaks, as the caller has placed the
    // cursor for it.
    if (!first && column + 1 + word > kColumns) {
      fprintf(out, "\n%*s", indent, "");
      column = indent;
    } else if (!first) {
      fputc(' ', out);
      column++;
    }
    // The word is not terminated in text, so the precision is what ends it.
    PrintUtf8(out, "%.*s", word, text);
    // word counts bytes, so text beyond ASCII counts as wider than it looks and may break early.
    column += word;
    text += word;
    while (*text == ' ') text++;
  }
  fputc('\n', out);
}

// Where the dispatcher streams and why.
static void PrintDispatch(FILE* out, const BenchRun* run) {
  // Zero threads in the choice means no timing set a threshold. Returning then also keeps the
  // division for the share of a thread away from zero.
  const BlendChoice* c = &run->choice;
  if (c->threads == 0) {
    fprintf(out,
            "dispatch: %s; stores through the caches: streaming is timed at "
            "the start\nonly for dispatch, when a size leaves the threads' "
            "L2s.\n",
            DispatchIsa(run));
    return;
  }
  char above[16], perThread[16];
  FormatBytes((double)c->streamAbove, above, sizeof above);
  // The cast comes first, so this is a floating division: 24 MiB over 4 threads reads "6 MiB a
  // thread".
  FormatBytes((double)c->streamAbove / c->threads, perThread, sizeof perThread);
  fprintf(out, "dispatch: %s; streams above %s of working set (%s a thread),\n",
          DispatchIsa(run), above, perThread);
  fprintf(out,
          "where timing both kernels at the start put it (%.0f ms, at "
          "%d thread%s).\n",
          c->probeMs, c->threads, Plural(c->threads));
}

// Spelled out where FormatRatio has a dash, since the result stands inside a sentence. It is
// needed when just one of the two readings is missing.
static void FormatLoad(double load, char* text, size_t size) {
  if (std::isnan(load))
    snprintf(text, size, "not available");
  else
    snprintf(text, size, "%.2f", load);
}

static void PrintLoad(const BenchRun* run, FILE* out) {
  // Both readings have to be missing for the short line; with one known, PrintLoad still prints it
  // beside "not available".
  if (std::isnan(run->loadBefore) && std::isnan(run->loadAfter)) {
    fputs("load: not available on this system.\n", out);
    return;
  }
  char before[16], after[16];
  FormatLoad(run->loadBefore, before, sizeof before);
  FormatLoad(run->loadAfter, after, sizeof after);
  fprintf(out, "load: %s before, %s after (%s).\n", before, after,
          MachineLoadName());
}

// "1-3, 8": CPUs in runs of consecutive numbers.
static void FormatCpus(const int* cpus, int count, char* text, size_t size) {
  // snprintf returns the length it wanted, so used can pass size once text is full. The loop's
  // test on used then stops it before size - used could wrap around to a huge value.
  size_t used = 0;
  text[0] = '\0';
  for (int i = 0; i < count && used < size; i++) {
    // Looks ahead while each CPU is one above the last: 1, 2, 3, 8 gives "1-3, 8". The order given
    // is kept, so 2, 1 stays "2, 1".
    int last = i;
    while (last + 1 < count && cpus[last + 1] == cpus[last] + 1) last++;
    // i is nonzero for each run but the first, which makes it the test for the separator.
    int n = last > i ? snprintf(text + used, size - used, "%s%d-%d",
                                i ? ", " : "", cpus[i], cpus[last])
                     : snprintf(text + used, size - used, "%s%d", i ? ", " : "",
                                cpus[i]);
    used += n > 0 ? (size_t)n : 0;
    // Skips the CPUs the range has covered; the loop's own step then moves to the next run.
    i = last;
  }
}

// pinnedCpus[0] belongs to the calling thread and the workers' CPUs follow it. With no pinning
// nothing is printed.
static void PrintPinning(const BenchRun* run, FILE* out) {
  if (run->pinnedCount == 0) return;
  char line[400], workers[320];
  // With one thread pinned the count is 0, so workers becomes an empty string and the first
  // sentence below does not use it.
  FormatCpus(run->pinnedCpus + 1, run->pinnedCount - 1, workers,
             sizeof workers);
  if (run->pinnedCount == 1)
    snprintf(line, sizeof line, "pinned: the one thread to CPU %d.",
             run->pinnedCpus[0]);
  else
    snprintf(line, sizeof line,
             "pinned: a thread a CPU, this one (the threaded driver's caller) "
             "to CPU %d, the workers to %s.",
             run->pinnedCpus[0], workers);
  PrintWrapped(out, line, 0, 2);
}

// The machine beyond its CPU's name: what another run is compared by.
static void PrintMachine(const BenchRun* run, FILE* out) {
  // Indexed by level from zero: L1d, L2, L3. A level of 0 bytes prints as "0 B", while a memory
  // size of 0 is told as "unknown".
  const CacheLevel* caches = run->choice.caches;
  char l1[16], l2[16], l3[16], memory[16], line[512];
  FormatBytes((double)caches[0].bytes, l1, sizeof l1);
  FormatBytes((double)caches[1].bytes, l2, sizeof l2);
  FormatBytes((double)caches[2].bytes, l3, sizeof l3);
  FormatBytes((double)run->memoryBytes, memory, sizeof memory);
  snprintf(line, sizeof line,
           "%d cores, %d logical CPUs; L1d %s, L2 %s, L3 %s; memory %s; %s, "
           "%s.",
           run->cores, run->logicalCpus, l1, l2, l3,
           run->memoryBytes ? memory : "unknown", run->os, run->kernel);
  PrintWrapped(out, line, 0, 2);
}

// What the limits' rows are and how they were had.
static void PrintLimits(const BenchRun* run, FILE* out) {
  // Each limit has its own paragraph, printed when its ticks per byte are above zero; one that was
  // not had leaves no text here. PrintLimitRows asks for the same before it prints the matching
  // row.
  double cycles = run->coreCyclesPerTick;
  const PortCeiling* port = &run->port;
  if (port->ticksPerByte > 0)
    fprintf(out,
            "port-limit: what bare %s loops sustain on each core a size runs "
            "on: %.2f\nloads a cycle alone, %.2f stores alone, %.2f loads "
            "with one store for two;\nthe row at each size is the last, "
            "timed once a round by turns with the entries.\n",
            port->isa, AccessesPerCycle(port->loadTicks, cycles),
            AccessesPerCycle(port->storeTicks, cycles),
            AccessesPerCycle(port->bothTicks, cycles));
  if (run->portNominalTicksPerByte > 0)
    fprintf(out,
            "port-nominal: %s, two %d-byte loads and one %d-byte store per "
            "core cycle,\nat %.2f core cycles per tick: the faster of %.2f "
            "before the sizes and %.2f\nafter (chains of 1e8 dependent adds "
            "timed against the %s).\n",
            run->portIsa, run->portVectorBytes, run->portVectorBytes, cycles,
            run->coreCyclesBefore, run->coreCyclesAfter, CounterName());
  // Three bytes move for each one counted, two read and one written, hence the factor 3. At a 3e9
  // Hz counter and 0.3 ticks a byte that is 3 * 3e9 / 0.3 / 1e9 = 30 GB/s. The best run has the
  // fewest ticks and so the higher rate.
  if (run->memoryTicksPerByte > 0) {
    char arrays[16];
    FormatBytes((double)run->memoryArrayBytes, arrays, sizeof arrays);
    fprintf(out,
            "memory-limit: two reads and one streamed write a byte over 3 x "
            "%s, on %d\nthread%s, each byte once a run, the median "
            "of %d runs taken by\nturns with the kernels: %.1f GB/s (best "
            "%.1f). c-a: cache-assisted, faster\nthan it.\n",
            arrays, run->threads, Plural(run->threads), run->memoryRuns,
            3 * run->tscHz / run->memoryTicksPerByte / 1e9,
            3 * run->tscHz / run->memoryBestTicksPerByte / 1e9);
  }
}

// The lines go from the machine to the run's settings to the limits, and end with the key to the
// ratio columns that the table below needs.
static void PrintHeader(const BenchRun* run, FILE* out) {
  char rate[64], hz[32];
  DescribeCounterRate(rate, sizeof rate);
  FormatHz(run->tscHz, 3, hz, sizeof hz);
  fprintf(out, "CPU %s;\n%s %s, %s.\n", run->cpu[0] ? run->cpu : "unknown",
          CounterName(), hz, rate);
  PrintMachine(run, out);
  PrintLoad(run, out);
  fprintf(out,
          "%d thread%s; median of %d run%s of %d blends for each entry and "
          "size;\nplanes %d bytes past a 64-byte line.\n",
          run->threads, Plural(run->threads), run->repeat, Plural(run->repeat),
          (int)kBlendRepeat, run->offset);
  if (run->cold)
    fputs(
        "cold: each run on a result plane never touched before, as "
        "avgblend's first\nblend meets it (pixman's is seeded with the first "
        "image, so touched).\n",
        out);
  PrintPinning(run, out);
  PrintDispatch(out, run);
  PrintLimits(run, out);
  fputs(
      "roof, port, mem, peer: its time over the row's (above 1.00: faster); "
      "see --help\n",
      out);
}

// One row: the ratios and the check as text, the rest as numbers.
typedef struct Row {
  const char* name;
  // Set on the row FastestOfOurs picked; the limits' rows leave it 0.
  int star;
  double minimum, median, maximum;  // ticks of a run, or NAN
  double spread;                    // or NAN
  double ticksPerByte, gbps;
  // Each is the reference's time over this row's, so above 1 the row is faster than its reference.
  // NAN where there is no reference.
  double roof, port, memory, peer;
  char check[48];
} Row;

// The widths here and in PrintColumns have to change together, or the headings slide off their
// figures. Ratios are made into text first, so that a dash or "c-a" can take a number's place.
static void PrintRow(const BenchRun* run, const Row* row, FILE* out) {
  char name[24], roof[16], port[16], memory[16], peer[16], spread[16];
  snprintf(name, sizeof name, "%s%s", row->name, row->star ? " *" : "");
  FormatRatio(row->roof, roof, sizeof roof);
  FormatRatio(row->port, port, sizeof port);
  // Faster than the memory allows: the caches held part of the working
  // set, and a ratio above 1 would read as beating the memory.
  if (row->memory > 1)
    snprintf(memory, sizeof memory, "c-a");
  else
    FormatRatio(row->memory, memory, sizeof memory);
  FormatRatio(row->peer, peer, sizeof peer);
  // The spread is a fraction: 0.034 prints as "3.4%".
  if (std::isnan(row->spread))
    snprintf(spread, sizeof spread, "-");
  else
    snprintf(spread, sizeof spread, "%.1f%%", row->spread * 100);
  fprintf(out, "  %-15s", name);
  const double ticks[3] = {row->minimum, row->median, row->maximum};
  // The test on wide sits in the loop's condition, so the three tick columns vanish from narrow
  // tables, as their headings do.
  for (int i = 0; run->wide && i < 3; i++) {
    char text[24];
    snprintf(text, sizeof text, "%.0f", ticks[i]);
    fprintf(out, " %12s", std::isnan(ticks[i]) ? "-" : text);
  }
  fprintf(out, " %8.4f %6s %7.1f %5s %5s %5s %5s  %s\n", row->ticksPerByte,
          spread, row->gbps, roof, port, memory, peer, row->check);
}

// The headings for PrintRow, with the same widths and the same choice on wide.
static void PrintColumns(const BenchRun* run, FILE* out) {
  fprintf(out, "  %-15s", "kernel");
  if (run->wide) fprintf(out, " %12s %12s %12s", "min", "median", "max");
  fprintf(out, " %8s %6s %7s %5s %5s %5s %5s  %s\n", "ticks/B", "spread",
          "GB/s", "roof", "port", "mem", "peer", "check");
}

// A limit at one size as a row like the measured ones: ticks for a run,
// and the fewest and most of its readings (NAN without them), whose spread
// is taken as the entries' is.
static void PrintLimitRow(const BenchRun* run, const BenchResult* r,
                          const char* name, double ticks, double minimum,
                          double maximum, double spread, double roofline,
                          const char* check, FILE* out) {
  // The result's bytes over a whole run, at 4 bytes a pixel: 1920x1080 is 8,294,400 for each
  // blend. The cast makes the product floating from the start, so large sizes cannot overflow an
  // int.
  double bytes = (double)r->width * r->height * 4 * (int)kBlendRepeat;
  double seconds = ticks / run->tscHz;
  // Zeroed, which leaves star at 0: a limit is never marked as our fastest.
  Row row = {};
  // The name is more than a label: the memory ratio below is given to the row called
  // "memory-limit" alone, so that string must stay the same here and in PrintLimitRows.
  row.name = name;
  row.minimum = minimum;
  row.median = ticks;
  row.maximum = maximum;
  row.spread = spread;
  row.ticksPerByte = ticks / bytes;
  // Two sources read and one result written make 3 bytes for each result byte. No time gives 0 and
  // not a division by zero.
  row.gbps = seconds > 0 ? 3 * bytes / seconds / 1e9 : 0;
  row.roof = roofline / ticks;
  // For the port-limit row itself both sides are the same ticks, so it reads 1.00; the other
  // limits show how they stand against it.
  row.port =
      PortTicksPerByteAt(run, r) > 0 ? PortLimitTicks(run, r) / ticks : NAN;
  // The port limits against the memory's is no figure of anything.
  row.memory = run->memoryTicksPerByte > 0 && BeyondTheCaches(run, r) &&
                       strcmp(name, "memory-limit") == 0
                   ? MemoryLimitTicks(run, r) / ticks
                   : NAN;
  row.peer = NAN;
  snprintf(row.check, sizeof row.check, "%s", check);
  PrintRow(run, &row, out);
}

// Entry e's row at size s.
static void PrintEntryRow(const BenchRun* run, int s, int e, int best,
                          FILE* out) {
  const BenchEntry* entry = &run->entries[e];
  const BenchResult* r = ResultAt(run, s, e);
  // Not zeroed, unlike the Row in PrintLimitRow: a field added to Row has to be set here too, or
  // PrintRow reads garbage.
  Row row;
  row.name = entry->name;
  // When FastestOfOurs found nothing, best is -1 and no row gets the star.
  row.star = e == best;
  row.minimum = (double)r->ticksMin;
  row.median = (double)r->ticksMedian;
  row.maximum = (double)r->ticksMax;
  row.spread = r->spread;
  row.ticksPerByte = r->ticksPerByte;
  row.gbps = r->gbps;
  row.roof = r->vsRoofline;
  row.port = VsPortLimit(run, r);
  row.memory = VsMemoryLimit(run, r);
  row.peer = r->vsBestPeer;
  FormatCheck(run, entry, r, row.check, sizeof row.check);
  PrintRow(run, &row, out);
}

// The limits' rows at first's size, below the entries.
static void PrintLimitRows(const BenchRun* run, const BenchResult* first,
                           double roofline, FILE* out) {
  // first is the size's first entry. It supplies the width and height for all the limits, and the
  // port loop's samples taken at this size.
  double port = PortTicksPerByteAt(run, first);
  if (port > 0) {
    // Sampled once a round: the median, the fewest and the most.
    double ticks = PortLimitTicks(run, first);
    // The readings are in ticks a byte, so their ratio to port scales the run's ticks: with 1000
    // ticks at 0.10, a best of 0.09 gives 900 and a worst of 0.12 gives 1200. Without samples the
    // three tick figures are equal and the spread is a dash.
    int sampled = first->portTicksPerByte > 0;
    PrintLimitRow(run, first, "port-limit", ticks,
                  sampled ? ticks * first->portBest / port : ticks,
                  sampled ? ticks * first->portWorst / port : ticks,
                  sampled ? first->portSpread : NAN, roofline,
                  run->port.isa ? run->port.isa : "-", out);
    // Nested in the port limit's block, so the nominal row appears only below a port-limit row.
    if (run->portNominalTicksPerByte > 0) {
      // This limit rests on the clock reading in coreCyclesPerTick, which the header gives as the
      // faster of the two, so it serves as both median and minimum.
      double nominal = CoreLimitTicks(run, first, run->portNominalTicksPerByte);
      double slower = fmin(run->coreCyclesBefore, run->coreCyclesAfter);
      // The same cycles at the slower clock take more ticks: 900 at 1.50 cycles a tick become 900
      // * 1.50 / 1.20 = 1125 at 1.20. The spread passed below is then 225 / 2025, or 11.1%.
      double most = nominal * run->coreCyclesPerTick / slower;
      // Of two readings the median absolute deviation is half their
      // difference.
      PrintLimitRow(run, first, "port-nominal", nominal, nominal, most,
                    (most - nominal) / (most + nominal), roofline, run->portIsa,
                    out);
    }
  }
  // Sizes that BeyondTheCaches turns down get no memory row, as the memory does not bound them.
  // Best and worst scale the ticks as they do for the port limit.
  if (run->memoryTicksPerByte > 0 && BeyondTheCaches(run, first)) {
    double ticks = MemoryLimitTicks(run, first);
    PrintLimitRow(
        run, first, "memory-limit", ticks,
        ticks * run->memoryBestTicksPerByte / run->memoryTicksPerByte,
        ticks * run->memoryWorstTicksPerByte / run->memoryTicksPerByte,
        run->memorySpread, roofline, "-", out);
  }
}

// Each size reads entry 0 before its rows, so a run with sizes needs at least one entry, and its
// results must be complete before this is called.
void PrintBenchTable(const BenchRun* run, FILE* out) {
  PrintHeader(run, out);
  for (int s = 0; s < run->sizeCount; s++) {
    const BenchResult* first = ResultAt(run, s, 0);
    char set[16];
    FormatBytes(WorkingSetBytes(first), set, sizeof set);
    fprintf(out, "\nsize %dx%d, working set %s\n", (int)first->width,
            (int)first->height, set);
    PrintColumns(run, out);
    // Has to be known before the first row prints, since the star is part of the name's column.
    int best = FastestOfOurs(run, s);
    // The start for a minimum: the first roofline entry replaces it, and of several the fastest
    // stays. The value is final after the loop, when PrintLimitRows takes it.
    double roofline = INFINITY;
    for (int e = 0; e < run->entryCount; e++) {
      if (run->entries[e].kind == kBenchRoofline)
        roofline = fmin(roofline, (double)ResultAt(run, s, e)->ticksMedian);
      PrintEntryRow(run, s, e, best, out);
    }
    PrintLimitRows(run, first, roofline, out);
  }
  for (int i = 0; i < run->noteCount; i++) {
    // One blank line sets the notes off from the table; without notes there is none.
    if (i == 0) fputc('\n', out);
    PrintWrapped(out, run->notes[i], 0, 2);
  }
  char warning[512];
  // Comes last, so it is what stands nearest the prompt. A return of 0 means there was no reason
  // to warn, and nothing is printed.
  if (FormatTrustWarning(run, warning, sizeof warning)) {
    fputc('\n', out);
    PrintWrapped(out, warning, 0, 2);
  }
}
