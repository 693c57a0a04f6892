// hvconvert's report as JSON, read back and compared as values, and the dry run that
// writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

using nlohmann::json;

// The copy takes no overwrite option, so it throws if the folder already holds a file with a
// sample's name.
std::string CopyOfSamples(const test::ScratchDir& dir) {
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", dir.Path());
  return dir.Path();
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const test::ScratchDir& dir) {
  // Keyed by file name, so comparing two of these maps with == catches a file added, removed or
  // altered, whatever order the directory is listed in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    files[entry.path().filename().string()] = test::ReadFileBytes(entry.path().string());
  return files;
}

json Report(const test::ProcessResult& r) {
  // With exceptions off, output that doesn't parse gives a discarded value, and the check below
  // can then print the raw text.
  json report = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << "not one JSON document:\n" << r.out;
  return report;
}

// The document with every figure replaced by "N": the samples' counts are stated in full
// once, by the text report's test (run_test.cpp); here the JSON's form is checked.
json WithoutFigures(json document) {
  // Booleans are not numbers to the JSON library, so flags such as "created" and "changed" keep
  // their values and are still compared.
  if (document.is_number()) return "N";
  // Arrays and objects are walked by value, leaving keys alone: {"files", 12} becomes {"files",
  // "N"}. The parameter is a copy, so the caller's document keeps its figures.
  if (document.is_structured())
    for (json& value : document) value = WithoutFigures(value);
  return document;
}

TEST(CommandLineReport, JsonSaysWhatEachConversionWrote) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--json", data});
  EXPECT_EQ(r.status, 0) << r.err;
  // A braced list whose items are all pairs starting with a string becomes an object, any other an
  // array. Empty arrays need json::array(), since empty braces would give null.
  json expected = {
      {"outcome", "completed"},
      {"error", nullptr},
      {"dry_run", false},
      {"conversions",
       {{{"key", "favorites"}, {"ticked", true}, {"status", "written"}, {"output", dir.File("FavoriteFiles.xml")},
         {"backup", nullptr}, {"changed", true}, {"messages", json::array()},
         {"counts", {{"folders", "N"}, {"files", "N"}}}},
        {{"key", "proofreader"}, {"ticked", true}, {"status", "written"},
         {"output", dir.File("CodeProofreader.xml")}, {"backup", nullptr}, {"changed", true},
         {"messages", json::array()},
         {"counts",
          {{"words",
            {{"Pascal", "N"}, {"C++", "N"}, {"CPreProcessor", "N"}, {"SQL", "N"}, {"Assembler", "N"}, {"Strings", "N"},
             {"Comments", "N"}}},
           {"replacements", "N"}}}},
        {{"key", "codelib"}, {"ticked", true}, {"status", "written"}, {"output", dir.File("CodeLibrarian.fs")},
         {"backup", nullptr}, {"changed", true}, {"messages", json::array()},
         {"counts", {{"written", "N"}, {"skipped", "N"}, {"created", true}}}, {"skipped", json::array()}}}}};
  EXPECT_EQ(WithoutFigures(Report(r)), expected) << Report(r).dump(2);

  // Two new snippets into the library, then the same two again.
  test::WriteFileBytes(dir.File("CodeDB.cds"), test::SnippetTable(2, "New"));
  // The library exists since the first run, so this one extends it: "created" turns false and the
  // old file is reported as a backup.
  r = test::RunProcess(HVCONVERT_EXE, {"--json", "--only", "codelib", data});
  EXPECT_EQ(r.status, 0) << r.err;
  // The report lists all three conversions in a fixed order even under --only, so codelib stays at
  // index 2.
  json codelib = Report(r)["conversions"][2];
  EXPECT_EQ(codelib["output"], dir.File("CodeLibrarian.fs"));
  EXPECT_EQ(codelib["backup"], dir.File("CodeLibrarian.fs.~1~.bak"));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(codelib["counts"], (json{{"written", 2}, {"skipped", 0}, {"created", false}}));
  // The table is the same, so both snippets are found by path and skipped. With nothing written,
  // the library is unchanged and gets no backup.
  r = test::RunProcess(HVCONVERT_EXE, {"--json", "--only", "codelib", data});
  codelib = Report(r)["conversions"][2];
  EXPECT_EQ(codelib["status"], "unchanged");
  EXPECT_EQ(codelib["changed"], false);
  EXPECT_EQ(codelib["backup"], nullptr);
  EXPECT_EQ(codelib["counts"], (json{{"written", 0}, {"skipped", 2}, {"created", false}}));
  EXPECT_EQ(codelib["skipped"], (json{{{"path", "\\NewTopic1\\NewSnippet0"}, {"reason", "exists"}},
                                      {{"path", "\\NewTopic2\\NewSnippet1"}, {"reason", "exists"}}}));
  // A conversion left out by --only is still reported, as not run and not ticked.
  EXPECT_EQ(Report(r)["conversions"][0]["status"], "not-run");
  EXPECT_EQ(Report(r)["conversions"][0]["ticked"], false);
  // The XML files converted again are the same bytes: left alone, no backup made.
  r = test::RunProcess(HVCONVERT_EXE, {"--json", "--only", "favorites,proofreader", data});
  for (int i : {0, 1}) {
    json c = Report(r)["conversions"][i];
    EXPECT_EQ(c["status"], "unchanged") << c;
    EXPECT_EQ(c["changed"], false) << c;
    EXPECT_EQ(c["backup"], nullptr) << c;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("FavoriteFiles.xml.~1~.bak")));
}

TEST(CommandLineReport, JsonOfAFailedRunAndOfMissingInputs) {
  test::ScratchDir dir;
  test::WriteFileBytes(dir.File("Dictionary.cds"), "");  // one of the old files: the run goes ahead
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--json", "--only", "favorites,codelib", dir.Path()});
  // A missing Fave.fav or CodeDB.cds doesn't fail the run: the status stays 0 and the conversion
  // itself says "input-missing".
  EXPECT_EQ(r.status, 0);
  json report = Report(r);
  EXPECT_EQ(report["outcome"], "completed");
  EXPECT_EQ(report["conversions"][0]["status"], "input-missing");
  EXPECT_EQ(report["conversions"][0]["messages"],
            json::array({"Couldn't find the file Fave.fav in the specified folder " + dir.WithSeparator() +
                         ". Please check if the folder is correct."}));
  EXPECT_EQ(report["conversions"][2]["status"], "input-missing");

  // The empty file must go first, or copying a sample of the same name over it would throw.
  std::filesystem::remove(dir.File("Dictionary.cds"));
  std::string data = CopyOfSamples(dir);
  std::filesystem::remove(dir.File("Dictionary.cds"));
  r = test::RunProcess(HVCONVERT_EXE, {"--json", data});
  // Unlike the inputs above, a missing Dictionary.cds ends the run with status 1. The favorites
  // finished before it stay "written", and codelib after it is never started.
  EXPECT_EQ(r.status, 1);
  report = Report(r);
  EXPECT_EQ(report["outcome"], "failed");
  EXPECT_EQ(report["error"], "Cannot open file " + dir.File("Dictionary.cds"));
  EXPECT_EQ(report["conversions"][0]["status"], "written");
  EXPECT_EQ(report["conversions"][1]["status"], "failed");
  EXPECT_EQ(report["conversions"][1]["output"], nullptr);
  EXPECT_EQ(report["conversions"][2]["status"], "not-run");
  // Still ticked, which tells a conversion the run didn't reach from one that wasn't asked for.
  EXPECT_EQ(report["conversions"][2]["ticked"], true);
}

// The dry run leaves every file as it was, and says what the real run then does.
TEST(CommandLineReport, ADryRunWritesNothingAndReportsWhatTheRunWill) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  // This run creates the library, so the dry run has one to extend.
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {data}).status, 0);
  test::WriteFileBytes(dir.File("CodeDB.cds"), test::SnippetTable(30, "More"));
  // Taken after the new table is in place, so any later difference comes from the converter.
  const std::map<std::string, std::string> before = Files(dir);
  test::ProcessResult dry = test::RunProcess(HVCONVERT_EXE, {"--dry-run", "--json", data});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(Files(dir) == before) << "the dry run changed the data directory";
  test::ProcessResult text = test::RunProcess(HVCONVERT_EXE, {"--dry-run", data});
  EXPECT_NE(text.out.find("codelib: would extend " + dir.File("CodeLibrarian.fs") + ": 30 snippets written"),
            std::string::npos)
      << text.out;
  EXPECT_TRUE(Files(dir) == before);

  // The real run must follow both dry runs, because it changes the files they are compared
  // against.
  test::ProcessResult real = test::RunProcess(HVCONVERT_EXE, {"--json", data});
  EXPECT_EQ(real.status, dry.status);
  json dry_report = Report(dry);
  json real_report = Report(real);
  EXPECT_EQ(dry_report["dry_run"], true);
  // Only this flag may differ. Once it is evened out, counts, statuses and even the backup's path
  // must match.
  dry_report["dry_run"] = false;
  EXPECT_EQ(dry_report, real_report) << dry_report.dump(2) << "\n" << real_report.dump(2);
  // Shows there was something to write, without which the unchanged folder after the dry runs
  // would prove nothing.
  EXPECT_FALSE(Files(dir) == before);
}

}  // namespace
}  // namespace hv
