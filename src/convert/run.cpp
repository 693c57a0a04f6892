#include "convert/run.h"

#include <memory>

#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "convert/directory.h"
#include "platform/replacement_file.h"

namespace hv {
namespace {

// Passes every box on and notes its text in the report of the conversion that shows it.
class ReportingBoxes : public MessageBoxes {
 public:
  explicit ReportingBoxes(MessageBoxes& to) : to_(to) {}
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override {
    if (report != nullptr) report->messages.push_back(text);
    return to_.Show(kind, buttons, text);
  }
  ConversionReport* report = nullptr;

 private:
  MessageBoxes& to_;
};

// The files a run replaces in a data directory: only their leftovers are its own.
const std::vector<std::string> kOwnFiles = {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs",
                                            "hvconvert-history.json"};

class RestoreCursor {
 public:
  explicit RestoreCursor(WaitCursor& cursor) : cursor_(cursor) { cursor_.SetBusy(true); }
  ~RestoreCursor() { cursor_.SetBusy(false); }

 private:
  WaitCursor& cursor_;
};

}  // namespace

RunResult RunTickedConversions(const std::string& typed_directory, const std::vector<ConversionEntry>& entries,
                               const std::vector<bool>& ticked, ConversionServices& services, WaitCursor& cursor,
                               bool dry_run) {
  RunResult result{RunOutcome::kCompleted, "", {}, dry_run};
  for (size_t i = 0; i < entries.size(); ++i) {
    ConversionReport report;
    report.key = entries[i].key;
    report.ticked = i < ticked.size() && ticked[i];
    result.conversions.push_back(std::move(report));
  }
  if (!services.fs.DirectoryExists(typed_directory)) {
    services.boxes.Show(MessageKind::kWarning, MessageButtons::kOk, Format(kDirectoryDoesNotExist, typed_directory));
    result.outcome = RunOutcome::kDirectoryMissing;
    return result;
  }
  std::string directory = NormalizeDirectory(typed_directory);
  bool failed = false;
  auto fail = [&](const std::exception& e) {
    if (failed) return;  // the first failure is the one to report
    failed = true;
    result.error = e.what();
  };
  ReportingBoxes boxes(services.boxes);
  ConversionServices each{services.fs, boxes, services.state};
  try {
    HV_ASSERT(entries.size() == 3 && ticked.size() == 3);
    RestoreCursor busy(cursor);
    std::unique_ptr<DirectoryLock> lock = services.fs.LockDirectory(directory);
    if (!lock) throw Exception(Format(kDirectoryInUse, FullPath(typed_directory)));
    if (!dry_run) RemoveReplacementLeftovers(services.fs, directory, kOwnFiles);
    try {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (!ticked[i]) continue;
        ConversionReport& report = result.conversions[i];
        each.report = &report;
        boxes.report = &report;
        try {
          entries[i].routine(directory, each);
        } catch (...) {
          report.status = ConversionStatus::kFailed;
          throw;
        }
        if (report.status == ConversionStatus::kNotRun) report.status = ConversionStatus::kWritten;
      }
    } catch (const std::exception& e) {
      fail(e);
    }
    boxes.report = nullptr;
    try {
      services.state.FinishLibrary();
    } catch (const std::exception& e) {
      fail(e);
    }
  } catch (const std::exception& e) {
    fail(e);
  }
  if (failed) {
    result.outcome = RunOutcome::kFailed;
    return result;
  }
  services.boxes.ShowWithDetails(MessageKind::kPlain, MessageButtons::kOk, kConversionComplete, result.Summary(),
                                 result.Details());
  return result;
}

int RunResult::HandledFailures() const {
  int n = 0;
  for (const ConversionReport& r : conversions) n += r.status == ConversionStatus::kFailed;
  return outcome == RunOutcome::kCompleted ? n : 0;
}

std::string RunResult::Summary() const {
  std::string text;
  for (const ConversionReport& r : conversions) {
    if (!text.empty()) text += "\r\n";
    text += ReportLine(r, dry_run);
  }
  return text;
}

std::string RunResult::Details() const {
  std::string text;
  for (const ConversionReport& r : conversions)
    for (const std::string& line : SkippedLines(r)) {
      if (!text.empty()) text += "\r\n";
      text += line;
    }
  return text;
}

std::string RunResult::CompletedBeforeFailure() const {
  std::string text;
  for (const ConversionReport& r : conversions) {
    if (r.output.empty()) continue;
    if (!text.empty()) text += "\r\n";
    text += ReportLine(r, dry_run);
  }
  return text.empty() ? "No output was written." : "Written before the failure:\r\n" + text;
}

std::string DefaultErrorText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace hv
