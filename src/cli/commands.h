// The subcommands of hvconvert. Each lives in a file of its own and writes its result
// to `out` and its problems to `err`; the return value is the exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hv {
class ProgramState;
struct RunControl;
}

namespace hv::cli {

struct DumpOptions {
  std::string file;
  int code_page = 1252;     // --codepage N: decoding of 8-bit strings in table dumps
  bool contents = false;    // --contents: storage file contents as text instead of hashes
};

// `hvconvert dump FILE` for each kind of file; the kind is chosen by the file's content.
int DumpTable(const DumpOptions& options, std::ostream& out, std::ostream& err);
int DumpStorage(const DumpOptions& options, std::ostream& out, std::ostream& err);
int DumpFavorites(const DumpOptions& options, std::ostream& out, std::ostream& err);

// `hvconvert check FILE.fs`: 0 when the storage is sound ("FILE: sound (N folders, M
// files)" unless `quiet`), 1 otherwise (each problem a line).
int CheckStorage(const std::string& file, std::ostream& out, std::ostream& err, bool quiet = false);

// The subcommands as the command line calls them, with the words after their own;
// each parses them itself and returns the exit status.
int DumpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The run: `hvconvert [OPTIONS] DATA_DIR`. Watches for interrupts while it converts;
// after one it returns 128 and the signal's number (130, 143).
int RunCommand(const std::vector<std::string>& args, ProgramState& state, std::ostream& out, std::ostream& err);

// The usage text of --help.
extern const char* const kUsage;

// `hvconvert [--only LIST] [--verbose] [--json] [--dry-run] DATA_DIR`.
struct RunOptions {
  std::string data_dir;
  std::vector<std::string> only;  // subset of favorites, proofreader, codelib; empty = all
  bool verbose = false;  // the skipped snippets, a line each
  bool json = false;     // the report as one JSON document instead of lines
  bool dry_run = false;  // everything but putting the outputs in place
  bool quiet = false;    // nothing on standard output (but --json's document), no progress
  bool verify = false;   // --verify: read back what the run wrote; a difference fails it
};
// 0 when the run completed and every conversion wrote its output (or had no input); 1
// when a conversion failed or none of the old files is there; 2 when the directory
// does not exist or is a file; kInterruptedStatus after a stop `control` asked for.
int RunConversions(const RunOptions& options, ProgramState& state, const RunControl& control, std::ostream& out,
                   std::ostream& err);
inline constexpr int kInterruptedStatus = 130;
}  // namespace hv::cli
namespace hv {
struct RunResult;
}
namespace hv::cli {
// The exit status of a run's result, as RunConversions gives it.
int RunExitStatus(const RunResult& result);

// `hvconvert restore [--dry-run] [--force] [--json] DATA_DIR`, given the arguments after
// the word: 0 when the newest recorded run was undone (or there was none to undo), 1
// when an output changed since the run (without --force) or the restore failed, 2 for
// bad usage or a missing directory.
int RestoreCommand(const std::vector<std::string>& args_after_the_word, std::ostream& out, std::ostream& err);

// `hvconvert verify [--only LIST] [--json] DATA_DIR`, `args` after the word: 0 when
// every output holds all of its input, 1 for a difference or a file that cannot be
// read, 2 for bad usage.
int VerifyCommand(const std::vector<std::string>& args, ProgramState& state, std::ostream& out, std::ostream& err);

}  // namespace hv::cli
