// Where the window goes outside full screen, and how small it may be made.
#include <gtest/gtest.h>

#include "app/window_geometry.hpp"

using namespace vexmoor::app;

namespace {
// A title bar and borders as a desktop draws them at 100 % and at 150 %.
constexpr Frame kFrame100{8, 31, 8, 8};
constexpr Frame kFrame150{11, 45, 11, 11};
constexpr Size kClient{1280, 800};
constexpr Size kMinimum{1024, 600};
}  // namespace

TEST(WindowGeometry, TheWindowIsCentredScaledAndKeptInsideTheWorkArea) {
  const struct {
    const char* name;
    Rect work;
    unsigned dpi;
    Frame frame;
    Rect expected;
  } cases[] = {
      {"1920 x 1080 at 100 %: 1280 x 800 client, centred", {0, 0, 1920, 1040}, 96, kFrame100, {312, 100, 1608, 939}},
      {"task bar at the top", {0, 40, 1920, 1080}, 96, kFrame100, {312, 140, 1608, 979}},
      {"a second monitor to the left", {-1920, 0, 0, 1040}, 96, kFrame100, {-1608, 100, -312, 939}},
      // 1366 x 768 with a 40 px task bar: the full height is taken and the title bar stays on screen.
      {"1366 x 768: shrunk to the work area's height", {0, 0, 1366, 728}, 96, kFrame100, {35, 0, 1331, 728}},
      // 150 %: 1920 x 1200 physical pixels of client would not fit 1920 x 1040.
      {"1920 x 1080 at 150 %: shrunk to the work area", {0, 0, 1920, 1040}, 144, kFrame150, {0, 0, 1920, 1040}},
      {"2560 x 1440 at 125 %", {0, 0, 2560, 1400}, 120, kFrame100, {472, 180, 2088, 1219}},
      // Below the minimum: the minimum wins, with its top left corner inside the work area.
      {"1024 x 600 work area", {0, 0, 1024, 600}, 96, kFrame100, {0, 0, 1040, 639}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect r = windowedRect(c.work, c.dpi, c.frame, kClient, kMinimum);
    EXPECT_EQ(r, c.expected) << r.left << "," << r.top << " " << r.width() << "x" << r.height();
    EXPECT_GE(r.top, c.work.top) << "the title bar is on screen";
    EXPECT_GE(r.left, c.work.left);
    EXPECT_GE(r.width() - c.frame.left - c.frame.right, scaled(kMinimum.width, c.dpi));
    EXPECT_GE(r.height() - c.frame.top - c.frame.bottom, scaled(kMinimum.height, c.dpi));
  }
}

TEST(WindowGeometry, TheMinimumSizeHoldsOutsideFullScreenOnly) {
  EXPECT_EQ(minimumTrackSize(96, kFrame100, kMinimum, false), (Size{1040, 639}));
  EXPECT_EQ(minimumTrackSize(144, kFrame150, kMinimum, false), (Size{1536 + 22, 900 + 56}));
  // A 1280 x 720 monitor at 150 % is 853 x 480 logical pixels: full screen must still cover it.
  EXPECT_EQ(minimumTrackSize(144, kFrame150, kMinimum, true), (Size{0, 0}));
  EXPECT_EQ(scaled(1280, 120), 1600);
  EXPECT_EQ(scaled(1024, 0), 1024) << "an unknown DPI counts as 100 %";
}
