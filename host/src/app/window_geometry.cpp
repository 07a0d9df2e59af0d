#include "window_geometry.hpp"

#include <algorithm>

namespace vexmoor::app {

int scaled(int logical, unsigned dpi) {
  if (dpi == 0) dpi = 96;
  return static_cast<int>((static_cast<long long>(logical) * dpi + 48) / 96);
}

Rect windowedRect(const Rect& work, unsigned dpi, const Frame& frame, Size client, Size minimumClient) {
  const int frameW = frame.left + frame.right, frameH = frame.top + frame.bottom;
  const int minW = scaled(minimumClient.width, dpi) + frameW;
  const int minH = scaled(minimumClient.height, dpi) + frameH;
  const int w = std::max(minW, std::min(scaled(client.width, dpi) + frameW, work.width()));
  const int h = std::max(minH, std::min(scaled(client.height, dpi) + frameH, work.height()));
  int left = work.left + (work.width() - w) / 2;
  int top = work.top + (work.height() - h) / 2;
  // A window larger than the work area (a screen below the minimum size) keeps its top left
  // corner, and so its title bar, on screen.
  left = std::max(work.left, std::min(left, work.right - w));
  top = std::max(work.top, std::min(top, work.bottom - h));
  return {left, top, left + w, top + h};
}

Size minimumTrackSize(unsigned dpi, const Frame& frame, Size minimumClient, bool fullscreen) {
  if (fullscreen) return {0, 0};
  return {scaled(minimumClient.width, dpi) + frame.left + frame.right,
          scaled(minimumClient.height, dpi) + frame.top + frame.bottom};
}

}  // namespace vexmoor::app
