#include "cli/run_report_json.h"

#include "cli/json.h"
#include "cli/verify_report_json.h"

namespace hv::cli {
namespace {

const char* OutcomeKey(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kCompleted: return "completed";
    case RunOutcome::kFailed: return "failed";
    case RunOutcome::kDirectoryMissing: return "directory-missing";
  }
  return "";
}

const char* StatusKey(ConversionStatus status) {
  switch (status) {
    case ConversionStatus::kNotRun: return "not-run";
    case ConversionStatus::kInputMissing: return "input-missing";
    case ConversionStatus::kWritten: return "written";
    case ConversionStatus::kFailed: return "failed";
  }
  return "";
}

std::string PathOrNull(const std::string& path) { return path.empty() ? "null" : JsonString(path); }
const char* Bool(bool value) { return value ? "true" : "false"; }

std::string Counts(const ConversionReport& r) {
  if (r.key == "favorites")
    return "{\"folders\": " + std::to_string(r.folders) + ", \"files\": " + std::to_string(r.files) + "}";
  if (r.key == "proofreader") {
    std::string words;
    for (int n : r.words) words += (words.empty() ? "" : ", ") + std::to_string(n);
    return "{\"words\": [" + words + "], \"replacements\": " + std::to_string(r.replacements) + "}";
  }
  return "{\"written\": " + std::to_string(r.written) + ", \"skipped\": " + std::to_string(r.skipped) +
         ", \"created\": " + Bool(r.created) + "}";
}

std::string Conversion(const ConversionReport& r) {
  std::string messages;
  for (const std::string& m : r.messages) messages += (messages.empty() ? "" : ", ") + JsonString(m);
  std::string json = "{\"key\": " + JsonString(r.key) + ", \"ticked\": " + Bool(r.ticked) +
                     ", \"status\": " + JsonString(StatusKey(r.status)) + ", \"output\": " + PathOrNull(r.output) +
                     ", \"backup\": " + PathOrNull(r.backup) + ", \"changed\": " + Bool(r.changed) +
                     ", \"messages\": [" + messages + "], \"counts\": " + Counts(r);
  if (r.key == "codelib") {
    std::string skipped;
    for (const SkippedSnippet& s : r.skipped_snippets)
      skipped += std::string(skipped.empty() ? "" : ",\n      ") + "{\"path\": " + JsonString(s.path) +
                 ", \"reason\": " + JsonString(SkipReasonKey(s.reason)) + "}";
    json += ",\n     \"skipped\": [" + (skipped.empty() ? "" : "\n      " + skipped) + "]";
  }
  return json + "}";
}

}  // namespace

std::string RunReportJson(const RunResult& result) {
  std::string json = std::string("{\"outcome\": ") + JsonString(OutcomeKey(result.outcome)) +
                     ", \"error\": " + (result.outcome == RunOutcome::kFailed ? JsonString(result.error) : "null") +
                     ", \"dry_run\": " + Bool(result.dry_run) + ",\n \"conversions\": [";
  for (size_t i = 0; i < result.conversions.size(); ++i)
    json += std::string(i ? ",\n  " : "\n  ") + Conversion(result.conversions[i]);
  json += "]";
  if (result.verified) {
    std::string check = VerificationJson(result.verification);
    json += ",\n \"verification\": " + check.substr(0, check.size() - 1);
  }
  return json + "}\n";
}

}  // namespace hv::cli
