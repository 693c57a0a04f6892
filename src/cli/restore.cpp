// `hvconvert restore [--dry-run] [--force] [--json] DATA_DIR`: undoes the newest run
// recorded in the directory's history.
#include <optional>
#include <ostream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/json.h"
#include "convert/restore.h"
#include "convert/run.h"
#include "core/format.h"
#include "platform/file_system.h"

namespace hv::cli {
namespace {

// The return after the switch is reached only by a value outside the listed outcomes.
const char* OutcomeKey(RestoreOutcome outcome) {
  switch (outcome) {
    case RestoreOutcome::kNothingToUndo: return "nothing-to-undo";
    case RestoreOutcome::kRefused: return "refused";
    case RestoreOutcome::kRestored: return "restored";
  }
  return "";
}

// An empty path means there is no such file. It is passed on as it is, without FullPath, so that
// it comes out as null.
std::string PathOrNull(const std::string& path) { return JsonStringOrNull(path.empty() ? path : FullPath(path)); }

// A non-empty error overrides the outcome with "failed". RestoreCommand then passes a result in
// which it has set only dry_run, so the outcome held there says nothing about what happened.
std::string ResultJson(const RestoreResult& r, const std::string& error) {
  std::string json = std::string("{\"outcome\": ") + (error.empty() ? JsonString(OutcomeKey(r.outcome)) : "\"failed\"") +
                     ", \"error\": " + JsonStringOrNull(error) +
                     ", \"dry_run\": " + JsonBool(r.dry_run) + ", \"run\": ";
  json += r.run_when.empty() ? "null"
                             : "{\"when\": " + JsonString(r.run_when) + ", \"version\": " + JsonString(r.run_version) + "}";
  json += ",\n \"outputs\": [";
  for (size_t i = 0; i < r.outputs.size(); ++i) {
    const RestoredOutput& o = r.outputs[i];
    // The first entry gets a line break without a comma. The std::string around the conditional is
    // needed because two character pointers cannot be added.
    json += std::string(i ? ",\n  " : "\n  ") + "{\"file\": " + JsonString(FullPath(o.file)) +
            ", \"restored_from\": " + PathOrNull(o.put_back) + ", \"kept_as\": " + PathOrNull(o.kept_as) +
            ", \"changed_since\": " + JsonBool(o.changed_since) + "}";
  }
  return json + "]}\n";
}

// The plain-text counterpart of ResultJson. A refusal is reported on err, the other outcomes on
// out.
void ResultLines(const RestoreResult& r, const std::string& directory, std::ostream& out, std::ostream& err) {
  if (r.outcome == RestoreOutcome::kNothingToUndo) {
    out << EscapeMessage(Format("Nothing to undo in %s: its history holds no run that is not undone.",
                                FullPath(directory)))
        << "\n";
    return;
  }
  if (r.outcome == RestoreOutcome::kRefused) {
    // Only the outputs that caused the refusal are named, not the rest of the run's outputs.
    for (const RestoredOutput& o : r.outputs)
      if (o.changed_since)
        err << kProgramPrefix
            << EscapeMessage(Format("%s has changed since the run of %s put it there", FullPath(o.file), r.run_when))
            << "\n";
    err << "hvconvert: nothing was restored; --force restores the run's outputs all the same, keeping the "
           "changed versions as backups\n";
    return;
  }
  for (const RestoredOutput& o : r.outputs) {
    // The tail for an output that is put back while its present version is kept: "restored A from
    // B" becomes "restored A from B; its version now is kept as C". The other two cases below do
    // not use it.
    std::string kept = o.kept_as.empty() ? ""
                                         : Format(r.dry_run ? "; its version now would be kept as %s"
                                                            : "; its version now is kept as %s",
                                                  FullPath(o.kept_as));
    std::string line;
    // The two paths tell three cases apart. With put_back set, an older version returns. With only
    // kept_as set, the run had created the file, so it is moved aside. With neither, the created
    // file no longer exists and there is nothing to move.
    if (!o.put_back.empty())
      line = Format(r.dry_run ? "would restore %s from %s" : "restored %s from %s", FullPath(o.file),
                    FullPath(o.put_back)) + kept;
    else if (!o.kept_as.empty())
      line = Format(r.dry_run ? "would move %s, which the run created, aside as %s"
                              : "moved %s, which the run created, aside as %s",
                    FullPath(o.file), FullPath(o.kept_as));
    else
      line = Format("%s, which the run created, is gone already", FullPath(o.file));
    if (o.changed_since) line += " (it had changed since the run)";
    out << EscapeMessage(line) << "\n";
  }
  out << EscapeMessage(Format(r.dry_run ? "Would undo the run of %s (hvconvert %s); nothing was changed."
                                        : "Undid the run of %s (hvconvert %s).",
                              r.run_when, r.run_version))
      << "\n";
}

}  // namespace

int RestoreCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RestoreOptions options;
  bool json = false;
  std::string directory;
  CLI::App app("", "hvconvert restore");
  app.add_flag("--dry-run", options.dry_run);
  app.add_flag("--force", options.force);
  app.add_flag("--json", json);
  app.add_option("DATA_DIR", directory);
  // A status here means that parsing has already settled the command, so it is returned before any
  // directory is looked at.
  if (std::optional<int> status = ParseArguments(app, args, out, err)) return *status;
  if (directory.empty()) return UsageError(err, "restore needs a data directory");
  FileSystem& fs = RealFileSystem();
  if (!fs.DirectoryExists(directory)) {
    err << kProgramPrefix << EscapeMessage(Format(kDirectoryDoesNotExist, directory)) << "\n";
    return 2;
  }
  // Declared outside the try so that the handler can still report it. dry_run is set beforehand
  // because a throw from RestoreLastRun skips the assignment, and the failure's JSON has to show
  // the right mode.
  RestoreResult result;
  result.dry_run = options.dry_run;
  try {
    result = RestoreLastRun(fs, directory, options);
  } catch (const std::exception& e) {
    // With --json a failure still gives a document on out, besides the message on err, so a script
    // can parse the output either way.
    if (json) out << ResultJson(result, e.what());
    err << kProgramPrefix << EscapeMessage(e.what()) << "\n";
    return 1;
  }
  if (json) {
    out << ResultJson(result, "");
    // The JSON marks these outputs as changed_since too; the lines on err are for whoever reads
    // only that stream.
    if (result.outcome == RestoreOutcome::kRefused)
      for (const RestoredOutput& o : result.outputs)
        if (o.changed_since) err << kProgramPrefix << EscapeMessage(FullPath(o.file) + " has changed since the run") << "\n";
  } else {
    ResultLines(result, directory, out, err);
  }
  // Having nothing to undo counts as success; only a refusal gives 1 here.
  return result.outcome == RestoreOutcome::kRefused ? 1 : 0;
}

}  // namespace hv::cli
