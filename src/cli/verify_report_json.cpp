/*
 * Turns a finished verification into JSON text by plain string concatenation. VerificationJson
 * writes the outer object and calls Check for each conversion, which in turn calls Counts for the
 * part whose shape depends on the conversion's key. Texts pass through the JsonString helpers,
 * while numbers and punctuation are appended directly, so separators and brackets must be kept
 * balanced by hand.
 */
#include "cli/verify_report_json.h"

#include "cli/json.h"

namespace hv::cli {
namespace {

using verify::CheckStatus;
using verify::ConversionCheck;

// The key picks the members; one that is neither favorites nor proofreader gets the snippet
// counts.
std::string Counts(const ConversionCheck& c) {
  if (c.key == "favorites")
    return "{\"folders\": " + std::to_string(c.folders) + ", \"files\": " + std::to_string(c.files) + "}";
  if (c.key == "proofreader") {
    std::string words;
    // The text is empty only before the first number, so 3 and 0 become "3, 0" with no leading
    // comma.
    for (int n : c.words) words += (words.empty() ? "" : ", ") + std::to_string(n);
    return "{\"words\": [" + words + "], \"rules\": " + std::to_string(c.rules) + "}";
  }
  return "{\"snippets\": " + std::to_string(c.snippets) + ", \"skipped\": " + std::to_string(c.skipped.size()) +
         ", \"kept\": " + std::to_string(c.kept) + "}";
}

std::string Check(const ConversionCheck& c) {
  std::string differences;
  for (const verify::Difference& d : c.differences)
    differences += std::string(differences.empty() ? "\n      " : ",\n      ") +
                   "{\"kind\": " + JsonString(verify::DifferenceKindKey(d.kind)) + ", \"item\": " + JsonString(d.item) +
                   ", \"field\": " + JsonString(d.field) + ", \"expected\": " + JsonString(d.expected) +
                   ", \"found\": " + JsonString(d.found) + "}";
  std::string json = "{\"key\": " + JsonString(c.key) + ", \"status\": " + JsonString(CheckStatusKey(c.status)) +
                     ", \"input\": " + JsonString(c.input) + ", \"output\": " + JsonString(c.output) +
                     ", \"reason\": " + JsonStringOrNull(c.reason) +
                     ", \"counts\": " + Counts(c) + ",\n     \"differences\": [" + differences +
                     "], \"difference_count\": " + std::to_string(c.difference_count);
  // Only this key gets the list; its length equals the "skipped" number in the counts, as both
  // come from c.skipped.
  if (c.key == "codelib") {
    std::string skipped;
    for (const SkippedSnippet& s : c.skipped)
      skipped += std::string(skipped.empty() ? "\n      " : ",\n      ") + "{\"path\": " + JsonString(s.path) +
                 ", \"reason\": " + JsonString(SkipReasonKey(s.reason)) + "}";
    json += ",\n     \"skipped\": [" + skipped + "]";
  }
  return json + "}";
}

}  // namespace

// An unreadable check wins over differences wherever it stands: a different check followed by an
// unreadable one gives "failed". With no checks at all the result is "equal".
const char* VerificationOutcome(const verify::Verification& verification) {
  bool different = false;
  for (const ConversionCheck& c : verification.checks) {
    if (c.status == CheckStatus::kUnreadable) return "failed";
    different = different || !c.Passed();
  }
  return different ? "different" : "equal";
}

// A non-empty error makes the outcome "failed" whatever the checks say; an empty one counts as no
// error.
std::string VerificationJson(const verify::Verification& verification, const std::string& error) {
  std::string json = std::string("{\"outcome\": ") +
                     JsonString(error.empty() ? VerificationOutcome(verification) : "failed") +
                     ", \"error\": " + JsonStringOrNull(error) + ",\n \"conversions\": [";
  for (size_t i = 0; i < verification.checks.size(); ++i)
    json += std::string(i ? ",\n  " : "\n  ") + Check(verification.checks[i]);
  return json + "]}\n";
}

}  // namespace hv::cli
