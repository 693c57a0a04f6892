// The window's behaviour with a stand-in view: what each event does to the state, what
// the view is told, and the run with its boxes, cursor and conversions, all in one log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "support/fixtures.h"
#include "support/window_fakes.h"
#include "window/conv_main.h"
#include "window/program.h"

namespace hv::window {
namespace {

using test::Joined;

// Shares its log with the fake boxes, cursor and conversions, so a test can check the order
// between them. It keeps no state of its own; what the window holds is asked of ConvMain.
class FakeView : public ConvMainView {
 public:
  explicit FakeView(test::WindowLog& log) : log_(log) {}
  void ShowDirectory(const std::string& text) override { log_.push_back("view directory [" + text + "]"); }
  void ShowOkEnabled(bool enabled) override { log_.push_back(enabled ? "view ok enabled" : "view ok disabled"); }
  void FocusDirectory() override { log_.push_back("view focus directory"); }
  void Close() override { log_.push_back("view close"); }

 private:
  test::WindowLog& log_;
};

class ConvMainTest : public ::testing::Test {
 protected:
  // A second call destroys the previous window, so a reference from an earlier call must not be
  // used after it. The fake conversions look up their failing key when they run, so a test can
  // still set it once the window is open.
  ConvMain& Open(const std::string& default_directory) {
    window_ = std::make_unique<ConvMain>(ConvMainServices{RealFileSystem(), boxes_, browser_, cursor_, state_,
                                                          conversions_.Entries(),
                                                          [default_directory] { return default_directory; }});
    // The constructor is not given the view, so the first lines about the directory and OK are
    // logged only from here on.
    window_->Attach(view_);
    return *window_;
  }
  // The log from here on.
  void Forget() { log_.clear(); }

  test::WindowLog log_;
  test::FakeBoxes boxes_{log_};
  test::FakeBrowser browser_{log_};
  test::FakeCursor cursor_{log_};
  ProgramState state_{CodePage::Get(1252)};
  test::FakeConversions conversions_{log_};
  FakeView view_{log_};
  test::FakeDataDir scratch_;
  std::string dir_ = scratch_.Path();
  std::string normalised_ = scratch_.WithSeparator();
  std::unique_ptr<ConvMain> window_;
};

TEST_F(ConvMainTest, OpensWithEveryEntryTickedAndTheDefault) {
  ConvMain& window = Open(dir_);
  EXPECT_EQ(Joined(log_), "view directory [" + dir_ + "]\nview ok enabled");
  ASSERT_EQ(window.Entries().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(window.Ticked(i)) << i;
  EXPECT_EQ(window.DataDirectory(), dir_);

  Open("");
  EXPECT_EQ(log_.back(), "view ok disabled");
}

// The steps build on each other. The blank typed first stays while the ticks go one by one, so OK
// goes off only with the third; a tick brings it back, and then empty text alone turns it off
// again.
TEST_F(ConvMainTest, OkNeedsTextAndATickOnEveryChange) {
  ConvMain& window = Open("");
  struct Step {
    const char* what;
    // Typing an empty text is a step of its own, so "no typing" needs a value different from "".
    std::optional<std::string> text;  // typed, else a tick change
    std::size_t index;
    bool ticked;
    bool enabled;
  };
  const Step steps[] = {
      {"a blank is text: not trimmed, not tested", " ", 0, false, true},
      {"first unticked", std::nullopt, 0, false, true},
      {"second unticked", std::nullopt, 1, false, true},
      {"the last tick alone counts", std::nullopt, 2, false, false},
      {"a tick back", std::nullopt, 2, true, true},
      {"text gone", "", 0, false, false},
      {"a missing directory is text too", "/no/such/dir", 0, false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Forget();
    if (step.text)
      window.DirectoryEdited(*step.text);
    else
      window.TickChanged(step.index, step.ticked);
    EXPECT_EQ(window.OkEnabled(), step.enabled);
    // Exactly one line is expected per step, even where OK stays as it was: the view is told after
    // every change, and typed text is not sent back to it.
    EXPECT_EQ(Joined(log_), step.enabled ? "view ok enabled" : "view ok disabled");
  }
  EXPECT_EQ(window.DataDirectory(), "/no/such/dir");
}

// Covers both ways to be disabled: first a directory without ticks, then a tick without a
// directory.
TEST_F(ConvMainTest, OkDoesNothingWhileDisabled) {
  ConvMain& window = Open(dir_);
  for (std::size_t i = 0; i < 3; ++i) window.TickChanged(i, false);
  Forget();
  window.OkExecute();
  window.DirectoryEdited("");
  window.TickChanged(0, true);
  // Drops the lines logged by the two edits, so whatever is left at the end comes from OK itself.
  Forget();
  window.OkExecute();
  EXPECT_TRUE(log_.empty()) << Joined(log_);
}

TEST_F(ConvMainTest, MissingDirectoryWarnsWithTheTextAsTypedAndFocusesTheBox) {
  ConvMain& window = Open("");
  std::string typed = " " + scratch_.File("gone") + " ";
  window.DirectoryEdited(typed);
  Forget();
  window.OkExecute();
  // No cursor line appears: the directory is checked before the run begins. The blanks typed
  // around the path are kept in the message and in the window.
  EXPECT_EQ(Joined(log_), "box warning [Warning] Directory \"" + typed + "\" does not exist!\nview focus directory");
  EXPECT_EQ(window.DataDirectory(), typed);
}

// Nothing to convert is one warning box, no run, and the window stays for another try.
TEST_F(ConvMainTest, ADirectoryWithoutOldFilesOrAFileIsOneWarningAndNoRun) {
  test::ScratchDir empty;
  const std::string file = scratch_.File("Fave.fav");
  for (const auto& [typed, warning] : test::NothingToConvert(empty.Path(), file)) {
    ConvMain& window = Open(typed);
    Forget();
    window.OkExecute();
    EXPECT_EQ(Joined(log_), "box warning [Warning] " + warning + "\nview focus directory");
  }
}

TEST_F(ConvMainTest, CompletedRunSkipsUntickedEntriesAndCloses) {
  ConvMain& window = Open(dir_);
  // Entry 0 is the favorites, so the run is left with the proofreader and the snippet library, in
  // that order.
  window.TickChanged(0, false);
  Forget();
  window.OkExecute();
  // The cursor is back to default before the box appears, and the view closes only after the box
  // has been answered.
  EXPECT_EQ(Joined(log_), "cursor busy\n"
                          "convert proofreader " + normalised_ + "\n"
                          "convert codelib " + normalised_ + "\n"
                          "cursor default\n"
                          "box plain [Halvorne 1.1 to 1.2 Converter] Conversion process complete.\n"
                          "view close");
}

// The proofreader's input missing while all three are ticked: the favorites have been
// written, the snippet library is not touched, and the window stays for another try.
TEST_F(ConvMainTest, FailureStopsTheRunShowsTheDefaultBoxAndKeepsTheWindow) {
  ConvMain& window = Open(dir_);
  conversions_.failing_key = "proofreader";
  conversions_.failure_message = "Cannot open file " + scratch_.File("Dictionary.cds");
  Forget();
  window.OkExecute();
  // The box adds a full stop to the message, which ends in "Dictionary.cds" without one.
  EXPECT_EQ(Joined(log_), "cursor busy\n"
                          "convert favorites " + normalised_ + "\n"
                          "convert proofreader " + normalised_ + "\n"
                          "cursor default\n"
                          "box default-error [Halvorne 1.1 to 1.2 Converter] Cannot open file " +
                              scratch_.File("Dictionary.cds") + ".");

  conversions_.failure_message = "Ends in a full stop.";
  Forget();
  window.OkExecute();
  EXPECT_EQ(log_.back(), "box default-error [Halvorne 1.1 to 1.2 Converter] Ends in a full stop.");

  // The same window runs again without the entry that fails. Its log starts with the busy cursor
  // and the favorites, so the snippet library is at index 2.
  window.TickChanged(1, false);
  Forget();
  window.OkExecute();
  EXPECT_EQ(log_[2], "convert codelib " + normalised_);
  EXPECT_EQ(log_.back(), "view close");
}

// With the real conversions over a copy of the samples converted once before: the
// completion box says what each wrote and lists the snippets that were there already;
// after a failure, the error box lists what was written before it.
TEST_F(ConvMainTest, TheBoxesSayWhatTheRealConversionsWrote) {
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", dir_,
                        std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  auto open = [&] {
    window_ = std::make_unique<ConvMain>(ConvMainServices{RealFileSystem(), boxes_, browser_, cursor_, state_,
                                                          StandardConversions(), [] { return std::string(); }});
    window_->Attach(view_);
    window_->SetDataDirectory(dir_);
    return window_.get();
  };
  open()->OkExecute();
  // The user's own versions of the XML files since: replaced, and kept.
  test::WriteFileBytes(scratch_.File("FavoriteFiles.xml"), "the user's favorites");
  test::WriteFileBytes(scratch_.File("CodeProofreader.xml"), "the user's rules");
  open()->OkExecute();
  // The report's lines, one a conversion, what each wrote and the backup it kept (the
  // counts themselves are stated once, by the command line's tests), that the new files
  // were checked and how to undo the run; a skipped snippet a line behind the details.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at != std::string::npos;) {
    std::size_t end = boxes_.last_more.find("\r\n", at);
    lines.push_back(boxes_.last_more.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : end + 2;
  }
  ASSERT_EQ(lines.size(), 5u) << boxes_.last_more;
  auto expect_line = [](const std::string& line, const std::string& start, const std::string& end) {
    EXPECT_TRUE(line.size() > start.size() + end.size() && line.compare(0, start.size(), start) == 0 &&
                line.compare(line.size() - end.size(), end.size(), end) == 0)
        << line;
  };
  expect_line(lines[0], "favorites: wrote " + normalised_ + "FavoriteFiles.xml (",
              "); the old file is kept as " + normalised_ + "FavoriteFiles.xml.~1~.bak");
  expect_line(lines[1], "proofreader: wrote " + normalised_ + "CodeProofreader.xml (",
              "); the old file is kept as " + normalised_ + "CodeProofreader.xml.~1~.bak");
  expect_line(lines[2], "codelib: " + normalised_ + "CodeLibrarian.fs left as it was: 0 snippets written, ",
              " skipped");
  EXPECT_EQ(lines[3], "The new files were checked: they hold everything of the old ones.");
  EXPECT_EQ(lines[4], "To undo this run: hvconvert restore \"" + scratch_.Path() + "\"");
  EXPECT_EQ(boxes_.last_details.substr(0, boxes_.last_details.find("\r\n")),
            "skipped: \\Caf\xC3\xA9 helper (a snippet of that name exists)");
  EXPECT_EQ(std::count(boxes_.last_details.begin(), boxes_.last_details.end(), '\n'), 4);
  // Once more: every output holds what the run makes, and it says so.
  open()->OkExecute();
  EXPECT_EQ(boxes_.last_more.substr(0, boxes_.last_more.find("\r\n")),
            "favorites: " + normalised_ + "FavoriteFiles.xml unchanged (5 folders, 6 files): it held these bytes already");

  test::WriteFileBytes(scratch_.File("FavoriteFiles.xml"), "the user's favorites again");
  std::filesystem::remove(scratch_.File("Replacement.cds"));
  Forget();
  open()->OkExecute();
  EXPECT_EQ(log_.back(), "box default-error [Halvorne 1.1 to 1.2 Converter] Cannot open file " +
                             scratch_.File("Replacement.cds") + ".");
  expect_line(boxes_.last_details, "Written before the failure:\r\nfavorites: wrote " + normalised_ + "FavoriteFiles.xml (",
              "); the old file is kept as " + normalised_ +
                  "FavoriteFiles.xml.~2~.bak\r\nTo undo this run: hvconvert restore \"" + scratch_.Path() + "\"");
}

TEST_F(ConvMainTest, BrowsingReplacesTheDirectoryOrLeavesIt) {
  ConvMain& window = Open("");
  browser_.answer = "/picked/folder";
  Forget();
  window.BrowseExecute();
  EXPECT_EQ(Joined(log_), "browse Select installation directory\n"
                          "view directory [/picked/folder]\n"
                          "view ok enabled");
  // An empty optional stands for a cancelled browser: the prompt is logged, but the view is told
  // nothing and the earlier choice stays.
  browser_.answer.reset();
  Forget();
  window.BrowseExecute();
  EXPECT_EQ(Joined(log_), "browse Select installation directory");
  EXPECT_EQ(window.DataDirectory(), "/picked/folder");
}

TEST_F(ConvMainTest, CancelClosesWithoutConverting) {
  ConvMain& window = Open(dir_);
  Forget();
  window.CancelClick();
  // The closing line stands alone: no cursor change, no conversion and no box.
  EXPECT_EQ(Joined(log_), "view close");
}

TEST_F(ConvMainTest, CommandLineReplacesTheDefaultWithOneArgumentOnly) {
  const std::string sep(1, kPathSeparator);
  struct Case {
    std::vector<std::string> arguments;
    // No value means the command line names no directory and the default stays. An empty string is
    // an answer too, and it clears the box.
    std::optional<std::string> directory;
  };
  // A path gains a separator only if it lacks one, and keeps its blanks: " /data " becomes " /data
  // " plus the separator. An argument of nothing but blanks becomes empty instead, and two
  // arguments are ignored altogether.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"C:\\Data"}, "C:\\Data" + sep},
      {{"/data" + sep}, "/data" + sep},
      {{" /data "}, " /data " + sep},
      {{" \t "}, ""},
      {{"/a", "/b"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no argument" : c.arguments[0]);
    EXPECT_EQ(CommandLineDirectory(c.arguments), c.directory);
    // Each case needs a fresh window, because applying the command line changes the directory.
    ConvMain& window = Open(dir_);
    ApplyCommandLine(window, c.arguments);
    EXPECT_EQ(window.DataDirectory(), c.directory.value_or(dir_));
  }

  // Blanks only empty the box, which disables OK.
  Open(dir_);
  Forget();
  ApplyCommandLine(*window_, {" \t "});
  EXPECT_EQ(Joined(log_), "view directory []\nview ok disabled");
}

// Every run reads back what it wrote: an output that lost an entry fails the run, with
// the entry named behind the failure box's details, and the window stays open.
TEST_F(ConvMainTest, AFailedCheckOfTheOutputsIsShownAsAFailure) {
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1/Fave.fav", scratch_.File("Fave.fav"),
                        std::filesystem::copy_options::overwrite_existing);
  conversions_.claims_output_of = {"favorites", "FavoriteFiles.xml"};
  ConvMain& window = Open(dir_);
  window.TickChanged(1, false);
  window.TickChanged(2, false);
  window.OkExecute();  // the stand-in conversion leaves FavoriteFiles.xml out
  EXPECT_EQ(log_.back(),
            "box default-error [Halvorne 1.1 to 1.2 Converter] The new files were checked and do not hold everything "
            "of the old ones: favorites: FavoriteFiles.xml is missing: Fave.fav has not been converted (see the "
            "details)");
  EXPECT_NE(boxes_.last_details.find("favorites: FavoriteFiles.xml is missing"), std::string::npos)
      << boxes_.last_details;
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "view close"), 0);
}

}  // namespace
}  // namespace hv::window
