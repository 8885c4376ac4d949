// Which visual a window is drawn on when the screen's default one holds no
// colours, from lists of visuals as a screen reports them. Xvfb cannot make
// a screen without a TrueColor visual, so that case is only tested here.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/window/visual_choice.h"

namespace {

XVisualInfo Visual(int visualClass, int depth) {
  XVisualInfo info = {};
  info.c_class = visualClass;
  info.depth = depth;
  return info;
}

struct ChoiceCase {
  const char* name;
  std::vector<XVisualInfo> visuals;
  int chosen;
};

TEST(VisualChoiceTest, PrefersDepth24ThenTheDeepestBelow32) {
  const ChoiceCase cases[] = {
      {"none at all", {}, -1},
      {"no TrueColor",
       {Visual(PseudoColor, 8), Visual(StaticGray, 8), Visual(GrayScale, 8),
        Visual(DirectColor, 24), Visual(StaticColor, 8)},
       -1},
      {"8-bit screen", {Visual(PseudoColor, 8), Visual(TrueColor, 8)}, 1},
      {"24 before deeper and shallower",
       {Visual(TrueColor, 32), Visual(TrueColor, 30), Visual(TrueColor, 24),
        Visual(TrueColor, 16)},
       2},
      {"30 before 16", {Visual(TrueColor, 16), Visual(TrueColor, 30)}, 1},
      {"32 only when alone", {Visual(TrueColor, 32), Visual(TrueColor, 8)}, 1},
      {"32 alone", {Visual(PseudoColor, 8), Visual(TrueColor, 32)}, 1},
      {"first of equals", {Visual(TrueColor, 24), Visual(TrueColor, 24)}, 0},
  };
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(ChooseTrueColorVisual(c.visuals.data(), (int)c.visuals.size()),
              c.chosen)
        << c.name;
  }
}

}  // namespace
