// The Win32 window driven through its real controls as a user would: text set in the
// edit box, keys and clicks sent as input, with stand-in conversions, boxes, browser
// and cursor in one log. Then the real boxes, folder browser and cursor, and a picture
// of the window.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <oleacc.h>
#include <shlobj.h>
#undef DeleteFile

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui_win32/control_ids.h"
#include "gui_win32/conv_main_layout.h"
#include "gui_win32/conv_main_window.h"
#include "gui_win32/dpi.h"
#include "gui_win32/win32_services.h"
#include "gui_win32/window_picture.h"
#include "platform/code_page.h"
#include "support/fixtures.h"
#include "support/window_fakes.h"

namespace hv::win32 {
namespace {

using test::Joined;

// "C:\Données Ωμέγα" and the like: text beyond any 8-bit code page.
const std::string kGreek = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";
// The literal is split after \xA9 because a hex escape takes every hex digit that follows, and the
// e of "es" is one.
const std::string kDonnees = "Donn\xC3\xA9" "es";

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

struct ThreadWindowSearch {
  const wchar_t* window_class;
  HWND found = nullptr;
};

BOOL CALLBACK MatchThreadWindow(HWND candidate, LPARAM lparam) {
  auto* search = reinterpret_cast<ThreadWindowSearch*>(lparam);
  if (ClassOf(candidate) != search->window_class) return TRUE;
  // A dialog exists for a moment before it is shown, and a caller that acts on it that early could
  // find it unfinished. Other classes match while hidden, which the layout test needs for the
  // tooltip.
  if (std::wstring(search->window_class) == L"#32770" && !IsWindowVisible(candidate)) return TRUE;
  search->found = candidate;
  return FALSE;
}

// The first top-level window of `thread` of that class (a dialog only when shown).
HWND ThreadWindow(DWORD thread, const wchar_t* window_class) {
  ThreadWindowSearch search{window_class};
  EnumThreadWindows(thread, MatchThreadWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool CanShowWindows() {
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (probe != nullptr) DestroyWindow(probe);
  return probe != nullptr;
}

INPUT KeyInput(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The shell's folder dialog and the accessible objects work through COM on this thread, so OLE
    // is initialised once for the suite and released when its last test is done.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
  }
  static void TearDownTestSuite() { OleUninitialize(); }

  void SetUp() override {
    if (!CanShowWindows()) GTEST_SKIP() << "no display to show windows on";
  }
  void TearDown() override {
    // The window goes first and its last messages are drained after it, so that none of them, a
    // WM_QUIT included, reaches the next test.
    window_.reset();
    Pump();
  }

  // The window, shown and in the foreground, so that input goes to it.
  HWND Open(const std::string& default_directory) {
    // A test may open the window several times. The old one is destroyed and its messages pumped
    // before quit_posted_ is cleared; cleared earlier, the flag could be set again by the old
    // window's WM_QUIT, and Closed would speak for the wrong window.
    window_.reset();
    Pump();
    quit_posted_ = false;
    window_ = std::make_unique<ConvMainWindow>(window::ConvMainServices{
        RealFileSystem(), boxes_, browser_, cursor_, state_, conversions_.Entries(),
        [default_directory] { return default_directory; }});
    window_->Show(SW_SHOWNORMAL);
    SetForegroundWindow(Window());
    Pump();
    // SendInput delivers to whatever window is in the foreground, and the system may refuse
    // SetForegroundWindow, so the result is checked instead of assumed.
    EXPECT_EQ(GetForegroundWindow(), Window()) << "input would go elsewhere";
    dpi_ = WindowDpi(Window());
    return Window();
  }

  HWND Window() const { return window_ ? window_->Handle() : nullptr; }
  HWND Control(int id) const { return GetDlgItem(Window(), id); }
  HWND Edit() const { return Control(kIdDirectory); }
  HWND List() const { return Control(kIdFiles); }
  HWND Ok() const { return Control(kIdOk); }
  bool Ticked(int row) const { return ListView_GetCheckState(List(), row) != 0; }
  std::string EditText() const { return WideToUtf8(TextOf(Edit())); }
  // Gone, and the message loop told to end.
  bool Closed() {
    Pump();
    return Window() == nullptr && quit_posted_;
  }
  int Scaled(int pixels) const { return ScaleToDpi(pixels, dpi_); }

  // Everything queued goes through the window's keys, as the program's loop does it,
  // until nothing but timers (a tooltip's, a caret's) comes for a while.
  void Pump() {
    // Each round drains the queue and then waits 50 ms for more; quiet for that long ends the
    // pump. The deadline of five seconds, checked between rounds, stops a pump that keeps being
    // woken.
    DWORD deadline = GetTickCount() + 5000;
    while (GetTickCount() < deadline) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is only noted here, and the draining goes on, because the test needs its message
        // loop again for the next window.
        if (message.message == WM_QUIT) {
          quit_posted_ = true;
          continue;
        }
        // A message the window has already taken as a key of its own must not be dispatched as
        // well, or the key could act twice.
        if (window_ && window_->TranslateDialogMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT & ~QS_TIMER) == WAIT_TIMEOUT) return;
    }
  }

  // A key pressed and released, with `modifier` (VK_MENU, ...) held when given.
  void Key(WORD key, WORD modifier = 0) {
    // The modifier goes down first and up last, so Key('D', VK_MENU) sends Alt down, D down, D up,
    // Alt up. One SendInput call keeps them together, and its count shows whether the system took
    // them all.
    std::vector<INPUT> inputs;
    if (modifier != 0) inputs.push_back(KeyInput(modifier, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    if (modifier != 0) inputs.push_back(KeyInput(modifier, true));
    EXPECT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    Pump();
  }

  // Sends each UTF-16 unit as a Unicode key press and release, which gives the same character
  // under any keyboard layout. The text goes to the control that has the focus; one blank makes
  // two inputs.
  void Type(const std::wstring& text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text) {
      for (bool up : {false, true}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = c;
        input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
        inputs.push_back(input);
      }
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Pump();
  }

  // The left button pressed and released over the middle of `control`.
  void Click(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    int x = (rect.left + rect.right) / 2;
    int y = (rect.top + rect.bottom) / 2;
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
      input.type = INPUT_MOUSE;
      // Absolute mouse input measures the primary screen as 0 to 65535. On a screen 1920 pixels
      // wide, x = 960 becomes 960 * 65535 / 1919, rounded to 32785.
      input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
      input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, inputs, sizeof(INPUT));
    Pump();
  }

  void SetEditText(const std::string& text) {
    SetWindowTextW(Edit(), Utf8ToWide(text).c_str());
    Pump();
  }

  // Ticks or unticks an entry the way the keyboard does it.
  void Toggle(int row) {
    // WM_NEXTDLGCTL with TRUE moves the focus to the given control as the dialog itself would.
    // Home then makes the first row current whatever was before, so the number of Down keys equals
    // the row: row 2 is Home, Down, Down, Space.
    SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(List()), TRUE);
    Key(VK_HOME);
    for (int i = 0; i < row; ++i) Key(VK_DOWN);
    Key(VK_SPACE);
  }

  // A control's place in the window's client area.
  ControlPlace PlaceOf(HWND control) const {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }
  SIZE ClientSize() const {
    RECT client;
    GetClientRect(Window(), &client);
    return {client.right, client.bottom};
  }

  test::WindowLog log_;
  test::FakeBoxes boxes_{log_};
  test::FakeBrowser browser_{log_};
  test::FakeCursor cursor_{log_};
  ProgramState state_{CodePage::Get(1252)};
  test::FakeConversions conversions_{log_};
  test::FakeDataDir scratch_;
  std::string dir_ = scratch_.Path();
  std::unique_ptr<ConvMainWindow> window_;
  bool quit_posted_ = false;
  UINT dpi_ = 96;
};

TEST_F(Win32WindowTest, LaysOutTheControlsAsStored) {
  HWND window = Open(dir_);
  EXPECT_EQ(ClassOf(window), kWindowClass);
  EXPECT_EQ(WideToUtf8(TextOf(window)), "Halvorne 1.1 to 1.2 Converter");
  RECT outer;
  GetWindowRect(window, &outer);
  // The position is checked as stored, in pixels of the screen and not scaled, unlike the sizes
  // below.
  EXPECT_EQ(outer.left, 342);
  EXPECT_EQ(outer.top, 235);
  // The first size may be larger, for the entries' texts; at the stored size:
  EXPECT_GE(ClientSize().cx, Scaled(404));
  EXPECT_GE(ClientSize().cy, Scaled(215));
  // SetWindowPos sets the outer size, so only the surplus of the client area is taken off and the
  // frame stays: at 96 DPI a client width of 450 is 46 over 404, and the outer width shrinks by
  // 46.
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left - (ClientSize().cx - Scaled(404)),
               outer.bottom - outer.top - (ClientSize().cy - Scaled(215)), SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  ASSERT_EQ(ClientSize().cx, Scaled(404));
  ASSERT_EQ(ClientSize().cy, Scaled(215));

  // The stored layout at 96 DPI, in the client area; scaled, rounding may move an edge
  // by a pixel or two.
  struct Expected {
    int id;
    const wchar_t* kind;
    const char* text;
    ControlPlace at96;
  };
  // Places are left, top, width and height. The right edges agree: Cancel ends at 325 + 75 = 400,
  // as the groups do at 4 + 396, which leaves 4 of the 404 pixels.
  const Expected controls[] = {
      {kIdDirectoryGroup, L"Button", "Halvorne 1.1 Data/Installation &Directory", {4, 4, 396, 49}},
      {kIdDirectory, L"Edit", "", {12, 20, 352, 21}},
      {kIdBrowse, L"Button", "...", {371, 20, 21, 21}},
      {kIdFilesGroup, L"Button", "&Files to Convert", {4, 53, 396, 127}},
      {kIdFiles, WC_LISTVIEWW, "", {10, 72, 384, 102}},
      {kIdOk, L"Button", "OK", {239, 186, 75, 25}},
      {kIdCancel, L"Button", "Cancel", {325, 186, 75, 25}},
  };
  const int slack = dpi_ == 96 ? 0 : 2;
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.id);
    HWND control = Control(c.id);
    ASSERT_NE(control, nullptr);
    // Window class names are not case-sensitive, so the comparison ignores case.
    EXPECT_EQ(CompareStringOrdinal(ClassOf(control).c_str(), -1, c.kind, -1, TRUE), CSTR_EQUAL);
    if (c.id != kIdDirectory) {
      EXPECT_EQ(WideToUtf8(TextOf(control)), c.text);
    }
    ControlPlace at = PlaceOf(control);
    EXPECT_NEAR(at.left, Scaled(c.at96.left), slack);
    EXPECT_NEAR(at.top, Scaled(c.at96.top), slack);
    EXPECT_NEAR(at.width, Scaled(c.at96.width), slack);
    EXPECT_NEAR(at.height, Scaled(c.at96.height), slack);
  }
  EXPECT_EQ(GetWindowLongW(Control(kIdDirectoryGroup), GWL_STYLE) & BS_TYPEMASK, BS_GROUPBOX);
  EXPECT_EQ(GetWindowLongW(Control(kIdFilesGroup), GWL_STYLE) & BS_TYPEMASK, BS_GROUPBOX);
  EXPECT_EQ(GetWindowLongW(Ok(), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  // DM_GETDEFID returns the id in the low word and a flag in the high word.
  EXPECT_EQ(LOWORD(SendMessageW(window, DM_GETDEFID, 0, 0)), kIdOk);

  // The browse button's hint as its tooltip.
  HWND tooltip = ThreadWindow(GetCurrentThreadId(), TOOLTIPS_CLASSW);
  ASSERT_NE(tooltip, nullptr);
  wchar_t hint[256] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  // The tooltip control finds a tool by its owner window and id together, and here the id is the
  // button's handle.
  tool.uId = reinterpret_cast<UINT_PTR>(Control(kIdBrowse));
  tool.lpszText = hint;
  SendMessageW(tooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(WideToUtf8(hint), "Browse for installation directory");

  std::vector<ConversionEntry> standard = StandardConversions();
  ASSERT_EQ(ListView_GetItemCount(List()), 3);
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(List()) & LVS_EX_CHECKBOXES);
  for (int i = 0; i < 3; ++i) {
    wchar_t text[256] = {};
    ListView_GetItemText(List(), i, 0, text, 256);
    EXPECT_EQ(WideToUtf8(text), standard[i].caption);
    EXPECT_TRUE(Ticked(i)) << i;
  }

  // Tab order: edit, browse, list, OK, Cancel, and round again (OK is enabled here).
  EXPECT_EQ(GetFocus(), Edit());
  // Focus starts in the edit box, which is last in the list so that the fifth Tab proves the way
  // round.
  for (int id : {kIdBrowse, kIdFiles, kIdOk, kIdCancel, kIdDirectory}) {
    Key(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), id);
  }
}

TEST_F(Win32WindowTest, ResizingKeepsTheAnchorsDownToTheMinimum) {
  HWND window = Open("");
  auto right_gap = [&](HWND control) { return ClientSize().cx - (PlaceOf(control).left + PlaceOf(control).width); };
  auto bottom_gap = [&](HWND control) { return ClientSize().cy - (PlaceOf(control).top + PlaceOf(control).height); };
  HWND browse = Control(kIdBrowse);
  HWND cancel = Control(kIdCancel);
  ControlPlace edit = PlaceOf(Edit()), list = PlaceOf(List()), ok = PlaceOf(Ok());
  int browse_gap = right_gap(browse), cancel_gap = right_gap(cancel), cancel_bottom = bottom_gap(cancel);
  SIZE client = ClientSize();
  RECT outer;
  GetWindowRect(window, &outer);
  // The frame keeps its size, so 188 and 158 added outside are 188 and 158 more inside. The edit
  // box and the list must take up the width and the list the height, while Cancel keeps its
  // distance from the right and bottom edges and OK its size.
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 188, outer.bottom - outer.top + 158,
               SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  ASSERT_EQ(ClientSize().cx, client.cx + 188);
  ASSERT_EQ(ClientSize().cy, client.cy + 158);
  EXPECT_EQ(PlaceOf(Edit()).width, edit.width + 188);
  EXPECT_EQ(PlaceOf(Edit()).top, edit.top);
  EXPECT_EQ(PlaceOf(List()).width, list.width + 188);
  EXPECT_EQ(PlaceOf(List()).height, list.height + 158);
  EXPECT_EQ(right_gap(browse), browse_gap);
  EXPECT_EQ(right_gap(cancel), cancel_gap);
  EXPECT_EQ(bottom_gap(cancel), cancel_bottom);
  EXPECT_EQ(PlaceOf(Ok()).width, ok.width);
  EXPECT_EQ(PlaceOf(Ok()).height, ok.height);

  // Far below the minimum on purpose: the window has to stop at a client area of 392 by 173,
  // scaled to the DPI.
  SetWindowPos(window, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_EQ(ClientSize().cx, Scaled(392));
  EXPECT_EQ(ClientSize().cy, Scaled(173));
}

// At the stored size the second entry's text would end in an ellipsis; the first size
// gives the column what the list measures for its widest entry, here and at 144 DPI.
TEST_F(Win32WindowTest, FirstSizeShowsEveryEntryWhole) {
  Open("");
  const int column = ListView_GetColumnWidth(List(), 0);
  // LVSCW_AUTOSIZE makes the list fit the column to its widest entry, which is the measure wanted.
  // It also changes the column, so the width from the first size is saved before and put back
  // after.
  ListView_SetColumnWidth(List(), 0, LVSCW_AUTOSIZE);
  const int needed = ListView_GetColumnWidth(List(), 0);
  ListView_SetColumnWidth(List(), 0, column);
  EXPECT_GE(column, needed);
  RECT list, last{};
  GetClientRect(List(), &list);
  EXPECT_LE(column, list.right) << "a horizontal scroll bar";
  ListView_GetItemRect(List(), ListView_GetItemCount(List()) - 1, &last, LVIR_BOUNDS);
  EXPECT_LE(last.bottom, list.bottom) << "the last entry is hidden";
  EXPECT_GE(ClientSize().cx, Scaled(404));
  EXPECT_GE(ClientSize().cy, Scaled(215));
}

// What a screen reader reads through the system's accessible objects (oleacc).
// Wine's oleacc (8.0) cannot show all of it: it takes no annotations (IAccPropServices
// answers E_NOTIMPL), so the browse button reads as its text "..." and without its
// hint; it knows neither buttons nor list views, which it calls plain clients, the
// list without entries and without the name of its label (only edit boxes take one).
// There the entries' ticks are read from the list view's state images, which is where
// the system's list view object takes them from.
TEST_F(Win32WindowTest, ScreenReadersGetNamesRolesAndTicks) {
  Open(dir_);
  // Only Wine's ntdll exports wine_get_version, so finding it tells which set of expected values
  // applies.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  struct Expected {
    int id;
    const char* name;
    long role;
    const char* description;  // when there is one
    const char* name_under_wine;
    long role_under_wine;
  };
  const Expected controls[] = {
      {kIdDirectory, "Halvorne 1.1 data directory", ROLE_SYSTEM_TEXT, nullptr, "Halvorne 1.1 data directory",
       ROLE_SYSTEM_TEXT},
      {kIdBrowse, "Browse for the data directory", ROLE_SYSTEM_PUSHBUTTON, "Browse for installation directory", "...",
       ROLE_SYSTEM_CLIENT},
      {kIdFiles, "Files to convert", ROLE_SYSTEM_LIST, nullptr, "", ROLE_SYSTEM_CLIENT},
      {kIdOk, "OK", ROLE_SYSTEM_PUSHBUTTON, nullptr, "OK", ROLE_SYSTEM_CLIENT},
      {kIdCancel, "Cancel", ROLE_SYSTEM_PUSHBUTTON, nullptr, "Cancel", ROLE_SYSTEM_CLIENT},
  };
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  // A name or description, empty when there is none.
  auto text = [](IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*), VARIANT child) {
    // Takes the getter as a member pointer, so name and description share the code. A getter with
    // nothing to tell returns S_FALSE and a null string, which reads as empty; SysFreeString
    // accepts null.
    BSTR value = nullptr;
    std::string read = (object->*get)(child, &value) == S_OK && value != nullptr ? WideToUtf8(value) : "";
    SysFreeString(value);
    return read;
  };
  IAccessible* list = nullptr;
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.name);
    IAccessible* object = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(Control(c.id), OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(text(object, &IAccessible::get_accName, self), wine ? c.name_under_wine : c.name);
    VARIANT role{};
    EXPECT_EQ(object->get_accRole(self, &role), S_OK);
    EXPECT_EQ(role.lVal, wine ? c.role_under_wine : c.role);
    if (c.description != nullptr && !wine) {
      EXPECT_EQ(text(object, &IAccessible::get_accDescription, self), c.description);
    }
    VARIANT state{};
    EXPECT_EQ(object->get_accState(self, &state), S_OK);
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_FOCUSABLE);
    // The list's object is kept for the questions about its entries and released at the end of the
    // test; the others are done with here.
    if (c.id == kIdFiles)
      list = object;
    else
      object->Release();
  }
  ASSERT_NE(list, nullptr);

  std::vector<ConversionEntry> standard = StandardConversions();
  // Child ids count from 1, since 0 is the object itself: row 0 is asked for as child 1.
  auto entry_state = [&](int row) {
    VARIANT child{}, state{};
    child.vt = VT_I4;
    child.lVal = row + 1;
    EXPECT_EQ(list->get_accState(child, &state), S_OK);
    return state.lVal;
  };
  if (!wine) {
    long count = 0;
    EXPECT_EQ(list->get_accChildCount(&count), S_OK);
    ASSERT_EQ(count, 3);
    for (int row = 0; row < 3; ++row) {
      VARIANT child{};
      child.vt = VT_I4;
      child.lVal = row + 1;
      EXPECT_EQ(text(list, &IAccessible::get_accName, child), standard[row].caption);
      EXPECT_TRUE(entry_state(row) & STATE_SYSTEM_CHECKED) << row;
    }
  }
  Toggle(1);
  EXPECT_FALSE(Ticked(1));
  // State image 1 is the empty box and 2 the ticked one, so after Toggle(1) the second entry shows
  // image 1 and the first still shows image 2.
  EXPECT_EQ(ListView_GetItemState(List(), 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(ListView_GetItemState(List(), 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  if (!wine) {
    EXPECT_FALSE(entry_state(1) & STATE_SYSTEM_CHECKED);
    EXPECT_TRUE(entry_state(0) & STATE_SYSTEM_CHECKED);
  }
  list->Release();
}

TEST_F(Win32WindowTest, TakesTheDefaultDirectoryAsWideText) {
  std::string directory = "C:\\" + kDonnees + " " + kGreek;
  Open(directory);
  EXPECT_EQ(TextOf(Edit()), Utf8ToWide(directory));
  EXPECT_TRUE(IsWindowEnabled(Ok()));
}

TEST_F(Win32WindowTest, EnablesOkForTextAndATick) {
  Open("");
  EXPECT_FALSE(IsWindowEnabled(Ok()));
  Type(L" ");
  EXPECT_EQ(EditText(), " ");
  EXPECT_TRUE(IsWindowEnabled(Ok()));  // not trimmed, not tested for existence
  // Each entry starts ticked, so one Toggle per row leaves none, and OK goes off although the text
  // is still there. A single tick brings it back, and emptying the text takes it away again.
  for (int row = 0; row < 3; ++row) Toggle(row);
  EXPECT_FALSE(Ticked(2));
  EXPECT_FALSE(IsWindowEnabled(Ok()));
  Toggle(1);
  EXPECT_TRUE(Ticked(1));
  EXPECT_TRUE(IsWindowEnabled(Ok()));
  SetEditText("");
  EXPECT_FALSE(IsWindowEnabled(Ok()));
}

TEST_F(Win32WindowTest, EnterPressesOkOnlyWhenEnabled) {
  Open("");
  // OK is disabled for lack of a directory, so Enter must do nothing: no box, no close.
  Key(VK_RETURN);
  EXPECT_TRUE(log_.empty()) << Joined(log_);
  EXPECT_NE(Window(), nullptr);

  SetEditText("C:\\no\\such\\dir");
  for (int row = 0; row < 3; ++row) Toggle(row);
  Key(VK_RETURN);
  EXPECT_TRUE(log_.empty()) << Joined(log_);

  Toggle(0);
  // The focus is still in the list from Toggle, so Enter goes to the default button, OK, and the
  // warning about the directory shows that it was pressed.
  Key(VK_RETURN);
  EXPECT_EQ(Joined(log_), "box warning [Warning] Directory \"C:\\no\\such\\dir\" does not exist!");

  // A focused button takes Enter for itself.
  log_.clear();
  SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(kIdBrowse)), TRUE);
  Key(VK_RETURN);
  EXPECT_EQ(Joined(log_), "browse Select installation directory");
}

TEST_F(Win32WindowTest, MissingDirectoryWarnsWithTheTextAsTypedAndFocusesTheBox) {
  Open("");
  // The blanks around the path show that the text is neither trimmed nor changed on its way into
  // the warning, and that the edit box keeps it.
  std::string typed = " " + scratch_.File(kGreek) + " ";
  SetEditText(typed);
  Click(Ok());
  EXPECT_EQ(Joined(log_), "box warning [Warning] Directory \"" + typed + "\" does not exist!");
  EXPECT_EQ(GetFocus(), Edit());
  EXPECT_NE(Window(), nullptr);
  EXPECT_EQ(EditText(), typed);
}

TEST_F(Win32WindowTest, ADirectoryWithoutOldFilesOrAFileIsOneWarningAndNoRun) {
  test::ScratchDir empty;
  const std::string file = scratch_.File("Fave.fav");
  // Each pair holds the text to open with and the warning it must bring; the exact log also proves
  // that no cursor change and no conversion took place.
  for (const auto& [typed, warning] : test::NothingToConvert(empty.Path(), file)) {
    log_.clear();
    Open(typed);
    Click(Ok());
    EXPECT_EQ(Joined(log_), "box warning [Warning] " + warning);
    EXPECT_EQ(GetFocus(), Edit());
    EXPECT_NE(Window(), nullptr);
  }
}

TEST_F(Win32WindowTest, BrowsingReplacesTheTextOrLeavesIt) {
  Open("C:\\typed");
  browser_.answer = "C:\\" + kGreek + "\\picked";
  Key(VK_F4);
  EXPECT_EQ(TextOf(Edit()), Utf8ToWide(*browser_.answer));
  // An empty answer stands for a cancelled browser, so the text of the first pick has to survive
  // both calls that follow.
  browser_.answer.reset();
  Click(Control(kIdBrowse));
  SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(List()), TRUE);
  Key(VK_F4);  // from anywhere in the window
  EXPECT_EQ(EditText(), "C:\\" + kGreek + "\\picked");
  EXPECT_EQ(Joined(log_), "browse Select installation directory\n"
                          "browse Select installation directory\n"
                          "browse Select installation directory");
}

TEST_F(Win32WindowTest, EscAndCancelClose) {
  Open(dir_);
  Key(VK_ESCAPE);
  EXPECT_TRUE(Closed());

  Open(dir_);
  Click(Control(kIdCancel));
  EXPECT_TRUE(Closed());

  Open(dir_);
  SendMessageW(Window(), WM_CLOSE, 0, 0);  // the title bar's close box
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(log_.empty()) << Joined(log_);
}

TEST_F(Win32WindowTest, AcceleratorsMoveTheFocusIntoTheGroups) {
  Open("");
  // Starting from OK makes sure that the focus has to move. Alt+D and Alt+F belong to the captions
  // of the two groups, which take no focus themselves, so it lands on the control after each.
  SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Ok()), TRUE);
  Key('D', VK_MENU);
  EXPECT_EQ(GetFocus(), Edit());
  Key('F', VK_MENU);
  EXPECT_EQ(GetFocus(), List());
}

TEST_F(Win32WindowTest, CompletedRunShowsTheMessageAndCloses) {
  std::string directory = scratch_.File(kDonnees + " " + kGreek);
  std::filesystem::create_directory(std::filesystem::path(Utf8ToWide(directory)));
  // Without an old file in it the directory would bring a warning instead of a run.
  std::filesystem::copy_file(std::filesystem::path(Utf8ToWide(scratch_.File("Fave.fav"))),
                             std::filesystem::path(Utf8ToWide(directory + "\\Fave.fav")));
  Open(directory);
  Toggle(0);  // an unticked entry is skipped
  log_.clear();
  Click(Ok());
  // The first entry, favorites, is missing because it was unticked, and the backslash left out of
  // the directory has been added. The cursor is back to normal before the box shows.
  EXPECT_EQ(Joined(log_), "cursor busy\n"
                          "convert proofreader " + directory + "\\\n"
                          "convert codelib " + directory + "\\\n"
                          "cursor default\n"
                          "box plain [Halvorne 1.1 to 1.2 Converter] Conversion process complete.");
  EXPECT_TRUE(Closed());
}

TEST_F(Win32WindowTest, FailureStopsTheRunAndKeepsTheWindow) {
  Open(dir_ + "\\");
  conversions_.failing_key = "proofreader";
  conversions_.failure_message = "Cannot open file " + scratch_.File("Dictionary.cds");
  Click(Ok());
  // The failure in the second conversion keeps the third from starting. The cursor is reset before
  // the box, and the message gets a full stop added.
  EXPECT_EQ(Joined(log_), "cursor busy\n"
                          "convert favorites " + dir_ + "\\\n"
                          "convert proofreader " + dir_ + "\\\n"
                          "cursor default\n"
                          "box default-error [Halvorne 1.1 to 1.2 Converter] Cannot open file " +
                              scratch_.File("Dictionary.cds") + ".");
  EXPECT_NE(Window(), nullptr);
  EXPECT_FALSE(quit_posted_);

  // The user can change the ticks and run again.
  Toggle(1);
  log_.clear();
  Key(VK_RETURN);
  // With the proofreader entry unticked the log has five lines: busy, favorites, codelib, default
  // and the completion box, so index 2 is codelib.
  ASSERT_EQ(log_.size(), 5u) << Joined(log_);
  EXPECT_EQ(log_[2], "convert codelib " + dir_ + "\\");
  EXPECT_TRUE(Closed());
}

TEST_F(Win32WindowTest, AFailureInAnyHandlerGoesToTheDefaultBox) {
  Open(dir_);
  // Here the failure comes from browsing, outside any conversion, yet it ends in the same kind of
  // box, with the text of the edit box untouched.
  browser_.failure = "The folder browser failed";
  Key(VK_F4);
  EXPECT_EQ(Joined(log_), "browse Select installation directory\n"
                          "box default-error [Halvorne 1.1 to 1.2 Converter] The folder browser failed.");
  EXPECT_NE(Window(), nullptr);
  EXPECT_EQ(EditText(), dir_);
}

TEST_F(Win32WindowTest, RendersToAPicture) {
  HWND window = Open("C:\\Program Files\\Halvorne\\Data");
  Pump();
  std::wstring path = Utf8ToWide(HV_SNAPSHOT_DIR) + L"\\converter_window_win32_" + std::to_wstring(dpi_) + L"dpi.png";
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  EXPECT_EQ(test::SaveWindowPicture(window, path), "");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path)));
}

// The real services, on their own.

// Runs `open`, which shows a modal dialog on this thread, while another thread waits for
// the dialog and hands it to `act`, which must close it. False when none came.
bool WithModalDialog(const std::function<void()>& open, const std::function<void(HWND)>& act) {
  // Read before the helper starts, since inside it the same call would name the helper's thread,
  // which owns no dialog.
  DWORD thread = GetCurrentThreadId();
  std::atomic<bool> seen{false};
  std::thread helper([&] {
    // At most 600 tries of 50 ms, about 30 seconds. If open returns without having shown a dialog,
    // join waits until these tries are used up, and the result is false.
    for (int tries = 0; tries < 600 && !seen; ++tries) {
      Sleep(50);
      if (HWND dialog = ThreadWindow(thread, L"#32770")) {
        seen = true;
        act(dialog);
      }
    }
  });
  // Blocks in the dialog's own message loop until act has closed it, which is why act runs on the
  // other thread. After join, what act stored through its captures can be read here.
  open();
  helper.join();
  return seen;
}

struct BoxSeen {
  std::wstring caption;
  std::wstring text;
  HICON icon = nullptr;
};

BoxSeen ReadBox(HWND box) {
  BoxSeen seen{TextOf(box), L"", nullptr};
  wchar_t text[1024] = {};
  // Id 0xFFFF is the text of a system message box; the icon has to be looked for by style among
  // the children and stays null for a box without one.
  GetDlgItemTextW(box, 0xFFFF, text, 1024);
  seen.text = text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (ClassOf(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child))
      seen.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  return seen;
}

TEST_F(Win32WindowTest, SystemBoxesShowKindCaptionIconAndAnswer) {
  struct Case {
    MessageKind kind;
    MessageButtons buttons;
    const char* caption;
    const wchar_t* icon;  // a system icon, or none
    int press;
    MessageAnswer answer;
  };
  const Case cases[] = {
      {MessageKind::kWarning, MessageButtons::kOk, "Warning", IDI_WARNING, IDOK, MessageAnswer::kOk},
      {MessageKind::kError, MessageButtons::kOk, "Error", IDI_ERROR, IDOK, MessageAnswer::kOk},
      {MessageKind::kPlain, MessageButtons::kOk, kApplicationTitle, nullptr, IDOK, MessageAnswer::kOk},
      {MessageKind::kDefaultError, MessageButtons::kOk, kApplicationTitle, IDI_ERROR, IDOK, MessageAnswer::kOk},
      {MessageKind::kWarning, MessageButtons::kYesNo, "Warning", IDI_WARNING, IDNO, MessageAnswer::kNo},
      {MessageKind::kInformation, MessageButtons::kYesNo, "Information", IDI_INFORMATION, IDYES, MessageAnswer::kYes},
  };
  Win32MessageBoxes boxes;
  const std::string text = "Directory \"C:\\" + kGreek + "\" does not exist!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    BoxSeen seen;
    MessageAnswer answer = MessageAnswer::kOk;
    EXPECT_TRUE(WithModalDialog([&] { answer = boxes.Show(c.kind, c.buttons, text); },
                                [&](HWND box) {
                                  seen = ReadBox(box);
                                  PostMessageW(GetDlgItem(box, c.press), BM_CLICK, 0, 0);
                                }));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(WideToUtf8(seen.caption), c.caption);
    EXPECT_EQ(WideToUtf8(seen.text), text);
    // LoadIconW returns the same shared handle for a system icon each time, so comparing handles
    // is enough to tell the icons apart.
    EXPECT_EQ(seen.icon, c.icon != nullptr ? LoadIconW(nullptr, c.icon) : nullptr);
  }
}

BOOL CALLBACK CollectText(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(TextOf(child));
  return TRUE;
}

// The completion box with its report is the system's task dialog: the report below the
// text, the skipped snippets behind the expander.
TEST_F(Win32WindowTest, BoxesWithMoreAreTaskDialogs) {
  Win32MessageBoxes boxes;
  std::wstring caption;
  std::vector<std::wstring> texts;
  // Starts as an answer this box has no button for, so kOk below must come from the dialog.
  MessageAnswer answer = MessageAnswer::kNo;
  EXPECT_TRUE(WithModalDialog(
      [&] {
        // The control character in the report is expected in the dialog as the four visible
        // characters \x01, and a blank line parts the report from the message.
        answer = boxes.ShowWithDetails(MessageKind::kPlain, MessageButtons::kOk, "Conversion process complete.",
                                       "codelib: extended \x01", "skipped: \\A (a snippet of that name exists)");
      },
      [&](HWND box) {
        caption = TextOf(box);
        EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      }));
  EXPECT_EQ(answer, MessageAnswer::kOk);
  EXPECT_EQ(WideToUtf8(caption), kApplicationTitle);
  std::wstring all;
  // The separator keeps texts of two controls from joining into a match that no single control
  // shows.
  for (const std::wstring& text : texts) all += text + L"|";
  EXPECT_NE(all.find(L"Conversion process complete.\r\n\r\ncodelib: extended \\x01"), std::wstring::npos)
      << WideToUtf8(all);
  EXPECT_NE(all.find(L"skipped: \\A (a snippet of that name exists)"), std::wstring::npos) << WideToUtf8(all);
}

// Asks the browser to select `path` until its folder tree has the folder named `name`
// selected, at most twenty seconds. The request is repeated because the tree may come
// after the dialog and a request made before it is lost; a loaded machine expands it
// slowly.
void SelectInBrowser(HWND browser, const std::wstring& path, const std::wstring& name) {
  // The Sleep stands in the loop header so that continue also waits. At 50 ms a try, 400 tries
  // make the twenty seconds, and the request goes out on every 40th, once in two seconds.
  for (int tries = 0; tries < 400; ++tries, Sleep(50)) {
    if (tries % 40 == 0) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
    HWND tree = FindWindowExW(browser, nullptr, WC_TREEVIEWW, nullptr);
    if (tree == nullptr) continue;
    wchar_t text[MAX_PATH] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = TreeView_GetSelection(tree);
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    if (item.hItem != nullptr && TreeView_GetItem(tree, &item) && name == text) return;
  }
}

TEST_F(Win32WindowTest, SystemFolderBrowserPromptsAndReturnsTheFolder) {
  Win32FolderBrowser browser;
  std::string folder = scratch_.File(kGreek);
  std::filesystem::create_directory(std::filesystem::path(Utf8ToWide(folder)));
  std::vector<std::wstring> texts;
  std::optional<std::string> chosen;
  EXPECT_TRUE(WithModalDialog([&] { chosen = browser.Browse("Select installation directory"); },
                              [&](HWND dialog) {
                                for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                                  texts.push_back(TextOf(c));
                                SelectInBrowser(dialog, Utf8ToWide(folder), Utf8ToWide(kGreek));
                                PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
                              }));
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"Select installation directory"), texts.end());
  ASSERT_TRUE(chosen);
  // Paths on Windows can differ in case without naming different folders, and the shell may return
  // its own spelling.
  EXPECT_EQ(CompareStringOrdinal(Utf8ToWide(*chosen).c_str(), -1, Utf8ToWide(folder).c_str(), -1, TRUE), CSTR_EQUAL)
      << *chosen;

  // The variable still holds the folder from the first call, so the empty value below proves that
  // Cancel was reported.
  EXPECT_TRUE(WithModalDialog([&] { chosen = browser.Browse("Select installation directory"); },
                              [](HWND dialog) { PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); }));
  EXPECT_EQ(chosen, std::nullopt);
}

TEST_F(Win32WindowTest, SystemWaitCursorSetsAndRestores) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursor(arrow);
  {
    Win32WaitCursor cursor;
    cursor.SetBusy(true);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    cursor.SetBusy(true);  // not counted
    cursor.SetBusy(false);
    EXPECT_EQ(GetCursor(), arrow);
    // Left busy on purpose, so that the destructor has something to restore.
    cursor.SetBusy(true);
  }
  EXPECT_EQ(GetCursor(), arrow) << "restored when it goes";
}

}  // namespace
}  // namespace hv::win32
