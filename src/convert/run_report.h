// What a run did with each conversion, as the window's boxes, hvconvert's lines and its
// JSON report it. Counts come from what the conversions wrote (the elements made, the
// storage entries created), and a report names an output only once it is in place.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace hv {

enum class ConversionStatus {
  kNotRun,        // not ticked, or the run stopped before it
  kInputMissing,  // its input was not there (the conversion's own warning or error box)
  kWritten,       // its output is in place (for the snippet library: as a run leaves it)
  kFailed,        // it raised, or showed a failure of its own (its box)
  kInterrupted,   // the run was stopped while it ran; nothing of it is in place
};

enum class SkipReason {
  kSnippetExists,  // a snippet of that name is in the library already
  kFolderExists,   // a topic folder of that name is there already
  kFileInTheWay,   // a file stands where a topic folder is needed
  kEmptyTopic,     // a topic on the way has an empty name
};

struct SkippedSnippet {
  std::string path;  // the storage path, "\Topic\Name"
  SkipReason reason;
};

inline constexpr int kLanguageCount = 7;
// The dictionary's languages, by their stored number.
inline constexpr const char* kLanguageLabels[kLanguageCount] = {"Pascal",    "C++",     "CPreProcessor", "SQL",
                                                               "Assembler", "Strings", "Comments"};

struct ConversionReport {
  std::string key;  // favorites, proofreader, codelib
  bool ticked = false;
  ConversionStatus status = ConversionStatus::kNotRun;
  std::string output;     // the file in place, or "" (none was put in place)
  std::string backup;     // the old file kept beside it, or ""
  bool changed = false;   // the output's bytes are new (a library that got nothing, or an
                          // output converted again to the same bytes, is not)
  std::vector<std::string> messages;  // the texts of the boxes it showed
  // favorites: the Folder elements written (the root's included) and the File elements.
  int folders = 0;
  int files = 0;
  // proofreader: the DictionaryEntry elements of each language and the AutoCorrectRule
  // elements.
  std::array<int, kLanguageCount> words{};
  int replacements = 0;
  // codelib: the snippets (records of Type "C") written and skipped, whether the
  // library was made new, and each skipped snippet.
  int written = 0;
  int skipped = 0;
  bool created = false;
  std::vector<SkippedSnippet> skipped_snippets;
};

// "exists" (either kind), "file-in-the-way", "empty-topic": the JSON report's words.
const char* SkipReasonKey(SkipReason reason);
// The words for people: "a snippet of that name exists", ...
const char* SkipReasonText(SkipReason reason);

// One line per conversion: what it wrote (or would write, in a dry run), with its counts,
// the file it replaced and the backup kept; that its output stays unchanged; or why it
// wrote nothing.
std::string ReportLine(const ConversionReport& report, bool dry_run);
// One line per skipped snippet: "PATH (REASON)".
std::vector<std::string> SkippedLines(const ConversionReport& report);

}  // namespace hv
