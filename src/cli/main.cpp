// hvconvert: the converter without a window. Runs the same conversions as the window,
// and offers tools that print what a data file holds.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "convert/conversion.h"
#include "convert/program_state.h"
#include "core/format.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "storage/structured_storage.h"

namespace {

constexpr const char* kUsage = R"(Usage:
  hvconvert [--only LIST] [--verbose] [--json] [--dry-run] DATA_DIR
  hvconvert dump [--codepage N] [--contents] FILE
  hvconvert check FILE.fs
  hvconvert --help | --version

Converts the data of Halvorne 1.1 in DATA_DIR into the files Halvorne 1.2 reads,
writing them beside the old ones:
  favorites    Fave.fav                          -> FavoriteFiles.xml
  proofreader  Dictionary.cds and Replacement.cds -> CodeProofreader.xml
  codelib      CodeDB.cds                        -> CodeLibrarian.fs (extended if present)

Options:
  --only LIST   comma-separated subset of favorites,proofreader,codelib (default: all);
                the conversions always run in the order above
  --verbose     list every snippet the snippet-library conversion skipped
  --json        print the report as one JSON document on standard output instead
  --dry-run     convert everything but put no output in place: the data directory
                stays as it was, and the report says what a real run would write

Each conversion reports on standard output what it wrote (its counts, the file it
replaced and the backup kept) or why it wrote nothing, a line each, before the
completion message. A problem a conversion handles itself is printed as
"warning: TEXT" or "error: TEXT" on standard error and the run goes on; a failure that
stops the run is printed as "error: TEXT".

Tools:
  dump FILE     prints FILE as JSON: a client-dataset table (.cds, binary or XML), a
                structured storage (.fs) or a favorites stream (Fave.fav); the kind
                is recognised by the content. --codepage N decodes 8-bit strings with
                code page N (default 1252); --contents prints storage file
                contents as text instead of their SHA-256
  check FILE.fs verifies a structured storage file and prints each problem; it only reads

Each output is written to a new file and put in place whole; the file it replaces is
kept as NAME.bak. A failure or a crash leaves every output as it was.

Exit status: 0 when the run completed (or the tool succeeded), 1 when a conversion
failed or could not write its output (or the checked file has problems), 2 for bad
usage or a missing directory.

Environment:
  HVCONVERT_CODEPAGE=N  the ANSI code page of the 8-bit data (default: from the locale;
                        on Windows the system's code page is always used)
)";

enum class FileKind { kTable, kStorage, kFavorites };

// Each reader says whether a file is its kind; the tables are the rest, and their reader
// names a file that is no table.
FileKind SniffKind(const std::string& path) {
  char head[64] = {};
  std::int64_t got = 0;
  try {
    got = hv::RealFileSystem().OpenFile(path, hv::kOpenRead | hv::kShareDenyNone)->Read(head, sizeof head);
  } catch (const std::exception&) {
    // Left to the table reader, whose message names the file.
  }
  std::string_view bytes(head, static_cast<size_t>(got));
  if (hv::favorites::IsFavoritesStream(bytes)) return FileKind::kFavorites;
  if (hv::storage::IsStructuredStorage(bytes)) return FileKind::kStorage;
  return FileKind::kTable;
}

// The keys of the conversions, in their order, joined by ", " and `last`.
std::string ConversionKeys(const std::string& last) {
  std::vector<hv::ConversionEntry> entries = hv::StandardConversions();
  std::string keys;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) keys += i + 1 == entries.size() ? last : ", ";
    keys += entries[i].key;
  }
  return keys;
}

bool IsConversionKey(const std::string& item) {
  for (const hv::ConversionEntry& entry : hv::StandardConversions())
    if (entry.key == item) return true;
  return false;
}

// A decimal code page number the system can convert, or nothing.
std::optional<int> KnownCodePage(const std::string& text) {
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  try {
    hv::CodePage::Get(number);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return number;
}

int Usage(const std::string& problem) {
  std::cerr << "error: " << hv::EscapeMessage(problem) << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  hv::FailWritesPastTheFileSizeLimit();
  hv::cli::ConsoleSession console;
  hv::ProgramState state(hv::AnsiCodePage());
  std::vector<std::string> args = hv::cli::CommandLineArguments(argc, argv);
  if (args.empty()) return Usage("no data directory given");
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "hvconvert " << HV_VERSION << " (Halvorne 1.1 to 1.2 Converter)\n";
    return 0;
  }
  try {
    if (args[0] == "dump") {
      hv::cli::DumpOptions options;
      for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--codepage") {
          if (i + 1 == args.size()) return Usage("--codepage needs a code page number");
          std::optional<int> code_page = KnownCodePage(args[++i]);
          if (!code_page) return Usage("--codepage takes the number of a known code page, not '" + args[i] + "'");
          options.code_page = *code_page;
        } else if (args[i] == "--contents") {
          options.contents = true;
        } else if (options.file.empty() && args[i].rfind("--", 0) != 0) {
          options.file = args[i];
        } else {
          return Usage("unexpected argument " + args[i]);
        }
      }
      if (options.file.empty()) return Usage("dump needs a file");
      switch (SniffKind(options.file)) {
        case FileKind::kFavorites: return hv::cli::DumpFavorites(options, std::cout, std::cerr);
        case FileKind::kStorage: return hv::cli::DumpStorage(options, std::cout, std::cerr);
        case FileKind::kTable: return hv::cli::DumpTable(options, std::cout, std::cerr);
      }
    }
    if (args[0] == "check") {
      if (args.size() != 2) return Usage("check needs exactly one file");
      return hv::cli::CheckStorage(args[1], std::cout, std::cerr);
    }
    hv::cli::RunOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--only") {
        if (i + 1 == args.size()) return Usage("--only needs a list of " + ConversionKeys(" and "));
        std::string list = args[++i];
        size_t start = 0;
        while (start <= list.size()) {
          size_t comma = list.find(',', start);
          std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          if (!IsConversionKey(item)) return Usage("--only takes " + ConversionKeys(" and ") + ", not '" + item + "'");
          options.only.push_back(item);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      } else if (args[i] == "--verbose") {
        options.verbose = true;
      } else if (args[i] == "--json") {
        options.json = true;
      } else if (args[i] == "--dry-run") {
        options.dry_run = true;
      } else if (options.data_dir.empty() && args[i].rfind("--", 0) != 0) {
        options.data_dir = args[i];
      } else {
        return Usage("unexpected argument " + args[i]);
      }
    }
    if (options.data_dir.empty()) return Usage("no data directory given");
    return hv::cli::RunConversions(options, state, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "error: " << hv::EscapeMessage(e.what()) << "\n";
    return 1;
  }
}
