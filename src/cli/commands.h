// The subcommands of hvconvert. Each lives in a file of its own and writes its result
// to `out` and its problems to `err`; the return value is the exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hv {
class ProgramState;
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

// `hvconvert check FILE.fs`: 0 when the storage is sound, 1 otherwise.
int CheckStorage(const std::string& file, std::ostream& out, std::ostream& err);

// `hvconvert [--only LIST] [--verbose] [--json] [--dry-run] DATA_DIR`.
struct RunOptions {
  std::string data_dir;
  std::vector<std::string> only;  // subset of favorites, proofreader, codelib; empty = all
  bool verbose = false;  // the skipped snippets, a line each
  bool json = false;     // the report as one JSON document instead of lines
  bool dry_run = false;  // everything but putting the outputs in place
  bool verify = false;   // --verify: read back what the run wrote; a difference fails it
};
// 0 when the run completed and every conversion wrote its output (or had no input), 1
// when a conversion failed, 2 when the directory does not exist.
int RunConversions(const RunOptions& options, ProgramState& state, std::ostream& out, std::ostream& err);

// `hvconvert verify [--only LIST] [--json] DATA_DIR`, `args` after the word: 0 when
// every output holds all of its input, 1 for a difference or a file that cannot be
// read, 2 for bad usage.
int VerifyCommand(const std::vector<std::string>& args, ProgramState& state, std::ostream& out, std::ostream& err);

}  // namespace hv::cli
