/*
 * Turns the run history of a data directory into JSON and back, and makes the records that go into
 * it. A converting run reads the history before its first conversion, builds its record once the
 * outputs are in place and writes the whole history again; a restore reads it, marks one run
 * undone and writes it. The functions share no state: the caller holds the History in between, and
 * holds the directory lock as well, so that two runs cannot overwrite each other's record.
 */
#include "convert/history.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "convert/directory.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/replacement_file.h"
#include "platform/sha256.h"

namespace hv {
namespace {

using nlohmann::json;

constexpr int kHistoryFormat = 1;
// Far more than a lifetime of runs takes; a larger file is not read into memory.
constexpr std::int64_t kMaxHistoryBytes = 64 << 20;

// A name the history may give: a file of the data directory itself, never a path.
bool IsPlainName(const std::string& name) {
  // Restore joins these names to the directory and copies or moves the files, so a separator, a
  // colon or ".." must not lead it elsewhere: "Fave.bak" passes, "../Fave.bak" and "C:Fave.bak" do
  // not.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

std::string Text(const json& object, const char* key) {
  const json& value = object.at(key);
  if (!value.is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
  return value.get<std::string>();
}

std::string Name(const json& object, const char* key) {
  std::string name = Text(object, key);
  if (!IsPlainName(name)) throw std::runtime_error("\"" + name + "\" is not a file of the data directory");
  return name;
}

// "" for null: an output the run created, a version the undo found missing.
std::string NameOrNone(const json& object, const char* key) {
  // A missing key raises in at(); only an explicit null gives "". An empty string is refused by
  // IsPlainName.
  if (object.at(key).is_null()) return "";
  return Name(object, key);
}

json NameOrNull(const std::string& name) { return name.empty() ? json(nullptr) : json(name); }

HistoryRun RunFromJson(const json& j) {
  HistoryRun run;
  run.when = Text(j, "when");
  run.version = Text(j, "version");
  for (const json& o : j.at("outputs")) {
    std::string sha = Text(o, "sha256");
    // Upper-case digits are refused too, because restore compares this text with FileSha256
    // character by character.
    if (sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != std::string::npos)
      throw std::runtime_error("\"" + sha + "\" is not a SHA-256");
    run.outputs.push_back({Name(o, "file"), NameOrNone(o, "replaced"), sha});
  }
  // A missing "undone" and a null one both mean that the run can still be undone.
  if (j.contains("undone") && !j.at("undone").is_null()) {
    const json& u = j.at("undone");
    HistoryUndo undo{Text(u, "when"), Text(u, "version"), {}};
    for (const json& k : u.at("kept")) undo.kept.push_back({Name(k, "file"), NameOrNone(k, "backup")});
    run.undone = undo;
  }
  return run;
}

json RunToJson(const HistoryRun& run) {
  json outputs = json::array();
  for (const HistoryOutput& o : run.outputs)
    outputs.push_back({{"file", o.file}, {"replaced", NameOrNull(o.replaced)}, {"sha256", o.sha256}});
  json j = {{"when", run.when}, {"version", run.version}, {"outputs", outputs}, {"undone", nullptr}};
  if (run.undone) {
    json kept = json::array();
    for (const HistoryKept& k : run.undone->kept) kept.push_back({{"file", k.file}, {"backup", NameOrNull(k.backup)}});
    j["undone"] = {{"when", run.undone->when}, {"version", run.undone->version}, {"kept", kept}};
  }
  return j;
}

}  // namespace

HistoryRun* History::LastToUndo() {
  // The newest run is last, so the search goes backwards: with runs A, B and C, of which C is
  // undone, it gives B. The pointer refers into `runs` and holds only while no run is added or
  // removed.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it)
    if (!it->undone) return &*it;
  return nullptr;
}

std::string HistoryPath(const std::string& directory) { return DataFilePath(directory, kHistoryFileName); }

History ReadHistory(FileSystem& fs, const std::string& directory) {
  std::string path = HistoryPath(directory);
  History history;
  if (!fs.FileExists(path)) return history;
  std::unique_ptr<Stream> file = fs.OpenFile(path, kOpenRead | kShareDenyWrite);
  std::int64_t size = file->Size();
  if (size > kMaxHistoryBytes) throw Exception(Format(kHistoryUnreadable, FullPath(path), "it is too large"));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file->ReadBuffer(bytes.data(), size);
  // Whatever the parser or the checks above raise becomes one message with the file's path.
  // Opening and reading stay outside, so their own errors reach the caller unchanged.
  try {
    json document = json::parse(bytes);
    if (document.at("format") != kHistoryFormat) throw std::runtime_error("an unknown format");
    for (const json& run : document.at("runs")) history.runs.push_back(RunFromJson(run));
  } catch (const std::exception& e) {
    throw Exception(Format(kHistoryUnreadable, FullPath(path), e.what()));
  }
  return history;
}

void WriteHistory(FileSystem& fs, const std::string& directory, const History& history) {
  json runs = json::array();
  for (const HistoryRun& run : history.runs) runs.push_back(RunToJson(run));
  json document = {{"format", kHistoryFormat}, {"program", "hvconvert"}, {"runs", runs}};
  // With `replace`, bytes that are not valid UTF-8 come out as U+FFFD; the default handler would
  // throw instead.
  std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  ReplacementFile file(fs, HistoryPath(directory), ReplacementStart::kEmpty);
  file.Content().WriteString(text);
  file.Commit(OldVersion::kDrop);
}

std::optional<HistoryRun> RecordOfRun(FileSystem& fs, const std::vector<ConversionReport>& conversions) {
  HistoryRun run{HistoryTimeNow(), ProgramVersion(), {}, std::nullopt};
  for (const ConversionReport& r : conversions) {
    // An output whose bytes did not change is left out, since undoing the run has nothing to put
    // back for it.
    if (!r.changed || r.output.empty()) continue;
    // The hash is taken from the file on disk, so a held library must be finished before this
    // call.
    run.outputs.push_back({FileNameOf(r.output), r.backup.empty() ? "" : FileNameOf(r.backup), FileSha256(fs, r.output)});
  }
  if (run.outputs.empty()) return std::nullopt;
  return run;
}

std::string HistoryTimeNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string ProgramVersion() { return HV_PROGRAM_VERSION; }

std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of(kPathSeparator == '/' ? "/" : "/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace hv
