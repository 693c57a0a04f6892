/*
 * Turns a ConversionReport into the text people read about a run, and a SkipReason into its fixed
 * words. ReportLine picks the wording by status and, for a conversion that names an output, hands
 * over to Written, which builds the sentence from the counts, the changed and created flags and
 * the backup name. The functions only read the report, and dry_run changes nothing but the
 * wording.
 */
#include "convert/run_report.h"

#include "core/format.h"

namespace hv {
namespace {

std::string Plural(int n, const char* one, const char* many) { return Format("%d %s", n, n == 1 ? one : many); }

// The total is followed by the languages that have words: 2 for Pascal and 1 for SQL give "3
// dictionary words: Pascal 2, SQL 1", and no words at all give just "0 dictionary words".
std::string Words(const ConversionReport& r) {
  int total = 0;
  std::string each;
  for (int i = 0; i < kLanguageCount; ++i) {
    total += r.words[static_cast<size_t>(i)];
    if (r.words[static_cast<size_t>(i)] == 0) continue;
    each += each.empty() ? ": " : ", ";
    each += Format("%s %d", kLanguageLabels[i], r.words[static_cast<size_t>(i)]);
  }
  return Plural(total, "dictionary word", "dictionary words") + each;
}

std::string Snippets(const ConversionReport& r) {
  return Format("%s written, %d skipped", Plural(r.written, "snippet", "snippets"), r.skipped);
}

// "; the old file is kept as NAME.~N~.bak", when there was one.
std::string Backup(const ConversionReport& r, bool dry_run) {
  if (r.backup.empty()) return "";
  return Format(dry_run ? "; the old file would be kept as %s" : "; the old file is kept as %s", r.backup);
}

std::string Written(const ConversionReport& r, bool dry_run) {
  if (r.key == "codelib") {
    // Tested before `created`, so an unchanged library gets neither verb, yet its skipped count
    // still shows.
    if (!r.changed)
      return Format(dry_run ? "%s would stay as it is: %s" : "%s left as it was: %s", r.output, Snippets(r));
    const char* verb = r.created ? (dry_run ? "would create" : "created") : (dry_run ? "would extend" : "extended");
    return Format("%s %s: %s", verb, r.output, Snippets(r)) + Backup(r, dry_run);
  }
  // Any key but "codelib" and "favorites" is worded with the dictionary counts; a further
  // conversion would need a branch of its own.
  std::string counts = r.key == "favorites"
                           ? Plural(r.folders, "folder", "folders") + ", " + Plural(r.files, "file", "files")
                           : Words(r) + "; " + Plural(r.replacements, "replacement rule", "replacement rules");
  if (!r.changed)
    return Format(dry_run ? "%s would stay unchanged (%s): it holds these bytes already"
                          : "%s unchanged (%s): it held these bytes already",
                  r.output, counts);
  return Format(dry_run ? "would write %s (%s)" : "wrote %s (%s)", r.output, counts) + Backup(r, dry_run);
}

}  // namespace

const char* SkipReasonKey(SkipReason reason) {
  switch (reason) {
    case SkipReason::kSnippetExists:
    case SkipReason::kFolderExists: return "exists";
    case SkipReason::kFileInTheWay: return "file-in-the-way";
    case SkipReason::kEmptyTopic: return "empty-topic";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // about a reason left unhandled.
  return "";
}

const char* SkipReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::kSnippetExists: return "a snippet of that name exists";
    case SkipReason::kFolderExists: return "a folder of that name exists";
    case SkipReason::kFileInTheWay: return "a file stands where a topic folder is needed";
    case SkipReason::kEmptyTopic: return "empty topic name";
  }
  return "";
}

std::string ReportLine(const ConversionReport& r, bool dry_run) {
  std::string line = r.key + ": ";
  switch (r.status) {
    case ConversionStatus::kNotRun:
      return line + (r.ticked ? "not run (the run stopped before it)" : "not ticked");
    case ConversionStatus::kInputMissing:
      return line + "its input is missing; nothing written";
    case ConversionStatus::kWritten:
      return line + (r.output.empty() ? "done" : Written(r, dry_run));
    case ConversionStatus::kFailed:
      // Written puts the output's name into its sentence, so a report without one has to end here.
      if (r.output.empty()) return line + "failed; nothing written";
      // The library keeps what was written before the failure.
      return line + "failed; " + Written(r, dry_run);
    case ConversionStatus::kInterrupted:
      return line + "interrupted; nothing written";
  }
  return line;
}

std::vector<std::string> SkippedLines(const ConversionReport& r) {
  std::vector<std::string> lines;
  for (const SkippedSnippet& s : r.skipped_snippets) lines.push_back(Format("skipped: %s (%s)", s.path, SkipReasonText(s.reason)));
  return lines;
}

}  // namespace hv
