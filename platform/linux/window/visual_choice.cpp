/*
 * Gives each visual a single rank and scans the list once for the highest.
 */
#include "platform/linux/window/visual_choice.h"

static int RankVisual(const XVisualInfo* visual) {
  if (visual->c_class != TrueColor) return -1;
  if (visual->depth == 24) return 100;
  if (visual->depth < 32) return visual->depth;
  return 0;
}

int ChooseTrueColorVisual(const XVisualInfo* visuals, int count) {
  int best = -1;
  int bestRank = -1;
  for (int i = 0; i < count; ++i) {
    int rank = RankVisual(&visuals[i]);
    // Strictly greater, so the first of equals stays and a rank of -1 is never chosen.
    if (rank > bestRank) {
      best = i;
      bestRank = rank;
    }
  }
  return best;
}
