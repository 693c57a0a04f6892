/*
 * Builds the JSON report of a run by joining strings, from a finished RunResult and without
 * changing it. RunReportJson writes the outcome and error, then one object for each conversion,
 * then the verification if there was one. Each conversion's object takes its status from
 * StatusKey, its messages from OneLine and its counts from Counts, whose members depend on the
 * conversion's key. Texts pass through JsonString, which quotes and escapes them; the braces,
 * commas and line breaks are placed by hand, so a new member has to bring its own comma.
 */
#include "cli/run_report_json.h"

#include "cli/json.h"
#include "cli/verify_report_json.h"

namespace hv::cli {
namespace {

const char* OutcomeKey(const RunResult& result) {
  switch (result.outcome) {
    // One outcome gives two keys here, by the same test on HandledFailures that RunExitStatus
    // uses, so the key and the exit status agree.
    case RunOutcome::kCompleted: return result.HandledFailures() > 0 ? "completed-with-problems" : "completed";
    case RunOutcome::kFailed: return "failed";
    case RunOutcome::kInterrupted: return "interrupted";
    case RunOutcome::kDirectoryMissing: return "directory-missing";
    case RunOutcome::kNotADirectory: return "not-a-directory";
    case RunOutcome::kNoDataFiles: return "no-data-files";
  }
  return "";
}

// A box's text on one line: its lines joined by a space, blank ones and indentation
// dropped.
std::string OneLine(const std::string& text) {
  std::string line;
  std::size_t start = 0;
  // For "A\r\n\n  B" the parts are "A\r", "" and "  B": the first loses its carriage return, the
  // second is dropped, the third loses its indentation, and the result is "A B". The last pass
  // sets start to one past the size, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part.back() == '\r') part.pop_back();
    std::size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) line += (line.empty() ? "" : " ") + part.substr(first);
    start = end + 1;
  }
  return line;
}

// An output left alone because it holds what the conversion made already is
// "unchanged".
const char* StatusKey(const ConversionReport& r) {
  // This has to come before the switch, which would call it "written". A written conversion that
  // names no output keeps that key.
  if (r.status == ConversionStatus::kWritten && !r.output.empty() && !r.changed) return "unchanged";
  switch (r.status) {
    case ConversionStatus::kNotRun: return "not-run";
    case ConversionStatus::kInputMissing: return "input-missing";
    case ConversionStatus::kWritten: return "written";
    case ConversionStatus::kFailed: return "failed";
    case ConversionStatus::kInterrupted: return "interrupted";
  }
  return "";
}


// Any key other than the two tested here gets the written, skipped and created members.
std::string Counts(const ConversionReport& r) {
  if (r.key == "favorites")
    return "{\"folders\": " + std::to_string(r.folders) + ", \"files\": " + std::to_string(r.files) + "}";
  if (r.key == "proofreader") {
    std::string words;
    for (int i = 0; i < kLanguageCount; ++i)
      words += (i == 0 ? "" : ", ") + JsonString(kLanguageLabels[i]) + ": " +
               std::to_string(r.words[static_cast<std::size_t>(i)]);
    return "{\"words\": {" + words + "}, \"replacements\": " + std::to_string(r.replacements) + "}";
  }
  return "{\"written\": " + std::to_string(r.written) + ", \"skipped\": " + std::to_string(r.skipped) +
         ", \"created\": " + JsonBool(r.created) + "}";
}

std::string Conversion(const ConversionReport& r) {
  std::string messages;
  for (const std::string& m : r.messages) messages += (messages.empty() ? "" : ", ") + JsonString(OneLine(m));
  std::string json = "{\"key\": " + JsonString(r.key) + ", \"ticked\": " + JsonBool(r.ticked) +
                     ", \"status\": " + JsonString(StatusKey(r)) + ", \"output\": " + JsonStringOrNull(r.output) +
                     ", \"backup\": " + JsonStringOrNull(r.backup) + ", \"changed\": " + JsonBool(r.changed) +
                     ", \"messages\": [" + messages + "], \"counts\": " + Counts(r);
  // The skipped list stands beside counts, not inside it, and is present for this key even when it
  // is empty.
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
  std::string json = std::string("{\"outcome\": ") + JsonString(OutcomeKey(result)) +
                     ", \"error\": " + (result.outcome == RunOutcome::kFailed ? JsonString(result.error) : "null") +
                     ", \"dry_run\": " + JsonBool(result.dry_run) + ",\n \"conversions\": [";
  for (size_t i = 0; i < result.conversions.size(); ++i)
    json += std::string(i ? ",\n  " : "\n  ") + Conversion(result.conversions[i]);
  json += "]";
  if (result.verified) {
    // The verification's own document becomes a member of this one, with its last character left
    // out.
    std::string check = VerificationJson(result.verification);
    json += ",\n \"verification\": " + check.substr(0, check.size() - 1);
  }
  return json + "}\n";
}

}  // namespace hv::cli
