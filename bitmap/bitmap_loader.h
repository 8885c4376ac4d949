#pragma once

#include <cstdio>

#include "platform/platform.h"

// Each returns 1 on success and 0 on failure; a failure has printed its one
// message to stderr already (a cancelled dialog is silent).

// Lets the user choose an image, loads it into a new payload in *slot and
// fills header. On failure *slot is null if it was allocated here. The
// payload holds the file's headers from offset 14 and then its pixels, and
// the header's bfOffBits is left saying where they start in it.
int LoadBitmapImage(BYTE** slot, BITMAPFILEHEADER* header);

// The same for a path already chosen: opens it, writes its name line to
// lines, loads and checks it, and writes its size line there, each line
// behind lead (ASCII, "" for none). Its errors go to stderr.
int LoadBitmapFileTo(const char* path, FILE* lines, const char* lead,
                     BYTE** slot, BITMAPFILEHEADER* header);

// LoadBitmapFileTo with avgblend's lines: on stdout, as they are.
int LoadBitmapFile(const char* path, BYTE** slot, BITMAPFILEHEADER* header);

// Asks for one existing file; path must hold kPathSize bytes (platform/utf8.h).
int SelectBitmapFile(char* path);
