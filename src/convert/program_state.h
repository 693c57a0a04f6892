// What lives as long as the program and is handed down to the conversions, rather than
// kept in globals: the ANSI code page of the 8-bit data, the favorites' state (the name
// counter that goes on across conversions, the classes, the root folder), and the
// snippet library that the snippet conversion opened, kept open until the run finishes
// it. The program entry owns it.
#pragma once

#include <memory>

#include "convert/run_report.h"
#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "storage/structured_storage.h"

namespace hv {

class ProgramState {
 public:
  // `ansi_code_page`: the system's (AnsiCodePage()) in the programs, a chosen one in
  // tests.
  explicit ProgramState(const CodePage& ansi_code_page) : ansi_code_page_(ansi_code_page) {}
  // Finishes a library still held; a failure cannot be reported here, so the library's
  // new file is dropped and the old one stays as it was.
  ~ProgramState();
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  const CodePage& AnsiCodePage() const { return ansi_code_page_; }
  favorites::FavoritesState& Favorites() { return favorites_; }

  // Keeps `library` open until FinishLibrary; one held before is finished first. The
  // finish says in `report` (when given) which file it put in place.
  storage::RvStructuredStorage& HoldLibrary(storage::IRvStructuredStorage library,
                                             ConversionReport* report = nullptr);
  bool HoldsLibrary() const { return library_ != nullptr; }
  // Tidies the held library, writes it and puts it in place, then lets it go; raises
  // what that raises (the library is let go all the same). kUnchanged when none is held.
  CommitOutcome FinishLibrary();
  // Lets the held library go without putting it in place (a stopped run): the old file
  // stays as it was, and the report given with it says kInterrupted.
  void DropLibrary();

 private:
  const CodePage& ansi_code_page_;
  favorites::FavoritesState favorites_;
  storage::IRvStructuredStorage library_;
  ConversionReport* report_ = nullptr;
};

}  // namespace hv
