// A small X client for the end-to-end tests: finds the program's window by
// its title, reads its contents and properties back, and acts on it the way
// a window manager or a user would.
//
//   x11_probe find TITLE TIMEOUT_MS     prints the window id once it is mapped
//   x11_probe capture WID OUT.ppm       writes the client area as binary PPM
//   x11_probe props WID                 prints title, size and size hints
//   x11_probe close WID                 sends WM_DELETE_WINDOW (the close box)
//   x11_probe cover WID [X Y W H]       covers the window (or the part of it
//                                       given), then uncovers it
//   x11_probe destroy WID               destroys the window from outside
//   x11_probe kill-on create|map MS     prints "ready", then drops the client
//                                       whose top-level window is created or
//                                       mapped first, as the server does to
//                                       one it is done with (XKillClient)
//   x11_probe clipboard TIMEOUT_MS      prints the clipboard's text, then
//                                       leaves the clipboard without owner,
//                                       so an old text is never read again

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string ReadUtf8Property(Display* d, Window w, const char* name) {
  Atom prop = XInternAtom(d, name, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  std::string value;
  if (XGetWindowProperty(d, w, prop, 0, 1024, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data != NULL) {
    if (format == 8) value.assign((const char*)data, count);
    XFree(data);
  }
  return value;
}

static Window FindByTitle(Display* d, Window root, const std::string& title) {
  Window parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && found == 0; i++) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, children[i], &attrs) &&
        attrs.map_state == IsViewable &&
        ReadUtf8Property(d, children[i], "_NET_WM_NAME") == title) {
      found = children[i];
    } else {
      found = FindByTitle(d, children[i], title);
    }
  }
  if (children) XFree(children);
  return found;
}

static int Find(Display* d, const char* title, long timeoutMs) {
  for (long waited = 0; waited <= timeoutMs; waited += 20) {
    Window w = FindByTitle(d, DefaultRootWindow(d), title);
    if (w != 0) {
      printf("0x%lx\n", (unsigned long)w);
      return 0;
    }
    usleep(20000);
  }
  fprintf(stderr, "x11_probe: no window titled %s\n", title);
  return 1;
}

// Bits of one channel scaled to 8, from the visual's mask.
static unsigned Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  unsigned long max = mask >> shift;
  return (unsigned)(((pixel & mask) >> shift) * 255 / max);
}

static int Capture(Display* d, Window w, const char* out) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs)) return 1;
  XImage* image =
      XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (image == NULL) return 1;
  FILE* f = fopen(out, "wb");
  if (f == NULL) return 1;
  fprintf(f, "P6\n%d %d\n255\n", attrs.width, attrs.height);
  for (int y = 0; y < attrs.height; y++)
    for (int x = 0; x < attrs.width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      unsigned char rgb[3] = {(unsigned char)Channel(p, image->red_mask),
                              (unsigned char)Channel(p, image->green_mask),
                              (unsigned char)Channel(p, image->blue_mask)};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
  XDestroyImage(image);
  return 0;
}

static int Props(Display* d, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs)) return 1;
  XSizeHints hints;
  long supplied = 0;
  memset(&hints, 0, sizeof hints);
  XGetWMNormalHints(d, w, &hints, &supplied);
  printf("net_wm_name=%s\n", ReadUtf8Property(d, w, "_NET_WM_NAME").c_str());
  printf("wm_name=%s\n", ReadUtf8Property(d, w, "WM_NAME").c_str());
  printf("size=%dx%d\n", attrs.width, attrs.height);
  printf("min=%dx%d\n", (hints.flags & PMinSize) ? hints.min_width : -1,
         (hints.flags & PMinSize) ? hints.min_height : -1);
  printf("max=%dx%d\n", (hints.flags & PMaxSize) ? hints.max_width : -1,
         (hints.flags & PMaxSize) ? hints.max_height : -1);
  return 0;
}

static int Close(Display* d, Window w) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  return 0;
}

static int Cover(Display* d, Window w, int argc, char** argv) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs)) return 1;
  if (argc == 7) {
    attrs.x += atoi(argv[3]);
    attrs.y += atoi(argv[4]);
    attrs.width = atoi(argv[5]);
    attrs.height = atoi(argv[6]);
  }
  XSetWindowAttributes set;
  set.override_redirect = True;
  set.background_pixel = BlackPixel(d, DefaultScreen(d));
  Window cover =
      XCreateWindow(d, DefaultRootWindow(d), attrs.x, attrs.y, attrs.width,
                    attrs.height, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
  XMapRaised(d, cover);
  XSync(d, False);
  usleep(200000);
  XDestroyWindow(d, cover);
  XSync(d, False);
  return 0;
}

static int KillOn(Display* d, const std::string& stage, long timeoutMs) {
  int wanted = stage == "create" ? CreateNotify : MapNotify;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  struct pollfd ready = {ConnectionNumber(d), POLLIN, 0};
  while (XPending(d) > 0 || poll(&ready, 1, (int)timeoutMs) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != wanted) continue;
    XKillClient(
        d, wanted == CreateNotify ? e.xcreatewindow.window : e.xmap.window);
    XSync(d, False);
    return 0;
  }
  fprintf(stderr, "x11_probe: no window to kill\n");
  return 1;
}

static int Clipboard(Display* d, long timeoutMs) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom target = XInternAtom(d, "AVGBLEND_CLIPBOARD", False);
  XConvertSelection(d, clipboard, XInternAtom(d, "UTF8_STRING", False), target,
                    w, CurrentTime);
  XFlush(d);
  struct pollfd ready = {ConnectionNumber(d), POLLIN, 0};
  while (XPending(d) > 0 || poll(&ready, 1, (int)timeoutMs) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != SelectionNotify) continue;
    if (e.xselection.property == None) break;
    fputs(ReadUtf8Property(d, w, "AVGBLEND_CLIPBOARD").c_str(), stdout);
    XSetSelectionOwner(d, clipboard, None, CurrentTime);
    XSync(d, False);
    return 0;
  }
  fprintf(stderr, "x11_probe: no text on the clipboard\n");
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: x11_probe find|capture|props|close|cover|kill-on|clipboard "
            "...\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "x11_probe: cannot open display\n");
    return 2;
  }
  std::string verb = argv[1];
  int rc = 2;
  if (verb == "find" && argc == 4) {
    rc = Find(d, argv[2], atol(argv[3]));
  } else if (verb == "kill-on" && argc == 4) {
    rc = KillOn(d, argv[2], atol(argv[3]));
  } else if (verb == "clipboard") {
    rc = Clipboard(d, atol(argv[2]));
  } else {
    Window w = (Window)strtoul(argv[2], NULL, 0);
    if (verb == "capture" && argc == 4) rc = Capture(d, w, argv[3]);
    if (verb == "props") rc = Props(d, w);
    if (verb == "close") rc = Close(d, w);
    if (verb == "cover") rc = Cover(d, w, argc, argv);
    if (verb == "destroy") {
      XDestroyWindow(d, w);
      XSync(d, False);
      rc = 0;
    }
  }
  XCloseDisplay(d);
  return rc;
}
