#pragma once

// Plays the user at this process's file-open dialog from another thread.

#include <atomic>
#include <string>
#include <thread>

struct DialogAnswer {
  std::thread thread;
  std::atomic<bool> seen{false};     // the dialog appeared and was answered
  std::atomic<bool> refused{false};  // it did not take the path
  std::atomic<bool> stop{false};     // the dialog call has returned
};

// Waits up to ten seconds for the dialog, then types path into its file name
// box and presses Open, or cancels it when path is empty. A dialog still
// open ten seconds later is cancelled, and refused set. Call it before the
// code that opens the dialog, and FinishAnswering once that code returns.
void StartAnswering(DialogAnswer* answer, const std::wstring& path);

// Waits for the answering thread; true if it found the dialog.
bool FinishAnswering(DialogAnswer* answer);
