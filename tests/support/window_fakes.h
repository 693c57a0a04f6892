// Stand-ins for everything the window works with (boxes, folder browser, cursor and the
// three conversions), each writing its calls to one ordered log, so that a test of any
// view or of the shared behaviour reads what happened as one list of lines.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion.h"
#include "core/errors.h"
#include "platform/message_boxes.h"
#include "support/fixtures.h"
#include "window/folder_browser.h"

namespace hv::test {

using WindowLog = std::vector<std::string>;

// The warning a window gives, with no run, for a directory without the files of 1.1 and
// for a file typed as the directory: each path with its warning.
inline std::vector<std::pair<std::string, std::string>> NothingToConvert(const std::string& empty_directory,
                                                                         const std::string& file) {
  return {{empty_directory, empty_directory + " holds none of the files of Halvorne 1.1: Fave.fav, Dictionary.cds, "
                                              "Replacement.cds, CodeDB.cds; nothing converted"},
          {file, file + " is a file, not a directory"}};
}

inline std::string Joined(const WindowLog& log) {
  std::string text;
  for (const std::string& line : log) text += (text.empty() ? "" : "\n") + line;
  return text;
}

inline const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning: return "warning";
    case MessageKind::kError: return "error";
    case MessageKind::kInformation: return "information";
    case MessageKind::kPlain: return "plain";
    case MessageKind::kDefaultError: return "default-error";
  }
  return "?";
}

// "box KIND [CAPTION] TEXT"; answers OK (or Yes).
class FakeBoxes : public MessageBoxes {
 public:
  explicit FakeBoxes(WindowLog& log) : log_(log) {}
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override {
    return ShowWithDetails(kind, buttons, text, "", "");
  }
  // The log has the text; what lies below it and behind the details is kept apart.
  MessageAnswer ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                const std::string& more, const std::string& details) override {
    log_.push_back(std::string("box ") + MessageKindName(kind) + " [" + MessageCaption(kind, kApplicationTitle) + "] " +
                   text);
    last_more = more;
    last_details = details;
    return buttons == MessageButtons::kYesNo ? MessageAnswer::kYes : MessageAnswer::kOk;
  }
  std::string last_more;
  std::string last_details;

 private:
  WindowLog& log_;
};

// "browse PROMPT"; answers `answer` (nothing: cancelled), or raises `failure` when set.
class FakeBrowser : public window::FolderBrowser {
 public:
  explicit FakeBrowser(WindowLog& log) : log_(log) {}
  std::optional<std::string> Browse(const std::string& prompt) override {
    log_.push_back("browse " + prompt);
    if (!failure.empty()) throw Exception(failure);
    return answer;
  }
  std::optional<std::string> answer;
  std::string failure;

 private:
  WindowLog& log_;
};

// "cursor busy", "cursor default".
class FakeCursor : public WaitCursor {
 public:
  explicit FakeCursor(WindowLog& log) : log_(log) {}
  void SetBusy(bool busy) override { log_.push_back(busy ? "cursor busy" : "cursor default"); }

 private:
  WindowLog& log_;
};

// The standard entries with their captions, each logging "convert KEY DIRECTORY" instead
// of converting; the one whose key is `failing_key` then raises `failure_message`, and
// the one of `claims_output_of` reports an output it never wrote.
class FakeConversions {
 public:
  explicit FakeConversions(WindowLog& log) : log_(log) {}
  std::vector<ConversionEntry> Entries() {
    std::vector<ConversionEntry> entries = StandardConversions();
    for (ConversionEntry& entry : entries) {
      std::string key = entry.key;
      entry.routine = [this, key](const std::string& directory, ConversionServices& services) {
        log_.push_back("convert " + key + " " + directory);
        if (key == failing_key) throw EFOpenError(failure_message);
        if (key == claims_output_of.first) {
          // Says it put its output in place, and writes nothing: what a check must find.
          services.Report().status = ConversionStatus::kWritten;
          services.Report().output = directory + claims_output_of.second;
        }
      };
    }
    return entries;
  }
  std::string failing_key;
  std::string failure_message;
  std::pair<std::string, std::string> claims_output_of;  // key and output file name

 private:
  WindowLog& log_;
};

// A scratch data directory holding an (empty) file of version 1.1, so that a run there
// goes ahead to the fake conversions.
class FakeDataDir : public ScratchDir {
 public:
  FakeDataDir() { WriteFileBytes(File("Fave.fav"), ""); }
};

}  // namespace hv::test
