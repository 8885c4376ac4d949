// The desktop's own file chooser (zenity or kdialog), started as a program,
// and the dialog filter it is given.
#pragma once

#include <limits.h>
#include <stddef.h>

#include "platform/linux/files/path_text.h"

// One description and pattern pair of a dialog filter, as Windows writes it:
// patterns separated by ';'. Both point into the caller's filter.
struct FileFilter {
  const char* description;
  const char* patterns;
};

// Pairs of a filter taken at most; any further ones are not offered.
enum { kMaxFileFilters = 64 };

enum ChooserResult {
  kChooserChosen,
  kChooserCancelled,
  kChooserUnavailable,  // could not be started (what it said is shown)
  kChooserFailed,       // ended with an error, shown with what it said
};

// The pairs of a filter: NUL-terminated description and pattern strings,
// ended by an empty string. Null gives none. Fills filters, an array of
// kMaxFileFilters, and returns how many pairs it holds.
size_t ParseFileFilter(const char* filter, FileFilter* filters);

// 1 with the full path of zenity or kdialog in program, of PATH_MAX bytes,
// when a graphical session is there and one of them is on PATH, else 0.
int FindFileChooser(char* program);

// Shows the chooser with the count filters, the one at index `selected`
// first, and title; returns a ChooserResult. On kChooserChosen path holds
// what the user picked. Its standard error is shown only when it fails.
int RunFileChooser(const char* program, const FileFilter* filters, size_t count,
                   size_t selected, const char* title, PathText* path);
