/*
 * Builds a window of the dialog class from a template in memory, fills it with system controls and
 * passes their notifications to the shared behaviour, which answers through the view's overrides.
 * DialogProc finds the object through the pointer kept in DWLP_USER and hands messages to
 * OnMessage, where calls into the behaviour run under Guarded. Construction keeps an order:
 * controls, font and DPI, size, list entries, and only then the behaviour's view. Destroying the
 * window clears hwnd_ and posts WM_QUIT, which ends RunMessageLoop.
 */
#include "gui_win32/conv_main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "core/errors.h"
#include "gui_win32/control_ids.h"
#include "gui_win32/conv_main_layout.h"
#include "gui_win32/dpi.h"
#include "platform/code_page.h"
#include "window/accessible_texts.h"

namespace hv::win32 {
namespace {

static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL);

// Caption, system menu, minimize and maximize boxes and a sizing frame.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
// The stored place on the screen.
constexpr int kFormLeft = 342;
constexpr int kFormTop = 235;
// The layout's measures assume the 8-point face of the system's dialogs.
constexpr int kFontPoints = 8;
constexpr const wchar_t* kFontFace = L"MS Shell Dlg 2";

// A second window in the same module finds the class registered and returns early. DefDlgProcW and
// the DLGWINDOWEXTRA bytes make this a dialog: DWLP_USER and DWLP_MSGRESULT, used in DialogProc,
// lie in those bytes.
void RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kWindowClass, &existing)) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = DefDlgProcW;
  window_class.cbWndExtra = DLGWINDOWEXTRA;
  window_class.hInstance = instance;
  // A module without the icon (a test) gets the system's.
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class)) throw Exception("The window class cannot be registered");
}

// A dialog template without controls that names the window class and the title.
std::vector<WORD> DialogTemplate() {
  static_assert(sizeof(DLGTEMPLATE) % sizeof(WORD) == 0);
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD));
  auto* dialog = reinterpret_cast<DLGTEMPLATE*>(words.data());
  // Without WS_VISIBLE the window stays hidden until Show, and without DS_SETFONT no font data has
  // to follow the title. The count of controls stays 0.
  dialog->style = kWindowStyle;
  dialog->dwExtendedStyle = kWindowExStyle;
  // Adding words may move the vector's storage, so `dialog` must not be used from here on. Menu,
  // class and title follow the header in this fixed order.
  words.push_back(0);  // no menu
  auto append = [&words](const std::wstring& text) {
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(0);
  };
  append(kWindowClass);
  append(Utf8ToWide(kApplicationTitle));
  return words;
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Move(HWND control, const ControlPlace& place) {
  SetWindowPos(control, nullptr, place.left, place.top, place.width, place.height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED, Windows 8.1 on

}  // namespace

ConvMainWindow::ConvMainWindow(window::ConvMainServices services) : behaviour_(std::move(services)) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterWindowClass(instance);
  std::vector<WORD> dialog = DialogTemplate();
  hwnd_ = CreateDialogIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), nullptr,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
  if (hwnd_ == nullptr) throw Exception("The window cannot be created");
  try {
    CreateControls();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the window and the
    // accelerators are released here; there is no font yet.
    DestroyWindow(hwnd_);
    if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
    throw;
  }
  // Comes before sizing and filling: the calls below scale by dpi_, and FitEntries measures the
  // entries in this font.
  ApplyDpi(WindowDpi(hwnd_));
  // At 144 DPI the client area of 404 x 215 becomes 606 x 323 (322.5 rounded up), and the frame is
  // added to that; the position below is not scaled.
  SIZE outer = OuterSize(ScaleToDpi(kClientWidth, dpi_), ScaleToDpi(kClientHeight, dpi_), kWindowStyle,
                         kWindowExStyle, dpi_);
  SetWindowPos(hwnd_, nullptr, kFormLeft, kFormTop, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  LayOut();

  // With check boxes on, a new item first gets the unticked image, and that change is notified
  // too; without the flag it would reach TickChanged before Ticked(i) is read.
  filling_list_ = true;
  for (std::size_t i = 0; i < behaviour_.Entries().size(); ++i) {
    std::wstring caption = Utf8ToWide(behaviour_.Entries()[i].caption);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // The list does not sort, so an item's index stays its entry's index; WM_NOTIFY relies on
    // that.
    item.iItem = static_cast<int>(i);
    item.pszText = caption.data();
    int index = ListView_InsertItem(clb_files_, &item);
    ListView_SetCheckState(clb_files_, index, behaviour_.Ticked(i));
  }
  // Space ticks the first entry at once, as in a check list box.
  ListView_SetItemState(clb_files_, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  filling_list_ = false;
  FitEntries();

  behaviour_.Attach(*this);
  FocusDirectory();
}

ConvMainWindow::~ConvMainWindow() {
  // Sends WM_DESTROY and WM_NCDESTROY before it returns, while the members they use are still
  // alive. The font goes last, since the controls draw with it until they are gone.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  if (font_ != nullptr) DeleteObject(font_);
}

void ConvMainWindow::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Made in the tab order, which is also the order the dialog manager looks for the
  // control after a group box whose letter is pressed.
  auto make = [&](DWORD ex_style, const wchar_t* kind, const char* text, DWORD style, int id) {
    HWND control = CreateWindowExW(ex_style, kind, Utf8ToWide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                   hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (control == nullptr) throw Exception("The window's controls cannot be created");
    return control;
  };
  // A control without text of its own (the edit box, the list) is named by the system
  // after the label just before it in that order; these labels are never shown.
  auto label = [&](const char* text, int id) {
    HWND control = CreateWindowExW(0, L"STATIC", Utf8ToWide(text).c_str(), WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (control == nullptr) throw Exception("The window's controls cannot be created");
  };
  gbx_directory_ = make(0, L"BUTTON", window::kDirectoryGroupCaption, BS_GROUPBOX, kIdDirectoryGroup);
  label(window::kDirectoryAccessibleName, kIdDirectoryLabel);
  edt_directory_ = make(WS_EX_CLIENTEDGE, L"EDIT", "", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, kIdDirectory);
  btn_browse_ = make(0, L"BUTTON", window::kBrowseCaption, WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, kIdBrowse);
  gbx_files_ = make(0, L"BUTTON", window::kFilesGroupCaption, BS_GROUPBOX, kIdFilesGroup);
  label(window::kFilesAccessibleName, kIdFilesLabel);
  clb_files_ = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, "",
                    WS_TABSTOP | WS_GROUP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                    kIdFiles);
  btn_ok_ = make(0, L"BUTTON", window::kOkCaption, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, kIdOk);
  btn_cancel_ = make(0, L"BUTTON", window::kCancelCaption, WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, kIdCancel);
  // Enter goes to the identifier the window gives as its default, stored here; BS_DEFPUSHBUTTON
  // gives the button the matching look.
  SendMessageW(hwnd_, DM_SETDEFID, kIdOk, 0);
  // The button's text is a symbol, its hint says more; the edit box and the list are
  // named again here for screen readers that do not take an unseen label.
  annotations_.Annotate(edt_directory_, window::kDirectoryAccessibleName, nullptr);
  annotations_.Annotate(btn_browse_, window::kBrowseAccessibleName, window::kBrowseHint);
  annotations_.Annotate(clb_files_, window::kFilesAccessibleName, nullptr);

  ListView_SetExtendedListViewStyleEx(clb_files_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                                      LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  ListView_InsertColumn(clb_files_, 0, &column);

  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance,
                             nullptr);
  if (tooltip_ != nullptr) {
    std::wstring hint = Utf8ToWide(window::kBrowseHint);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(btn_browse_);
    tool.lpszText = hint.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  ACCEL browse_key{FVIRTKEY, VK_F4, static_cast<WORD>(kIdBrowse)};
  accelerators_ = CreateAcceleratorTableW(&browse_key, 1);
}

void ConvMainWindow::FitEntries() {
  // The list measures its widest entry, check box and margins included.
  ListView_SetColumnWidth(clb_files_, 0, LVSCW_AUTOSIZE);
  const int needed_width = ListView_GetColumnWidth(clb_files_, 0);
  RECT entry{};
  ListView_GetItemRect(clb_files_, 0, &entry, LVIR_BOUNDS);
  // The rows are equally high, so the first stands for all: 5 rows of 17 pixels need 85. In an
  // empty list the rectangle stays zero and nothing is added.
  const int needed_height = (entry.bottom - entry.top) * ListView_GetItemCount(clb_files_);
  RECT list;
  GetClientRect(clb_files_, &list);
  // Growth is never negative, and the layout passes it on to the list pixel for pixel: entries 400
  // wide in a list 380 wide make the window 20 wider. LayOut then replaces the measured column
  // width with the list's own.
  const int grow_width = std::max(0, needed_width - static_cast<int>(list.right));
  const int grow_height = std::max(0, needed_height - static_cast<int>(list.bottom));
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left + grow_width, outer.bottom - outer.top + grow_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  LayOut();
}

void ConvMainWindow::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  // A negative height asks for the size of the characters without internal leading: 8 points are
  // 11 pixels at 96 DPI (10.67 rounded) and 16 at 144.
  HFONT font = CreateFontW(-MulDiv(kFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, kFontFace);
  if (font == nullptr) return;  // the previous face stays
  for (HWND control : {gbx_directory_, edt_directory_, btn_browse_, gbx_files_, clb_files_, btn_ok_, btn_cancel_,
                       tooltip_})
    if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // WM_SETFONT does not hand the font over to the control, so it is deleted here, and only after
  // the controls have been given the new one.
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
}

void ConvMainWindow::LayOut() {
  if (hwnd_ == nullptr || clb_files_ == nullptr) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  ConvMainPlaces places = PlaceControls(client.right, client.bottom, dpi_);
  Move(gbx_directory_, places.directory_group);
  Move(edt_directory_, places.directory);
  Move(btn_browse_, places.browse);
  Move(gbx_files_, places.files_group);
  Move(clb_files_, places.files);
  Move(btn_ok_, places.ok);
  Move(btn_cancel_, places.cancel);
  RECT list;
  // Read after the list has moved, so the column fills its new inside: no horizontal scroll bar is
  // needed, and a longer caption ends in an ellipsis.
  GetClientRect(clb_files_, &list);
  ListView_SetColumnWidth(clb_files_, 0, list.right);
  // Group boxes leave their insides to the window, which must paint them anew.
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void ConvMainWindow::Show(int show_command) {
  ShowWindow(hwnd_, show_command);
  UpdateWindow(hwnd_);
}

bool ConvMainWindow::TranslateDialogMessage(MSG& message) {
  if (hwnd_ == nullptr) return false;
  // The accelerator goes first, because IsDialogMessageW dispatches a key to the focused control
  // itself and reports it handled. F4 in another window of the thread is left alone.
  if ((message.hwnd == hwnd_ || IsChild(hwnd_, message.hwnd)) && TranslateAcceleratorW(hwnd_, accelerators_, &message))
    return true;
  return IsDialogMessageW(hwnd_, &message) != FALSE;
}

INT_PTR CALLBACK ConvMainWindow::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    reinterpret_cast<ConvMainWindow*>(lparam)->hwnd_ = window;
    return FALSE;  // the focus is set once the controls exist
  }
  auto* self = reinterpret_cast<ConvMainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages sent before WM_INITDIALOG, such as the first WM_GETMINMAXINFO, find no pointer yet;
  // FALSE leaves them to DefDlgProcW.
  if (self == nullptr) return FALSE;
  if (!self->OnMessage(message, wparam, lparam)) return FALSE;
  // Stored after the handler has run, because messages sent meanwhile store their results in the
  // same place. TRUE then makes the dialog manager return this 0.
  SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
  return TRUE;
}

bool ConvMainWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      // Enter, Esc and the close box arrive without a click but with 0 here, the value of
      // BN_CLICKED, and so take the same branches as the buttons.
      int code = HIWORD(wparam);
      if (id == kIdOk && code == BN_CLICKED) {
        Guarded([this] { behaviour_.OkExecute(); });
      } else if (id == kIdCancel && code == BN_CLICKED) {
        Guarded([this] { behaviour_.CancelClick(); });
      } else if (id == kIdBrowse && (code == BN_CLICKED || code == 1)) {  // the button or F4
        Guarded([this] { behaviour_.BrowseExecute(); });
      } else if (id == kIdDirectory && code == EN_CHANGE) {
        Guarded([this] { behaviour_.DirectoryEdited(WideToUtf8(WindowText(edt_directory_))); });
      } else {
        return false;
      }
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->hwndFrom != clb_files_ || header->code != LVN_ITEMCHANGED || filling_list_) return false;
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
      // A negative index means the whole list and would turn into a huge entry number. Selection
      // and focus changes come as LVIF_STATE too; the XOR keeps only a changed check box. Ticking
      // goes from 0x1000 to 0x2000: the XOR gives 0x3000, inside the mask 0xF000, and 0x2000 >> 12
      // is 2.
      if (change->iItem < 0 || !(change->uChanged & LVIF_STATE) ||
          !((change->uOldState ^ change->uNewState) & LVIS_STATEIMAGEMASK))
        return false;
      // The state image is 1 for an unticked box, 2 for a ticked one.
      bool ticked = ((change->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
      Guarded([this, change, ticked] { behaviour_.TickChanged(static_cast<std::size_t>(change->iItem), ticked); });
      return true;
    }
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) LayOut();
      return true;
    case WM_GETMINMAXINFO: {
      SIZE minimum = OuterSize(ScaleToDpi(kMinClientWidth, dpi_), ScaleToDpi(kMinClientHeight, dpi_), kWindowStyle,
                               kWindowExStyle, dpi_);
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum.cx, minimum.cy};
      return true;
    }
    case kDpiChanged: {
      // Must precede SetWindowPos, which makes the system ask for the minimum size and send
      // WM_SIZE; both are answered with dpi_. The two words of wparam hold the same DPI.
      ApplyDpi(HIWORD(wparam));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut();
      return true;
    }
    case WM_DESTROY:
      annotations_.Clear();  // while the controls still exist
      PostQuitMessage(0);
      return true;
    case WM_NCDESTROY:
      // This is the window's last message; from here Handle() is null, and the destructor and
      // TranslateDialogMessage treat the window as gone.
      hwnd_ = nullptr;
      return false;
    default:
      return false;
  }
}

void ConvMainWindow::Guarded(const std::function<void()>& event) {
  // Exceptions must not leave through DialogProc, whose caller is the system. The text is kept so
  // that the report starts after the catch block has ended.
  std::string failure;
  try {
    event();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unexpected failure";
  }
  try {
    behaviour_.ReportFailure(failure);
  } catch (...) {
    // Nothing is left to tell it with; the window goes on.
  }
}

void ConvMainWindow::ShowDirectory(const std::string& text) {
  std::wstring wide = Utf8ToWide(text);
  // Setting the text makes the edit box send EN_CHANGE, which comes back as DirectoryEdited.
  // Leaving an equal text alone ends that round and keeps the caret in place while the user types.
  if (WindowText(edt_directory_) != wide) SetWindowTextW(edt_directory_, wide.c_str());
}

void ConvMainWindow::ShowOkEnabled(bool enabled) { EnableWindow(btn_ok_, enabled); }

void ConvMainWindow::FocusDirectory() {
  // Unlike a bare SetFocus, this keeps the dialog manager's default button right and selects the
  // edit box's text; TRUE says that wparam is a window handle.
  SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edt_directory_), TRUE);
}

void ConvMainWindow::Close() { DestroyWindow(hwnd_); }

int RunMessageLoop(ConvMainWindow& window) {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    // GetMessageW gives 0 for WM_QUIT but -1 for a failure, which a plain truth test would take
    // for a message.
    if (got == -1) return 1;
    if (!window.TranslateDialogMessage(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return static_cast<int>(message.wParam);
}

}  // namespace hv::win32
