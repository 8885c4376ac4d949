#pragma once

// Progress on stderr: a bar redrawn in place on a terminal, otherwise one
// line as each size starts, so logs stay readable.

// Starts size index (0-based) of count, named name ("640x480").
void StartSizeProgress(int index, int count, const char* name);

// done of total runs at the current size; redraws the bar on a terminal.
void UpdateSizeProgress(int done, int total);

// Clears the bar before the table is printed.
void FinishProgress(void);
