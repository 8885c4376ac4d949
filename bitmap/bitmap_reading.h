// The loader's steps, shared by its own files only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

// What the loader keeps of a file: its headers (info header, masks, colour
// table), then its pixels, and nothing of any gap between them or of what
// follows them, whatever the declared size.
struct ImageExtent {
  int64_t headers;  // bytes from the info header's start to the headers' end
  int64_t pixels;   // width x height x 4
};

// Each returns 1 on success and 0 on failure, having printed its one message
// to stderr.

// Reads the 14-byte file header from the start of file and checks its
// signature.
int ReadFileHeader(FILE* file, BITMAPFILEHEADER* header);

// Checks that the declared file size holds the info header and that the file
// really has that many bytes.
int CheckDeclaredSize(FILE* file, const BITMAPFILEHEADER* header);

// Reads the 40-byte info header (the file positioned after the file header)
// into info, checks what the rest of the program relies on and works out
// what to keep; the size has passed CheckDeclaredSize.
int ReadInfoHeader(FILE* file, const BITMAPFILEHEADER* header, BYTE* info,
                   ImageExtent* extent);

// Fills a payload of extent's two sizes: the info header read already, the
// rest of the headers that follow it, and the pixels from bfOffBits.
int ReadBitmapBody(FILE* file, const BITMAPFILEHEADER* header, const BYTE* info,
                   const ImageExtent* extent, BYTE* payload);
