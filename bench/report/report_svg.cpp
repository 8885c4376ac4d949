#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/host/host_info.h"
#include "bench/report/report.h"

// The picture: plot area inside the margins, legend on the right.
static const double kWidth = 1030, kHeight = 600;
static const double kLeft = 86, kRight = 760, kTop = 56, kBottom = 530;

typedef struct Axes {
  double xMin, xMax;  // working set, log2
  double yMin, yMax;  // ticks per byte, log10
} Axes;

static double PlotX(const Axes* a, double bytes) {
  return kLeft +
         (log2(bytes) - a->xMin) / (a->xMax - a->xMin) * (kRight - kLeft);
}

static double PlotY(const Axes* a, double ticksPerByte) {
  return kBottom - (log10(ticksPerByte) - a->yMin) / (a->yMax - a->yMin) *
                       (kBottom - kTop);
}

static const char kStreamColour[] = "#aa3377";

static void WriteEscaped(FILE* out, const char* text) {
  for (; *text; text++) {
    if (*text == '<')
      fputs("&lt;", out);
    else if (*text == '>')
      fputs("&gt;", out);
    else if (*text == '&')
      fputs("&amp;", out);
    else
      fputc(*text, out);
  }
}

// The band of a point: the median plus and minus the median absolute
// deviation, in ticks per byte. A deviation as large as the median would
// reach zero, off a log scale, so the band then starts at the fastest run.
static double SpreadHigh(const BenchResult* r) {
  return r->ticksPerByte * (1 + r->spread);
}

static double SpreadLow(const BenchResult* r) {
  if (r->spread < 1) return r->ticksPerByte * (1 - r->spread);
  return r->ticksPerByte * (double)r->ticksMin / (double)r->ticksMedian;
}

static Axes FitAxes(const BenchRun* run) {
  double xLo = INFINITY, xHi = 0, yLo = INFINITY, yHi = 0;
  for (int s = 0; s < run->sizeCount; s++)
    for (int e = 0; e < run->entryCount; e++) {
      const BenchResult* r = ResultAt(run, s, e);
      if (r->ticksPerByte <= 0) continue;
      xLo = std::min(xLo, WorkingSetBytes(r));
      xHi = std::max(xHi, WorkingSetBytes(r));
      yLo = std::min(yLo, SpreadLow(r));
      yHi = std::max(yHi, SpreadHigh(r));
    }
  if (xHi == 0) xLo = 4096, xHi = 1 << 20, yLo = 0.1, yHi = 1;
  // Room for the cache and streaming marks that fall near the measured range.
  const double marks[4] = {
      (double)run->choice.caches[0].bytes, (double)run->choice.caches[1].bytes,
      (double)run->choice.caches[2].bytes, (double)run->choice.streamAbove};
  for (double mark : marks)
    if (mark > 0 && mark > xLo / 4 && mark < xHi * 4) {
      xLo = std::min(xLo, mark);
      xHi = std::max(xHi, mark);
    }
  Axes a;
  a.xMin = floor(log2(xLo) - 0.5);
  a.xMax = ceil(log2(xHi) + 0.5);
  a.yMin = log10(yLo) - 0.08;
  a.yMax = log10(yHi) + 0.08;
  if (a.yMax - a.yMin < 1) a.yMax = a.yMin + 1;
  return a;
}

static void WriteGrid(FILE* out, const Axes* a) {
  fprintf(out, "<g font-size=\"12\" fill=\"#333\">\n");
  // Powers of four in binary units, labelled 4K, 16K, ... 1M ...
  for (int p = (int)ceil(a->xMin); p <= (int)a->xMax; p++) {
    if (p % 2) continue;
    double x = PlotX(a, ldexp(1, p));
    const char* unit = p >= 30 ? "G" : p >= 20 ? "M" : p >= 10 ? "K" : "";
    int shift = p >= 30 ? 30 : p >= 20 ? 20 : p >= 10 ? 10 : 0;
    fprintf(out,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
            "stroke=\"#e4e4e4\"/>\n"
            "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%d%s</text>\n",
            x, kTop, x, kBottom, x, kBottom + 18, 1 << (p - shift), unit);
  }
  // Decades labelled, with fainter lines at 2 and 5 of each.
  for (int d = (int)floor(a->yMin); d <= (int)ceil(a->yMax); d++)
    for (int m : {1, 2, 5}) {
      double v = m * pow(10, d);
      if (log10(v) < a->yMin || log10(v) > a->yMax) continue;
      double y = PlotY(a, v);
      fprintf(out,
              "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
              "stroke=\"%s\"/>\n",
              kLeft, y, kRight, y, m == 1 ? "#d0d0d0" : "#eeeeee");
      fprintf(out,
              "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\"%s>%g</text>\n",
              kLeft - 6, y + 4, m == 1 ? "" : " fill=\"#888\"", v);
    }
  fprintf(out,
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
          "fill=\"none\" stroke=\"#555\"/>\n</g>\n",
          kLeft, kTop, kRight - kLeft, kBottom - kTop);
}

static void WriteCacheMarks(FILE* out, const BenchRun* run, const Axes* a) {
  const char* names[3] = {"L1d", "L2", "L3"};
  for (int level = 0; level < 3; level++) {
    double bytes = (double)run->choice.caches[level].bytes;
    if (bytes <= 0 || log2(bytes) < a->xMin || log2(bytes) > a->xMax) continue;
    double x = PlotX(a, bytes);
    char size[16];
    FormatBytes(bytes, size, sizeof size);
    fprintf(
        out,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
        "stroke=\"#3366aa\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n"
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#3366aa\" "
        "text-anchor=\"middle\">%s %s</text>\n",
        x, kTop, x, kBottom, x, kTop - 6, names[level], size);
  }
}

// Where the dispatcher switches to streaming stores: a line, labelled at its
// foot on the side of the smaller sets.
static void WriteStreamMark(FILE* out, const BenchRun* run, const Axes* a) {
  double bytes = (double)run->choice.streamAbove;
  if (bytes <= 0 || log2(bytes) < a->xMin || log2(bytes) > a->xMax) return;
  double x = PlotX(a, bytes);
  char size[16];
  FormatBytes(bytes, size, sizeof size);
  fprintf(out,
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
          "stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"2 3\"/>\n"
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\" "
          "text-anchor=\"end\">%s streams above %s</text>\n",
          x, kTop, x, kBottom, kStreamColour, x - 5, kBottom - 8, kStreamColour,
          DispatchIsa(run), size);
}

// Colours and dashes: our kernels solid, streaming ones dashed, the
// dispatcher's pick a thin black line, peers dotted, the roofline a broad grey
// band the others should sit on.
static void EntryStyle(const BenchEntry* entry, int index, char* style,
                       size_t size) {
  static const char* kColours[] = {"#8c564b", "#1f77b4", "#17becf",
                                   "#d62728", "#ff7f0e", "#bcbd22",
                                   "#2ca02c", "#9467bd", "#e377c2"};
  const char* colour = kColours[index % 9];
  if (entry->kind == kBenchRoofline) {
    snprintf(style, size, "stroke=\"%s\" stroke-width=\"8\"",
             strstr(entry->name, "stream") ? "#d9d9d9" : "#b3b3b3");
  } else if (entry->kind == kBenchDispatch) {
    snprintf(style, size, "stroke=\"#000000\" stroke-width=\"1.5\"");
  } else if (entry->kind == kBenchPeer) {
    snprintf(style, size,
             "stroke=\"%s\" stroke-width=\"2\" stroke-dasharray=\"2 3\"",
             colour);
  } else {
    snprintf(style, size, "stroke=\"%s\" stroke-width=\"2\"%s", colour,
             strstr(entry->name, "stream") ? " stroke-dasharray=\"7 3\"" : "");
  }
}

// The "#rrggbb" a style's stroke is drawn in.
static void StyleColour(const char* style, char colour[8]) {
  const char* hash = strstr(style, "#");
  snprintf(colour, 8, "%.7s", hash ? hash : "#000000");
}

// The spread of an entry's runs as a faint band of its colour along its line.
static void WriteSpread(FILE* out, const BenchRun* run, const Axes* a, int e,
                        const char* style) {
  char colour[8];
  StyleColour(style, colour);
  fprintf(out,
          "<polygon fill=\"%s\" fill-opacity=\"0.18\" stroke=\"none\" "
          "points=\"",
          colour);
  for (int s = 0; s < run->sizeCount; s++) {
    const BenchResult* r = ResultAt(run, s, e);
    if (r->ticksPerByte > 0)
      fprintf(out, "%.1f,%.1f ", PlotX(a, WorkingSetBytes(r)),
              PlotY(a, SpreadHigh(r)));
  }
  for (int s = run->sizeCount - 1; s >= 0; s--) {
    const BenchResult* r = ResultAt(run, s, e);
    if (r->ticksPerByte > 0)
      fprintf(out, "%.1f,%.1f ", PlotX(a, WorkingSetBytes(r)),
              PlotY(a, SpreadLow(r)));
  }
  fputs("\"><title>", out);
  WriteEscaped(out, run->entries[e].name);
  fputs(" spread</title></polygon>\n", out);
}

static void WriteLine(FILE* out, const BenchRun* run, const Axes* a, int e,
                      const char* style) {
  fprintf(out, "<polyline fill=\"none\" stroke-linejoin=\"round\" %s points=\"",
          style);
  for (int s = 0; s < run->sizeCount; s++) {
    const BenchResult* r = ResultAt(run, s, e);
    if (r->ticksPerByte > 0)
      fprintf(out, "%.1f,%.1f ", PlotX(a, WorkingSetBytes(r)),
              PlotY(a, r->ticksPerByte));
  }
  fprintf(out, "\"><title>");
  WriteEscaped(out, run->entries[e].name);
  fprintf(out, "</title></polyline>\n");
  if (run->entries[e].kind == kBenchRoofline) return;
  // A dot on each measured size, in the line's colour.
  char fill[8];
  StyleColour(style, fill);
  for (int s = 0; s < run->sizeCount; s++) {
    const BenchResult* r = ResultAt(run, s, e);
    if (r->ticksPerByte > 0)
      fprintf(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.8\" fill=\"%s\"/>\n",
              PlotX(a, WorkingSetBytes(r)), PlotY(a, r->ticksPerByte), fill);
  }
}

static void WriteLegendEntry(FILE* out, const BenchEntry* entry, int row,
                             const char* style) {
  double y = kTop + 14 + 22 * row;
  fprintf(out,
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" %s/>\n"
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">",
          kRight + 20, y, kRight + 56, y, style, kRight + 64, y + 4);
  WriteEscaped(out, entry->name);
  fputs(entry->kind == kBenchPeer       ? " (peer)"
        : entry->kind == kBenchRoofline ? " (OR loop)"
                                        : "",
        out);
  fputs("</text>\n", out);
}

// What the bands and the streaming line mean, below the entries.
static void WriteLegendKey(FILE* out, const BenchRun* run, int row) {
  double y = kTop + 14 + 22 * row;
  fprintf(out,
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"36\" height=\"12\" "
          "fill=\"#555\" fill-opacity=\"0.18\" stroke=\"none\"/>\n"
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">median &#177; "
          "MAD of %d runs</text>\n",
          kRight + 20, y - 6, kRight + 64, y + 4, run->repeat);
  y += 22;
  fprintf(out,
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
          "stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"2 3\"/>\n"
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">streaming "
          "threshold</text>\n",
          kRight + 20, y, kRight + 56, y, kStreamColour, kRight + 64, y + 4);
}

// The bands of spread at the back, then the rooflines, as a broad line behind
// the lines that should reach it, then the others.
static void WriteSeries(FILE* out, const BenchRun* run, const Axes* a) {
  char styles[64][160];
  int count = run->entryCount < 64 ? run->entryCount : 64;
  int colour = 0;
  for (int e = 0; e < count; e++) {
    const BenchEntry* entry = &run->entries[e];
    EntryStyle(entry, entry->kind == kBenchRoofline ? 0 : colour++, styles[e],
               sizeof styles[e]);
  }
  for (int e = 0; e < count; e++) WriteSpread(out, run, a, e, styles[e]);
  for (int pass = 0; pass < 2; pass++)
    for (int e = 0; e < count; e++)
      if ((run->entries[e].kind == kBenchRoofline) == (pass == 0))
        WriteLine(out, run, a, e, styles[e]);
  for (int e = 0; e < count; e++)
    WriteLegendEntry(out, &run->entries[e], e, styles[e]);
  WriteLegendKey(out, run, count);
}

int WriteBenchPlot(const BenchRun* run, FILE* out) {
  Axes axes = FitAxes(run);
  fprintf(out,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
          "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
          "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
          "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n",
          kWidth, kHeight, kWidth, kHeight);
  fprintf(out,
          "<text x=\"%.1f\" y=\"24\" font-size=\"16\" font-weight=\"bold\">"
          "Averaging blend: %s ticks per result byte, %d thread%s</text>\n",
          kLeft, CounterName(), run->threads, run->threads == 1 ? "" : "s");
  fprintf(out,
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#555\" "
          "text-anchor=\"end\">",
          kWidth - 16, 24.0);
  WriteEscaped(out, run->cpu[0] ? run->cpu : "unknown CPU");
  char hz[32];
  FormatHz(run->tscHz, 2, hz, sizeof hz);
  fprintf(out, ", %s %s, median of %d runs</text>\n", CounterName(), hz,
          run->repeat);
  WriteGrid(out, &axes);
  WriteCacheMarks(out, run, &axes);
  WriteStreamMark(out, run, &axes);
  WriteSeries(out, run, &axes);
  fprintf(out,
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\" text-anchor=\"middle\">"
          "working set: both sources and the result (bytes, log scale)</text>\n"
          "<text transform=\"translate(22 %.1f) rotate(-90)\" font-size=\"13\" "
          "text-anchor=\"middle\">ticks per result byte (log scale; lower is "
          "faster)</text>\n</svg>\n",
          (kLeft + kRight) / 2, kBottom + 44, (kTop + kBottom) / 2);
  return !ferror(out);
}
