#pragma once

// Progress on stderr: a bar redrawn in place on a terminal, with the time
// spent and the time left, otherwise one line as each size starts, so logs
// stay readable. The bar moves by the work each size is expected to take.

// Starts a run of count sizes, size i expected to take work[i] (SizeWork).
// work must stay valid until FinishProgress.
void StartProgress(const double* work, int count);

// Starts size index (0-based), named name ("640x480").
void StartSizeProgress(int index, const char* name);

// done of total blends at the current size; redraws the bar on a terminal.
void UpdateSizeProgress(double done, double total);

// Clears the bar before the table is printed.
void FinishProgress(void);
