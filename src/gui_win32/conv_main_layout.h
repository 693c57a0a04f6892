// Where the window's controls go, in pixels, for a client area and a DPI: the stored
// layout drawn at 96 dots per inch, scaled, with its anchors applied. The two panels of
// the layout have no bevel and so no window; their borders are in the places here.
#pragma once

namespace hv::win32 {

struct ControlPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ConvMainPlaces {
  ControlPlace directory_group;
  ControlPlace directory;
  ControlPlace browse;
  ControlPlace files_group;
  ControlPlace files;
  ControlPlace ok;
  ControlPlace cancel;
};

// The stored size, 412 x 242, is the outer size on the system the layout was drawn on,
// whose sizing frame took 4 pixels a side and whose caption 19: the client area below
// is what the controls were placed in, and the window is made to give it on any frame.
inline constexpr int kClientWidth = 404;
inline constexpr int kClientHeight = 215;
// The minimum size 400 x 200, likewise.
inline constexpr int kMinClientWidth = 392;
inline constexpr int kMinClientHeight = 173;

// `pixels` at 96 DPI, at `dpi`, rounded to the nearest.
int ScaleToDpi(int pixels, unsigned dpi);

// The places of the controls in a client area of `width` x `height` at `dpi`; no size
// is below 0.
ConvMainPlaces PlaceControls(int width, int height, unsigned dpi);

}  // namespace hv::win32
