#include "gui_win32/conv_main_layout.h"

#include <algorithm>

namespace hv::win32 {
namespace {

// The stored layout at 96 DPI.
constexpr int kFormBorder = 4;
constexpr int kDirectoryGroupHeight = 49;
constexpr int kDirectoryTop = 16;      // edit box and browse button, in their group
constexpr int kDirectoryLeft = 8;
constexpr int kDirectoryHeight = 21;
constexpr int kBrowseSize = 21;
constexpr int kBrowseRightGap = 8;     // browse button to the group's right edge
constexpr int kEditToBrowseGap = 7;
// A group box's children start below its caption (a line of the 8-point face, 13) and
// inside its 3-D frame (2 a side); the list's panel adds its border of 4.
constexpr int kGroupCaptionHeight = 13;
constexpr int kGroupFrame = 2;
constexpr int kListPanelBorder = 4;
constexpr int kButtonPanelHeight = 31;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 11;

ControlPlace Place(int left, int top, int width, int height) {
  return {left, top, std::max(width, 0), std::max(height, 0)};
}

}  // namespace

int ScaleToDpi(int pixels, unsigned dpi) {
  long long scaled = static_cast<long long>(pixels) * dpi;
  return static_cast<int>((scaled + (scaled >= 0 ? 48 : -48)) / 96);
}

ConvMainPlaces PlaceControls(int width, int height, unsigned dpi) {
  auto s = [dpi](int pixels) { return ScaleToDpi(pixels, dpi); };
  ConvMainPlaces places;
  const int border = s(kFormBorder);
  const int inner_width = width - 2 * border;

  // Aligned to the top: the directory group; the edit box widens with it, the browse
  // button keeps to its right edge.
  ControlPlace& top = places.directory_group = Place(border, border, inner_width, s(kDirectoryGroupHeight));
  places.browse = Place(top.left + top.width - s(kBrowseRightGap) - s(kBrowseSize), top.top + s(kDirectoryTop),
                        s(kBrowseSize), s(kBrowseSize));
  const int edit_left = top.left + s(kDirectoryLeft);
  places.directory = Place(edit_left, top.top + s(kDirectoryTop), places.browse.left - s(kEditToBrowseGap) - edit_left,
                           s(kDirectoryHeight));

  // Aligned to the bottom: the button panel, OK and Cancel at its right.
  const int panel_top = height - border - s(kButtonPanelHeight);
  const int buttons_top = panel_top + s(kButtonPanelHeight) - s(kButtonHeight);
  places.cancel = Place(border + inner_width - s(kButtonWidth), buttons_top, s(kButtonWidth), s(kButtonHeight));
  places.ok = Place(places.cancel.left - s(kButtonGap) - s(kButtonWidth), buttons_top, s(kButtonWidth), s(kButtonHeight));

  // The rest: the files group, the list filling it inside the panel's border.
  const int files_top = top.top + top.height;
  ControlPlace& files = places.files_group = Place(border, files_top, inner_width, panel_top - files_top);
  const int side = s(kGroupFrame) + s(kListPanelBorder);
  const int list_top = s(kGroupCaptionHeight) + s(kGroupFrame) + s(kListPanelBorder);
  places.files = Place(files.left + side, files.top + list_top, files.width - 2 * side, files.height - list_top - side);
  return places;
}

}  // namespace hv::win32
