#include "convert/run.h"

#include <memory>

#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "convert/directory.h"
#include "platform/replacement_file.h"

namespace hv {
namespace {

class RestoreCursor {
 public:
  explicit RestoreCursor(WaitCursor& cursor) : cursor_(cursor) { cursor_.SetBusy(true); }
  ~RestoreCursor() { cursor_.SetBusy(false); }

 private:
  WaitCursor& cursor_;
};

}  // namespace

RunResult RunTickedConversions(const std::string& typed_directory, const std::vector<ConversionEntry>& entries,
                               const std::vector<bool>& ticked, ConversionServices& services, WaitCursor& cursor) {
  if (!services.fs.DirectoryExists(typed_directory)) {
    services.boxes.Show(MessageKind::kWarning, MessageButtons::kOk, Format(kDirectoryDoesNotExist, typed_directory));
    return {RunOutcome::kDirectoryMissing, ""};
  }
  std::string directory = NormalizeDirectory(typed_directory);
  services.handled_failures = 0;
  bool failed = false;
  std::string error;
  auto fail = [&](const std::exception& e) {
    if (failed) return;  // the first failure is the one to report
    failed = true;
    error = e.what();
  };
  try {
    HV_ASSERT(entries.size() == 3 && ticked.size() == 3);
    RestoreCursor busy(cursor);
    std::unique_ptr<DirectoryLock> lock = services.fs.LockDirectory(directory);
    if (!lock) throw Exception(Format(kDirectoryInUse, FullPath(typed_directory)));
    RemoveReplacementLeftovers(services.fs, directory);
    try {
      for (size_t i = 0; i < entries.size(); ++i)
        if (ticked[i]) entries[i].routine(directory, services);
    } catch (const std::exception& e) {
      fail(e);
    }
    try {
      services.state.FinishLibrary();
    } catch (const std::exception& e) {
      fail(e);
    }
  } catch (const std::exception& e) {
    fail(e);
  }
  if (failed) return {RunOutcome::kFailed, error, services.handled_failures};
  services.boxes.Show(MessageKind::kPlain, MessageButtons::kOk, kConversionComplete);
  return {RunOutcome::kCompleted, "", services.handled_failures};
}

std::string DefaultErrorText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace hv
