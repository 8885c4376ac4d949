// The desktop's own file chooser (zenity or kdialog), started as a program,
// and the dialog filter it is given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One description and pattern pair of a dialog filter, as Windows writes it:
// patterns separated by ';'.
struct FileFilter {
  std::string description;
  std::string patterns;
};

enum ChooserResult {
  kChooserChosen,
  kChooserCancelled,
  kChooserUnavailable,  // could not be started (what it said is shown)
  kChooserFailed,       // ended with an error, shown with what it said
};

// The pairs of a filter: NUL-terminated description and pattern strings,
// ended by an empty string. Null gives none.
std::vector<FileFilter> ParseFileFilter(const char* filter);

// 1 with the full path of zenity or kdialog when a graphical session is
// there and one of them is on PATH, else 0.
int FindFileChooser(std::string* program);

// Shows the chooser with the filters, the one at index `selected` first, and
// title; on kChooserChosen path holds what the user picked. Its standard
// error is shown only when it fails.
int RunFileChooser(const std::string& program,
                   const std::vector<FileFilter>& filters, size_t selected,
                   const char* title, std::string* path);
