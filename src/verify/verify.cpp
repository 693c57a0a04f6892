/*
 * Runs the checks of the conversions' outputs and turns the results into text. Both entry points
 * go through CheckOne, which picks the check by key: one covers a directory it locks itself, the
 * other a run's written reports under the caller's lock. The results keep the order in which the
 * checks ran, and the details text follows it.
 */
#include "verify/verify.h"

#include <algorithm>
#include <memory>

#include "core/errors.h"
#include "core/format.h"
#include "verify/checks.h"

namespace hv::verify {
namespace {

ConversionCheck CheckOne(FileSystem& fs, const std::string& directory, const CodePage& code_page,
                         const std::string& key, const LibraryRun* run) {
  if (key == "favorites") return CheckFavorites(fs, directory, code_page);
  if (key == "proofreader") return CheckProofreader(fs, directory, code_page);
  return CheckCodeLibrary(fs, directory, code_page, run);
}

}  // namespace

Verification VerifyDataDirectory(FileSystem& fs, const std::string& data_directory, const CodePage& code_page,
                                 const std::vector<std::string>& keys) {
  // Held until return, so it spans all the checks; null means the share was not granted.
  std::unique_ptr<DirectoryLock> hold = fs.ShareDirectory(data_directory);
  if (!hold) throw Exception(Format(kDirectoryInUse, FullPath(data_directory)));
  Verification verification;
  // Walking the fixed list rather than `keys` keeps the order and runs a key named twice only
  // once.
  for (const char* key : kVerifyKeys)
    if (keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end())
      verification.checks.push_back(CheckOne(fs, data_directory, code_page, key, nullptr));
  return verification;
}

Verification VerifyRun(FileSystem& fs, const std::string& data_directory, const CodePage& code_page,
                       const RunResult& result) {
  Verification verification;
  for (const ConversionReport& report : result.conversions) {
    if (report.status != ConversionStatus::kWritten || report.output.empty()) continue;  // nothing in place
    LibraryRun library{report.created, report.backup};
    // With nothing created, backed up or changed, the output file itself still shows the library's
    // earlier state.
    if (!report.created && report.backup.empty() && !report.changed) library.before = report.output;
    verification.checks.push_back(CheckOne(fs, data_directory, code_page, report.key, &library));
  }
  return verification;
}

std::string VerificationDetails(const Verification& verification) {
  std::string text;
  for (const ConversionCheck& check : verification.checks) {
    if (!text.empty()) text += "\r\n";
    text += CheckLine(check);
    for (const std::string& line : DifferenceLines(check)) text += "\r\n" + line;
  }
  return text;
}

}  // namespace hv::verify
