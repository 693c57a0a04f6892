// `hvconvert dump FILE.fs` and `hvconvert check FILE.fs`. Both only read.
#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "cli/file_failure.h"
#include "cli/json.h"
#include "cli/sha256.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "storage/storage_check.h"
#include "storage/storage_walk.h"
#include "storage/structured_storage.h"

namespace hv::cli {
namespace {

// Names, attributes and contents are 8-bit text in the storage, so they go through the chosen code
// page to UTF-16 and then to UTF-8, the form JsonString takes.
std::string Text(const CodePage& code_page, const std::string& bytes) {
  return JsonString(Utf16ToUtf8(code_page.Decode(bytes)));
}

}  // namespace

int DumpStorage(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const CodePage& code_page = CodePage::Get(options.code_page);
    auto storage = storage::CreateStructuredStorage(RealFileSystem());
    storage->Initialize(options.file, kOpenRead);
    // One entry a line, in the order of the walk.
    std::ostringstream entries;
    // Stays true until an entry is written. It picks the separator before each entry and the form
    // of the closing bracket, so a walk without entries gives [].
    bool first = true;
    bool unreadable = false;
    storage::WalkStorage(*storage, [&](const storage::WalkItem& item, Stream* contents) {
      entries << (first ? "\n" : ",\n") << "    {\"path\": " << Text(code_page, item.path)
              << ", \"kind\": " << (item.folder ? "\"folder\"" : "\"file\"") << ", \"size\": " << item.size
              << ", \"attributes\": [";
      first = false;
      bool first_attribute = true;
      for (const auto& [name, value] : item.attributes) {
        entries << (first_attribute ? "" : ", ") << "{\"name\": " << Text(code_page, name)
                << ", \"value\": " << Text(code_page, value) << "}";
        first_attribute = false;
      }
      entries << "]";
      if (contents != nullptr) {
        Sha256 hash;
        std::string data;
        char buffer[64 * 1024];
        std::int64_t n;
        // A read failure is caught for this entry alone, and the walk goes on. The hash or
        // contents member is added only after the last read, so an entry whose read fails gets an
        // error member in its place and the JSON stays well formed.
        try {
          while ((n = contents->Read(buffer, sizeof buffer)) > 0) {
            // The pieces are joined before decoding, because a multi-byte character can be split
            // between two reads; the hash takes them one at a time.
            if (options.contents)
              data.append(buffer, static_cast<size_t>(n));
            else
              hash.Add(std::string_view(buffer, static_cast<size_t>(n)));
          }
          if (options.contents)
            entries << ", \"contents\": " << Text(code_page, data);
          else
            entries << ", \"sha256\": \"" << hash.HexDigest() << "\"";
        } catch (const std::exception& e) {
          // Blocks that were allocated but never written lie past the end of the file.
          entries << ", \"error\": " << JsonString(e.what());
          unreadable = true;
        }
      }
      entries << "}";
    });
    // Nothing reaches out before the walk is over, so an exception while opening or walking leaves
    // no half document there.
    out << "{\n  \"file\": " << JsonString(options.file) << ",\n  \"entries\": [" << entries.str()
        << (first ? "]" : "\n  ]") << "\n}\n";
    // The document is complete by now, yet one unreadable entry is enough for exit status 1.
    if (unreadable) return ReportFileFailure(err, options.file, "some contents could not be read");
    return 0;
  } catch (const std::exception& e) {
    return ReportFileFailure(err, options.file, e.what());
  }
}

int CheckStorage(const std::string& file, std::ostream& out, std::ostream& err, bool quiet) {
  std::vector<std::string> problems = storage::CheckStorageFile(file, RealFileSystem());
  for (const std::string& problem : problems) out << EscapeMessage(problem) << "\n";
  // Problems are printed and give 1 even with quiet, which silences only the line for a sound
  // file.
  if (!problems.empty()) return 1;
  if (quiet) return 0;
  try {
    auto storage = storage::CreateStructuredStorage(RealFileSystem());
    storage->Initialize(file, kOpenRead);
    int folders = 0, files = 0;  // below the root
    storage::WalkStorage(*storage, [&](const storage::WalkItem& item, Stream*) {
      // The conditional yields one of the two counters itself, which is then incremented.
      if (item.path != "/") ++(item.folder ? folders : files);
    });
    out << EscapeMessage(file) << ": sound (" << folders << (folders == 1 ? " folder, " : " folders, ") << files
        << (files == 1 ? " file)" : " files)") << "\n";
    return 0;
  } catch (const std::exception& e) {
    return ReportFileFailure(err, file, e.what());
  }
}

}  // namespace hv::cli
