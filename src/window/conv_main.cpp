/*
 * Holds the directory text and one tick per conversion, and derives from them whether OK may be
 * pressed. Setters and view events change that state first and then push the new OK state to the
 * view. OK passes the state to RunTickedConversions and turns the outcome into a focus change, a
 * close or an error box. Until Attach is called there is no view, and calls to it are skipped.
 */
#include "window/conv_main.h"

#include <algorithm>

#include "convert/run.h"

namespace hv::window {

// The tick count is read from services_, not from the moved-from parameter, so services_ must stay
// declared before ticked_ in the class.
ConvMain::ConvMain(ConvMainServices services)
    : services_(std::move(services)), ticked_(services_.conversions.size(), true) {
  if (services_.default_directory) directory_ = services_.default_directory();
}

void ConvMain::Attach(ConvMainView& view) {
  view_ = &view;
  view_->ShowDirectory(directory_);
  OkUpdate();
}

bool ConvMain::Ticked(std::size_t index) const { return index < ticked_.size() && ticked_[index]; }

bool ConvMain::AnyConversionChecked() const { return std::find(ticked_.begin(), ticked_.end(), true) != ticked_.end(); }

bool ConvMain::OkEnabled() const { return !directory_.empty() && AnyConversionChecked(); }

void ConvMain::OkUpdate() {
  if (view_ != nullptr) view_->ShowOkEnabled(OkEnabled());
}

void ConvMain::SetDataDirectory(const std::string& directory) {
  directory_ = directory;
  if (view_ != nullptr) view_->ShowDirectory(directory_);
  OkUpdate();
}

// ShowDirectory is not called here, because the text has just come from the view's own edit box.
void ConvMain::DirectoryEdited(const std::string& text) {
  directory_ = text;
  OkUpdate();
}

// An index past the last entry changes no tick, but the OK state is still pushed.
void ConvMain::TickChanged(std::size_t index, bool ticked) {
  if (index < ticked_.size()) ticked_[index] = ticked;
  OkUpdate();
}

void ConvMain::OkExecute() {
  // Enter and a button pressed by a message reach here even while OK is disabled.
  if (!OkEnabled()) return;
  ConversionServices services{services_.fs, services_.boxes, services_.state};
  RunResult result =
      RunTickedConversions(directory_, services_.conversions, ticked_, services, services_.cursor, false, true);
  switch (result.outcome) {
    case RunOutcome::kDirectoryMissing:
    case RunOutcome::kNotADirectory:
    case RunOutcome::kNoDataFiles:
      if (view_ != nullptr) view_->FocusDirectory();
      break;
    case RunOutcome::kCompleted:
      if (view_ != nullptr) view_->Close();
      break;
    case RunOutcome::kFailed:
      ReportFailure(result.error, result.FailureDetails());
      break;
    case RunOutcome::kInterrupted:  // nothing stops the window's runs; said all the same
      ReportFailure(result.InterruptedLine());
      break;
  }
}

void ConvMain::BrowseExecute() {
  // A cancelled browse yields no folder and leaves the directory as it was.
  if (std::optional<std::string> folder = services_.browser.Browse(kSelectInstallationDirectory))
    SetDataDirectory(*folder);
}

void ConvMain::CancelClick() {
  if (view_ != nullptr) view_->Close();
}

void ConvMain::ReportFailure(const std::string& message, const std::string& details) {
  services_.boxes.ShowWithDetails(MessageKind::kDefaultError, MessageButtons::kOk, DefaultErrorText(message), "",
                                  details);
}

}  // namespace hv::window
