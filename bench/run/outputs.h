#pragma once

#include <cstdio>

// The files --json and --plot write: path opened for writing, or null with
// no path or after a message.
FILE* OpenOutput(const char* path);

// Closes file; 0 after a message when it or the writing (written 0) failed.
int CloseOutput(FILE* file, const char* path, int written);

// A run that ends before it has results leaves no empty output behind.
void DiscardOutput(FILE* file, const char* path);
