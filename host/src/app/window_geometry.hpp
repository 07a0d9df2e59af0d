#pragma once
// Where the window goes and how small it may be, in physical pixels: the window's size is given
// in logical pixels (96 dots an inch) and scaled by the monitor's DPI; the frame (title bar and
// borders at that DPI) is added around the client area; outside full screen the window is centred
// in the monitor's work area (the screen less the task bar) and never leaves it, so its title bar
// stays reachable even on a small or highly scaled screen.
namespace vexmoor::app {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// What the frame adds on each side of the client area (the negated result of adjusting an empty
// rectangle for the window's style and DPI).
struct Frame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Logical pixels to physical ones at `dpi` (96 is 100 %), rounded to the nearest pixel.
int scaled(int logical, unsigned dpi);

// The window outside full screen: a client area of `client` logical pixels plus the frame,
// shrunk to fit the work area when it is larger (never below the minimum client size), centred
// in the work area, and moved inside it.
Rect windowedRect(const Rect& workArea, unsigned dpi, const Frame& frame, Size client, Size minimumClient);

// The smallest outer size the window may be dragged to; none (0 × 0) in full screen, where the
// window is the monitor's rectangle whatever its size.
Size minimumTrackSize(unsigned dpi, const Frame& frame, Size minimumClient, bool fullscreen);

}  // namespace vexmoor::app
