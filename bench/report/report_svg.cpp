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

static void WriteLine(FILE* out, double x1, double y1, double x2, double y2,
                      const char* stroke) {
  fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" %s/>\n",
          x1, y1, x2, y2, stroke);
}

static void WriteGrid(FILE* out, const Axes* a) {
  fprintf(out, "<g font-size=\"12\" fill=\"#333\">\n");
  // Powers of four in binary units, labelled 4K, 16K, ... 1M ...
  for (int p = (int)ceil(a->xMin); p <= (int)a->xMax; p++) {
    if (p % 2) continue;
    double x = PlotX(a, ldexp(1, p));
    static const char* kUnits[] = {"", "K", "M", "G"};
    int shift = p >= 30 ? 30 : p >= 20 ? 20 : p >= 10 ? 10 : 0;
    WriteLine(out, x, kTop, x, kBottom, "stroke=\"#e4e4e4\"");
    fprintf(out,
            "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%d%s</text>\n",
            x, kBottom + 18, 1 << (p - shift), kUnits[shift / 10]);
  }
  // Decades labelled, with fainter lines at 2 and 5 of each.
  for (int d = (int)floor(a->yMin); d <= (int)ceil(a->yMax); d++)
    for (int m : {1, 2, 5}) {
      double v = m * pow(10, d);
      if (log10(v) < a->yMin || log10(v) > a->yMax) continue;
      double y = PlotY(a, v);
      WriteLine(out, kLeft, y, kRight, y,
                m == 1 ? "stroke=\"#d0d0d0\"" : "stroke=\"#eeeeee\"");
      fprintf(out,
              "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\"%s>%g</text>\n",
              kLeft - 6, y + 4, m == 1 ? "" : " fill=\"#888\"", v);
    }
  fprintf(out,
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
          "fill=\"none\" stroke=\"#555\"/>\n</g>\n",
          kLeft, kTop, kRight - kLeft, kBottom - kTop);
}

// A dashed upright line at bytes, labelled: at its head in the middle, or
// at its foot on the side of the smaller sets.
static void WriteMark(FILE* out, const Axes* a, double bytes,
                      const char* colour, const char* dashes, int foot,
                      const char* label) {
  if (bytes <= 0 || log2(bytes) < a->xMin || log2(bytes) > a->xMax) return;
  double x = PlotX(a, bytes);
  char stroke[96];
  snprintf(stroke, sizeof stroke,
           "stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"%s\"", colour,
           dashes);
  WriteLine(out, x, kTop, x, kBottom, stroke);
  char size[16];
  FormatBytes(bytes, size, sizeof size);
  fprintf(out,
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\" "
          "text-anchor=\"%s\">%s %s</text>\n",
          foot ? x - 5 : x, foot ? kBottom - 8 : kTop - 6, colour,
          foot ? "end" : "middle", label, size);
}

// The caches, and where the dispatcher switches to streaming stores.
static void WriteMarks(FILE* out, const BenchRun* run, const Axes* a) {
  const char* names[3] = {"L1d", "L2", "L3"};
  for (int level = 0; level < 3; level++)
    WriteMark(out, a, (double)run->choice.caches[level].bytes, "#3366aa", "6 4",
              0, names[level]);
  char label[32];
  snprintf(label, sizeof label, "%s streams above", DispatchIsa(run));
  WriteMark(out, a, (double)run->choice.streamAbove, kStreamColour, "2 3", 1,
            label);
}

// Our kernels solid, streaming ones dashed, the dispatcher's pick a thin
// black line, peers dotted, the roofline a broad grey band the others
// should sit on.
typedef struct Style {
  const char* colour;
  double width;
  const char* dashes;  // "" for a solid line
} Style;

static Style EntryStyle(const BenchEntry* entry, int index) {
  static const char* kColours[] = {"#8c564b", "#1f77b4", "#17becf",
                                   "#d62728", "#ff7f0e", "#bcbd22",
                                   "#2ca02c", "#9467bd", "#e377c2"};
  int stream = strstr(entry->name, "stream") != NULL;
  if (entry->kind == kBenchRoofline)
    return {stream ? "#d9d9d9" : "#b3b3b3", 8, ""};
  if (entry->kind == kBenchDispatch) return {"#000000", 1.5, ""};
  const char* colour = kColours[index % 9];
  if (entry->kind == kBenchPeer) return {colour, 2, "2 3"};
  return {colour, 2, stream ? "7 3" : ""};
}

static void WriteStroke(FILE* out, const Style* style) {
  fprintf(out, "stroke=\"%s\" stroke-width=\"%g\"", style->colour,
          style->width);
  if (style->dashes[0]) fprintf(out, " stroke-dasharray=\"%s\"", style->dashes);
}

// The points of entry e at each size, at y of its result.
static void WritePoints(FILE* out, const BenchRun* run, const Axes* a, int e,
                        double (*y)(const BenchResult*), int backwards) {
  for (int i = 0; i < run->sizeCount; i++) {
    const BenchResult* r =
        ResultAt(run, backwards ? run->sizeCount - 1 - i : i, e);
    if (r->ticksPerByte > 0)
      fprintf(out, "%.1f,%.1f ", PlotX(a, WorkingSetBytes(r)), PlotY(a, y(r)));
  }
}

static double TicksPerByte(const BenchResult* r) { return r->ticksPerByte; }

// The spread of an entry's runs as a faint band of its colour, and its
// median as a line over it.
static void WriteEntry(FILE* out, const BenchRun* run, const Axes* a, int e,
                       const Style* style, int band) {
  if (band) {
    fprintf(out,
            "<polygon fill=\"%s\" fill-opacity=\"0.18\" stroke=\"none\" "
            "points=\"",
            style->colour);
    WritePoints(out, run, a, e, SpreadHigh, 0);
    WritePoints(out, run, a, e, SpreadLow, 1);
    fputs("\"><title>", out);
    WriteEscaped(out, run->entries[e].name);
    fputs(" spread</title></polygon>\n", out);
    return;
  }
  fputs("<polyline fill=\"none\" stroke-linejoin=\"round\" ", out);
  WriteStroke(out, style);
  fputs(" points=\"", out);
  WritePoints(out, run, a, e, TicksPerByte, 0);
  fputs("\"><title>", out);
  WriteEscaped(out, run->entries[e].name);
  fputs("</title></polyline>\n", out);
}

// The legend's row: a piece of the line and the entry's name.
static void WriteLegend(FILE* out, const BenchEntry* entry, int row,
                        const Style* style) {
  double y = kTop + 14 + 22 * row;
  fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" ",
          kRight + 20, y, kRight + 56, y);
  WriteStroke(out, style);
  fprintf(out, "/>\n<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">", kRight + 64,
          y + 4);
  WriteEscaped(out, entry->name);
  fputs(entry->kind == kBenchPeer       ? " (peer)"
        : entry->kind == kBenchRoofline ? " (OR loop)"
                                        : "",
        out);
  fputs("</text>\n", out);
}

// The bands of spread at the back, then the rooflines, as a broad line behind
// the lines that should reach it, then the others; the legend, and below it
// what the bands are.
static void WriteSeries(FILE* out, const BenchRun* run, const Axes* a) {
  Style styles[64];
  int count = run->entryCount < 64 ? run->entryCount : 64;
  for (int e = 0, colour = 0; e < count; e++) {
    const BenchEntry* entry = &run->entries[e];
    styles[e] = EntryStyle(entry, entry->kind == kBenchRoofline ? 0 : colour++);
  }
  for (int e = 0; e < count; e++) WriteEntry(out, run, a, e, &styles[e], 1);
  for (int pass = 0; pass < 2; pass++)
    for (int e = 0; e < count; e++)
      if ((run->entries[e].kind == kBenchRoofline) == (pass == 0))
        WriteEntry(out, run, a, e, &styles[e], 0);
  for (int e = 0; e < count; e++)
    WriteLegend(out, &run->entries[e], e, &styles[e]);
  fprintf(out,
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">bands: median "
          "&#177; MAD of %d runs</text>\n",
          kRight + 20, kTop + 18 + 22 * count, run->repeat);
}

int WriteBenchPlot(const BenchRun* run, FILE* out) {
  Axes axes = FitAxes(run);
  char hz[32];
  FormatHz(run->tscHz, 2, hz, sizeof hz);
  fprintf(out,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
          "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
          "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
          "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n"
          "<text x=\"%.1f\" y=\"24\" font-size=\"16\" font-weight=\"bold\">"
          "Averaging blend: %s ticks per result byte, %d thread%s</text>\n"
          "<text x=\"%.1f\" y=\"24\" font-size=\"12\" fill=\"#555\" "
          "text-anchor=\"end\">",
          kWidth, kHeight, kWidth, kHeight, kLeft, CounterName(), run->threads,
          run->threads == 1 ? "" : "s", kWidth - 16);
  WriteEscaped(out, run->cpu[0] ? run->cpu : "unknown CPU");
  fprintf(out, ", %s %s, median of %d runs</text>\n", CounterName(), hz,
          run->repeat);
  WriteGrid(out, &axes);
  WriteMarks(out, run, &axes);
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
