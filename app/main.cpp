/*
 * Loads two images, checks that they match in size, runs the timed blend on them and keeps a
 * window up until the wait loop ends. The pixel pointers are taken from the loaded payloads, and
 * the payloads stay allocated until the loop returns because the window procedure paints from the
 * first.
 */
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/image_globals.h"
#include "bitmap/size_check.h"
#include "app/view_window.h"
#include "app/wait_loop.h"
#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_loader.h"
#include "blend/timed_blend.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/utf8.h"

static void FreeImages(void) {
  free(g_image2);
  g_image2 = NULL;
  free(g_image1);
  g_image1 = NULL;
}

// Can be called with one image or none loaded, as free does nothing for a null pointer.
static int Fail(void) {
  FreeImages();
  KeepErrorOnScreen();
  return -1;
}

int main(int argc, char** argv, char** envp) {
  (void)envp;
  SetUpConsoleOutput();
  if (AnswerCommandLine(argc, argv)) return 0;
  BITMAPFILEHEADER header1;
  BITMAPFILEHEADER header2;
  PlaneSet planes;
  BYTE* area = NULL;
  MSG msg;

  if (!LoadBitmapImage(&g_image1, &header1)) return Fail();
  if (!LoadBitmapImage(&g_image2, &header2)) return Fail();
  if (!CheckSameSize(g_image1, g_image2)) return Fail();
  g_pixels1 = PixelData(g_image1, &header1);
  g_pixels2 = PixelData(g_image2, &header2);

  if (!RunTimedBlend(g_pixels1, g_pixels2, ImageWidth(g_image1),
                     ImageHeight(g_image1), &planes, &area))
    return Fail();
  // Keys typed while a dialog was open are not the one the wait is for.
  DiscardTypeAhead();
  HWND window = CreateViewWindow(g_image1);
  PrintUtf8(stdout, "Enterキーを押せば終わります...");
  // The prompt has no line end; show it while we wait.
  fflush(stdout);
  RunWaitLoop(window, &msg);

  free(g_image1);
  g_image1 = NULL;
  free(g_image2);
  g_image2 = NULL;
  // Aligned memory goes back through _aligned_free; plain free must not get it.
  _aligned_free(area);
  return 0;
}
