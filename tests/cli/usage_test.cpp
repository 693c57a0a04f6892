// The command line as a user meets it: options, usage errors, directories that hold
// nothing to convert, the JSON report's outcome and words, check's line. One table; each
// case names what it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "support/process.h"

namespace hv {
namespace {

using nlohmann::json;

// Ends the messages about a wrong command line. A directory that is missing, or is a file, gives
// status 2 as well but without this line.
constexpr const char* kTry = "Try 'hvconvert --help'.\n";

// The folders and files the cases name as {samples}, {empty}, {new}, {file},
// {empty-fav} (its Fave.fav: {empty-fav-file}) and {library}.
class Places {
 public:
  // samples_ gets the inputs of version 1.1 and new_ the outputs of version 1.2, while empty_ is
  // left as created. The empty Fave.fav counts as an old file, so a run on it starts and then
  // fails while reading.
  Places() {
    std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", samples_.Path());
    std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/tests/golden/halvorne-1.2", new_.Path());
    test::WriteFileBytes(file_.File("notes.txt"), "not a directory");
    test::WriteFileBytes(empty_fav_.File("Fave.fav"), "");
  }
  // Replaces every occurrence of every name, in arguments and expected texts alike. The closing
  // brace belongs to the name, so {empty} does not match inside {empty-fav} and the order of the
  // table does not matter. A path must not contain its own place name, or the inner loop would not
  // end.
  std::string Expand(std::string text) const {
    const std::pair<std::string, std::string> places[] = {
        {"{samples}", samples_.Path()},    {"{empty}", empty_.Path()},
        {"{new}", new_.Path()},            {"{file}", file_.File("notes.txt")},
        {"{empty-fav}", empty_fav_.Path()}, {"{library}", new_.File("CodeLibrarian.fs")},
        {"{empty-fav-file}", empty_fav_.File("Fave.fav")},
    };
    for (const auto& [name, path] : places)
      for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), path);
    return text;
  }

 private:
  test::ScratchDir samples_, empty_, new_, file_, empty_fav_;
};

// The defaults let a row stop after err. A row without out then demands an empty standard output,
// and one without report skips the JSON part.
struct Case {
  const char* shows;
  std::vector<std::string> args;
  int status;
  std::string err;        // exactly, after Expand
  std::string out = "";   // exactly; "..." at its end: the start of standard output
  std::vector<std::pair<std::string, json>> report = {};  // JSON pointer and value in the --json document
};

// Starts with a space because the directory's path comes right before it.
const char* const kNoDataFiles =
    " holds none of the files of Halvorne 1.1: Fave.fav, Dictionary.cds, Replacement.cds, CodeDB.cds; nothing "
    "converted\n";

// The rows keep place names instead of paths, since the directories exist only once the test runs.
// Status 0 is success, 1 a run that had a problem or found nothing to convert, 2 a wrong command
// line or directory.
const Case kCases[] = {
    {"--help prints the usage", {"--help"}, 0, "", "Usage:\n..."},
    {"-h is --help", {"-h"}, 0, "", "Usage:\n..."},
    {"--help after other words", {"{samples}", "--verbose", "--help"}, 0, "", "Usage:\n..."},
    {"--version", {"--version"}, 0, "", "hvconvert ..."},
    {"an unknown option", {"--bogus", "{samples}"}, 2, "hvconvert: unknown option '--bogus'\n" + std::string(kTry)},
    {"an unknown option with a value", {"--bogus=1", "{samples}"}, 2,
     "hvconvert: unknown option '--bogus'\n" + std::string(kTry)},
    {"a short option is no directory", {"-v"}, 2, "hvconvert: unknown option '-v'\n" + std::string(kTry)},
    {"nor a negative number", {"-5"}, 2, "hvconvert: unknown option '-5'\n" + std::string(kTry)},
    {"a missing argument", {"{samples}", "--only"}, 2,
     "hvconvert: option '--only' requires an argument\n" + std::string(kTry)},
    {"an empty --opt=", {"--only=", "{samples}"}, 2,
     "hvconvert: option '--only' requires an argument\n" + std::string(kTry)},
    {"a value that is no key", {"--only", "fonts", "{samples}"}, 2,
     "hvconvert: --only takes favorites, proofreader and codelib, not 'fonts'\n" + std::string(kTry)},
    {"two directories", {"{samples}", "b"}, 2, "hvconvert: unexpected argument 'b'\n" + std::string(kTry)},
    {"no directory", {}, 2, "hvconvert: no data directory given\n" + std::string(kTry)},
    {"dump's code page", {"dump", "--codepage", "abc", "x.cds"}, 2,
     "hvconvert: --codepage takes the number of a known code page, not 'abc'\n" + std::string(kTry)},
    {"dump's missing code page", {"dump", "x.cds", "--codepage"}, 2,
     "hvconvert: option '--codepage' requires an argument\n" + std::string(kTry)},
    {"a missing directory", {"/nonexistent-hv-dir"}, 2,
     "hvconvert: warning: Directory \"/nonexistent-hv-dir\" does not exist!\n"},
    {"-- ends the options", {"--", "-v"}, 2, "hvconvert: warning: Directory \"-v\" does not exist!\n"},
    {"a file for the directory", {"{file}"}, 2, "hvconvert: warning: {file} is a file, not a directory\n"},
    {"an empty directory", {"{empty}"}, 1, "hvconvert: warning: {empty}" + std::string(kNoDataFiles)},
    {"the directory of version 1.2", {"{new}"}, 1, "hvconvert: warning: {new}" + std::string(kNoDataFiles)},
    {"--quiet and --opt=value", {"--quiet", "--dry-run", "--only=favorites,codelib", "{samples}"}, 0, ""},
    {"a clean run's report",
     {"--json", "--dry-run", "{samples}"},
     0,
     "",
     "{...",
     {{"/outcome", "completed"},
      {"/conversions/1/counts/words",
       {{"Pascal", 3}, {"C++", 2}, {"CPreProcessor", 1}, {"SQL", 2}, {"Assembler", 0}, {"Strings", 1},
        {"Comments", 1}}}}},
    {"a run with a problem it went on after",
     {"--json", "--only", "favorites", "{empty-fav}"},
     1,
     "hvconvert: error: Unable to load the file:\n{empty-fav-file}\nError: Stream read error\nNo XML file "
     "created.\n",
     "{...",
     {{"/outcome", "completed-with-problems"},
      {"/conversions/0/status", "failed"},
      {"/conversions/0/messages/0",
       "Unable to load the file: {empty-fav-file} Error: Stream read error No XML file created."}}},
    {"a directory with nothing to convert", {"--json", "{empty}"}, 1, "hvconvert: warning: {empty}" + std::string(kNoDataFiles), "{...",
     {{"/outcome", "no-data-files"}}},
    {"check's line", {"check", "{library}"}, 0, "", "{library}: sound (3 folders, 5 files)\n"},
    {"check --quiet", {"check", "--quiet", "{library}"}, 0, ""},
};

TEST(CommandLine, Cases) {
  // All cases share these directories, so a row must not leave files that a later one trips over;
  // the conversions of {samples} that go through use --dry-run for that reason.
  Places places;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shows);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(places.Expand(arg));
    test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, places.Expand(c.err));
    std::string out = places.Expand(c.out);
    // For an expected "Usage:\n..." of 10 characters the first 7 are compared. substr also accepts
    // an output shorter than that, which then fails the comparison instead of throwing.
    if (out.size() >= 3 && out.compare(out.size() - 3, 3, "...") == 0)
      EXPECT_EQ(r.out.substr(0, out.size() - 3), out.substr(0, out.size() - 3)) << r.out;
    else
      EXPECT_EQ(r.out, out);
    if (c.report.empty()) continue;
    // With exceptions turned off, text that is no JSON gives a discarded value, so the failure can
    // show the output. The ASSERT leaves the whole test, and the rows after this one do not run.
    json report = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out;
    for (const auto& [pointer, value] : c.report) {
      // Only a value that is itself a string can name a place; objects such as the word counts are
      // compared as they stand.
      json expected = value.is_string() ? json(places.Expand(value.get<std::string>())) : value;
      // A pointer that leads nowhere yields null, which shows up as a mismatch and not as an
      // exception.
      EXPECT_EQ(report.value(json::json_pointer(pointer), json()), expected) << pointer;
    }
  }
}

}  // namespace
}  // namespace hv
