#include "convert/run.h"

#include "core/assert.h"
#include "core/format.h"
#include "convert/directory.h"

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
  try {
    HV_ASSERT(entries.size() == 3 && ticked.size() == 3);
    {
      RestoreCursor busy(cursor);
      for (size_t i = 0; i < entries.size(); ++i)
        if (ticked[i]) entries[i].routine(directory, services);
    }
  } catch (const std::exception& e) {
    return {RunOutcome::kFailed, e.what()};
  }
  services.boxes.Show(MessageKind::kPlain, MessageButtons::kOk, kConversionComplete);
  return {RunOutcome::kCompleted, ""};
}

std::string DefaultErrorText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace hv
