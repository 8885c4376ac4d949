#include "bench/report/trust_warning.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The targets compare figures at 0.95 of one another: a median that moves
// by more than that from round to round cannot settle them.
const double kTrustSpread = 0.05;
const double kTrustClockMove = 0.05;
const double kTrustLoadMargin = 1.0;

// A reason after the others in text, never past size.
static void AddReason(char* text, size_t size, int* reasons,
                      const char* reason) {
  size_t used = strlen(text);
  snprintf(text + used, size - used, "%s%s", *reasons ? "; " : "", reason);
  ++*reasons;
}

int FormatTrustWarning(const BenchRun* run, char* text, size_t size) {
  snprintf(text, size, "warning: do not trust these figures: ");
  int reasons = 0;
  char reason[160];
  int rows = run->sizeCount * run->entryCount, unsteady = 0;
  double worst = 0;
  for (int i = 0; i < rows; i++) {
    double spread = run->results[i].spread;
    if (!(spread > kTrustSpread)) continue;
    unsteady++;
    worst = fmax(worst, spread);
  }
  if (unsteady) {
    snprintf(reason, sizeof reason,
             "%d of %d rows spread over %.0f %%, up to %.1f %%", unsteady, rows,
             kTrustSpread * 100, worst * 100);
    AddReason(text, size, &reasons, reason);
  }
  if (run->memorySpread > kTrustSpread) {
    snprintf(reason, sizeof reason, "memory limit spread %.1f %%",
             run->memorySpread * 100);
    AddReason(text, size, &reasons, reason);
  }
  double faster = fmax(run->coreCyclesBefore, run->coreCyclesAfter);
  double move = fabs(run->coreCyclesBefore - run->coreCyclesAfter) / faster;
  if (faster > 0 && move > kTrustClockMove) {
    snprintf(reason, sizeof reason, "core clock moved %.1f %%", move * 100);
    AddReason(text, size, &reasons, reason);
  }
  // NAN, a load not known, says nothing.
  if (run->logicalCpus > 0 &&
      run->loadBefore + run->threads > run->logicalCpus + kTrustLoadMargin) {
    snprintf(reason, sizeof reason,
             "load %.2f before, for %d thread%s on %d CPUs", run->loadBefore,
             run->threads, run->threads == 1 ? "" : "s", run->logicalCpus);
    AddReason(text, size, &reasons, reason);
  }
  if (reasons == 0) text[0] = '\0';
  return reasons > 0;
}
