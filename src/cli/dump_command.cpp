// `hvconvert dump [--codepage N] [--contents] FILE`.
#include <charconv>
#include <optional>
#include <ostream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "storage/structured_storage.h"

namespace hv::cli {
namespace {

enum class FileKind { kTable, kStorage, kFavorites };

// Each reader says whether a file is its kind; the tables are the rest, and their reader
// names a file that is no table.
FileKind SniffKind(const std::string& path) {
  char head[64] = {};
  std::int64_t got = 0;
  try {
    got = RealFileSystem().OpenFile(path, kOpenRead | kShareDenyNone)->Read(head, sizeof head);
  } catch (const std::exception&) {
    // Left to the table reader, whose message names the file.
  }
  std::string_view bytes(head, static_cast<size_t>(got));
  if (favorites::IsFavoritesStream(bytes)) return FileKind::kFavorites;
  if (storage::IsStructuredStorage(bytes)) return FileKind::kStorage;
  return FileKind::kTable;
}

// A decimal code page number the system can convert, or nothing.
std::optional<int> KnownCodePage(const std::string& text) {
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  try {
    CodePage::Get(number);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

int DumpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app("", "hvconvert dump");
  DumpOptions options;
  std::optional<std::string> code_page;
  app.add_option("--codepage", code_page);
  app.add_flag("--contents", options.contents);
  app.add_option("FILE", options.file);
  if (std::optional<int> status = ParseArguments(app, args, out, err)) return *status;
  if (code_page) {
    std::optional<int> number = KnownCodePage(*code_page);
    if (!number) return UsageError(err, "--codepage takes the number of a known code page, not '" + *code_page + "'");
    options.code_page = *number;
  }
  if (options.file.empty()) return UsageError(err, "dump needs a file");
  switch (SniffKind(options.file)) {
    case FileKind::kFavorites: return DumpFavorites(options, out, err);
    case FileKind::kStorage: return DumpStorage(options, out, err);
    case FileKind::kTable: break;
  }
  return DumpTable(options, out, err);
}

}  // namespace hv::cli
