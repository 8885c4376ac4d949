// The stopwatch of tools/window-bench: an X client that waits for a window
// with a given title to be mapped, times how long it takes until sample
// pixels show the picture, then covers and uncovers the window and times each
// repaint the same way.
//
//   window_probe TITLE REPAINTS X,Y,RRGGBB...
//
// Prints "ready" once it listens, then "map_to_paint_ms T", "mapped_at_ms T"
// (when the map was seen, on CLOCK_MONOTONIC, for a caller that knows when
// the window was asked for) and "repaint_ms T1 T2 ...". The samples are
// compared as 8-bit channels through the window visual's masks; the last one
// listed is looked at first on every poll, so it should be one that is painted
// last (the bottom row).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { kMaxSamples = 64 };
static const double kTimeoutMs = 30000;

struct Sample {
  int x;
  int y;
  unsigned rgb;
};

static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

static int ParseSample(const char* text, Sample* sample) {
  return sscanf(text, "%d,%d,%x", &sample->x, &sample->y, &sample->rgb) == 3;
}

static int TitleContains(Display* d, Window w, const char* title) {
  const char* names[2] = {"_NET_WM_NAME", "WM_NAME"};
  int found = 0;
  for (int i = 0; i < 2 && !found; ++i) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(d, w, XInternAtom(d, names[i], False), 0, 1024,
                           False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != NULL) {
      found = format == 8 && strstr((const char*)data, title) != NULL;
    }
    if (data != NULL) XFree(data);
  }
  return found;
}

// The next event, or 0 once the deadline has passed.
static int NextEventBefore(Display* d, XEvent* event, double deadline) {
  while (XPending(d) == 0) {
    double left = deadline - NowMs();
    if (left <= 0) return 0;
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, (int)left + 1);
  }
  XNextEvent(d, event);
  return 1;
}

static Window WaitForMap(Display* d, const char* title, double* mappedAt) {
  double deadline = NowMs() + kTimeoutMs;
  XEvent event;
  while (NextEventBefore(d, &event, deadline)) {
    if (event.type != MapNotify) continue;
    double at = NowMs();
    if (TitleContains(d, event.xmap.window, title)) {
      *mappedAt = at;
      return event.xmap.window;
    }
  }
  return None;
}

static unsigned ChannelByte(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long max = mask >> shift;
  return (unsigned)(((pixel & mask) >> shift) * 255 / max);
}

static int ShowsSample(Display* d, Window w, const Visual* visual,
                       const Sample* s) {
  XImage* image = XGetImage(d, w, s->x, s->y, 1, 1, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  unsigned rgb = (ChannelByte(pixel, visual->red_mask) << 16) |
                 (ChannelByte(pixel, visual->green_mask) << 8) |
                 ChannelByte(pixel, visual->blue_mask);
  return rgb == s->rgb;
}

static int ShowsAll(Display* d, Window w, const Visual* visual,
                    const Sample* samples, int count) {
  if (!ShowsSample(d, w, visual, &samples[count - 1])) return 0;
  for (int i = 0; i < count - 1; ++i) {
    if (!ShowsSample(d, w, visual, &samples[i])) return 0;
  }
  return 1;
}

static int ShowsNone(Display* d, Window w, const Visual* visual,
                     const Sample* samples, int count) {
  for (int i = 0; i < count; ++i) {
    if (ShowsSample(d, w, visual, &samples[i])) return 0;
  }
  return 1;
}

// Milliseconds from `start` until every sample shows, or -1.
static double TimeUntilShown(Display* d, Window w, const Visual* visual,
                             const Sample* samples, int count, double start) {
  while (!ShowsAll(d, w, visual, samples, count)) {
    if (NowMs() - start > kTimeoutMs) return -1;
    usleep(200);
  }
  return NowMs() - start;
}

// Prints the time from `start` until every sample shows, or says that they
// never did and returns 0.
static int PrintTimeUntilShown(Display* d, Window w, const Visual* visual,
                               const Sample* samples, int count, double start,
                               const char* format) {
  double took = TimeUntilShown(d, w, visual, samples, count, start);
  if (took < 0) {
    fprintf(stderr, "\nwindow_probe: the picture did not show\n");
    return 0;
  }
  printf(format, took);
  fflush(stdout);
  return 1;
}

static Window CreateCover(Display* d, Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  int x, y;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XSetWindowAttributes set;
  memset(&set, 0, sizeof set);
  set.override_redirect = True;
  set.background_pixel = WhitePixel(d, DefaultScreen(d));
  return XCreateWindow(d, DefaultRootWindow(d), x, y, (unsigned)a.width,
                       (unsigned)a.height, 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: window_probe TITLE REPAINTS X,Y,RRGGBB...\n");
    return 2;
  }
  int repaints = atoi(argv[2]);
  Sample samples[kMaxSamples];
  int count = 0;
  for (int i = 3; i < argc && count < kMaxSamples; ++i) {
    if (!ParseSample(argv[i], &samples[count])) {
      fprintf(stderr, "window_probe: bad sample %s\n", argv[i]);
      return 2;
    }
    ++count;
  }
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "window_probe: cannot open display\n");
    return 2;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);

  double mappedAt = 0;
  Window w = WaitForMap(d, argv[1], &mappedAt);
  if (w == None) {
    fprintf(stderr, "window_probe: no window titled %s was mapped\n", argv[1]);
    return 1;
  }
  XWindowAttributes attributes;
  XGetWindowAttributes(d, w, &attributes);
  const Visual* visual = attributes.visual;
  if (!PrintTimeUntilShown(d, w, visual, samples, count, mappedAt,
                           "map_to_paint_ms %.2f\n")) {
    return 1;
  }
  printf("mapped_at_ms %.3f\n", mappedAt);

  Window cover = CreateCover(d, w);
  printf("repaint_ms");
  for (int i = 0; i < repaints; ++i) {
    XMapRaised(d, cover);
    XSync(d, False);
    if (!ShowsNone(d, w, visual, samples, count)) {
      fprintf(stderr, "\nwindow_probe: the cover does not hide the picture\n");
      return 1;
    }
    // Let the program go idle before it is asked to repaint.
    usleep(150 * 1000);
    double start = NowMs();
    XUnmapWindow(d, cover);
    XFlush(d);
    if (!PrintTimeUntilShown(d, w, visual, samples, count, start, " %.2f")) {
      return 1;
    }
  }
  printf("\n");
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
  return 0;
}
