// The loader's steps, shared by its own files only.
#pragma once

#include <cstdio>

#include "platform/platform.h"

// Each returns 1 on success and 0 on failure, having printed its one message
// to stderr.

// Reads the 14-byte file header from the start of file and checks its
// signature.
int ReadFileHeader(FILE* file, BITMAPFILEHEADER* header);

// Checks that the declared file size holds the info header and that the file
// really has that many bytes, so the payload can be allocated.
int CheckDeclaredSize(FILE* file, const BITMAPFILEHEADER* header);

// Reads bfSize - 14 bytes from file (positioned after the file header) into
// payload and checks what the rest of the program relies on; the size has
// passed CheckDeclaredSize.
int ReadBitmapBody(FILE* file, const BITMAPFILEHEADER* header, BYTE* payload);
