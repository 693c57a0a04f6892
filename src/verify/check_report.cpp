/*
 * Collects the outcome of checking converted files against their inputs and words it for a reader.
 * Add gathers differences, and Settle, called after the last one, turns their count into a status.
 * CheckLine then gives the one-line summary and DifferenceLines the details beneath it.
 */
#include "verify/check_report.h"

#include <numeric>

namespace hv::verify {
namespace {

// Only 1 takes the singular: 0 gives "0 files".
std::string Plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The key picks which counters are worded; a key other than these two is counted in snippets.
std::string Holdings(const ConversionCheck& c) {
  if (c.key == "favorites")
    return Plural(c.folders, "folder", "folders") + " and " + Plural(c.files, "file", "files");
  if (c.key == "proofreader") {
    int words = std::accumulate(c.words.begin(), c.words.end(), 0);
    return Plural(words, "word", "words") + " and " + Plural(c.rules, "auto-correct rule", "auto-correct rules");
  }
  return Plural(c.snippets, "snippet", "snippets");
}

// With two skipped and one kept the tail is " (2 snippets skipped, 1 other file kept)"; with
// neither it is empty, so no bare parentheses appear.
std::string CodelibTail(const ConversionCheck& c) {
  if (c.key != "codelib") return "";
  std::string tail;
  if (!c.skipped.empty()) tail += Plural(static_cast<long long>(c.skipped.size()), "snippet", "snippets") + " skipped";
  if (c.kept > 0) tail += (tail.empty() ? "" : ", ") + Plural(c.kept, "other file", "other files") + " kept";
  return tail.empty() ? "" : " (" + tail + ")";
}

}  // namespace

// The count goes on rising after the list is full, which keeps the total exact while memory stays
// bounded.
void ConversionCheck::Add(Difference difference) {
  ++difference_count;
  if (differences.size() < kListedDifferences) differences.push_back(std::move(difference));
}

// Only an equal status is lowered, so a missing input or output or an unreadable file keeps its
// own status whatever was counted.
void ConversionCheck::Settle() {
  if (status == CheckStatus::kEqual && difference_count > 0) status = CheckStatus::kDifferent;
}

// Starts from a fresh object, so counts and differences gathered before the failure don't reach
// the report.
ConversionCheck Unreadable(const ConversionCheck& check, std::string reason) {
  ConversionCheck unreadable;
  unreadable.key = check.key;
  unreadable.input = check.input;
  unreadable.output = check.output;
  unreadable.status = CheckStatus::kUnreadable;
  unreadable.reason = std::move(reason);
  return unreadable;
}

// An empty list of checks passes.
bool Verification::Passed() const {
  for (const ConversionCheck& c : checks)
    if (!c.Passed()) return false;
  return true;
}

const char* DifferenceKindKey(DifferenceKind kind) {
  switch (kind) {
    case DifferenceKind::kMissing: return "missing";
    case DifferenceKind::kExtra: return "extra";
    case DifferenceKind::kChanged: return "changed";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets
  // compilers warn when a new kind lacks a case.
  return "";
}

const char* CheckStatusKey(CheckStatus status) {
  switch (status) {
    case CheckStatus::kEqual: return "equal";
    case CheckStatus::kDifferent: return "different";
    case CheckStatus::kNoInput: return "no-input";
    case CheckStatus::kNoOutput: return "no-output";
    case CheckStatus::kUnreadable: return "unreadable";
  }
  return "";
}

std::string CheckLine(const ConversionCheck& c) {
  std::string head = c.key + ": ";
  switch (c.status) {
    case CheckStatus::kEqual:
      return head + c.output + " holds all " + Holdings(c) + " of " + c.input + CodelibTail(c);
    case CheckStatus::kDifferent:
      return head + c.output + " differs from " + c.input + " in " +
             Plural(static_cast<long long>(c.difference_count), "place", "places") + " (" + Holdings(c) +
             " compared)" + CodelibTail(c);
    case CheckStatus::kNoInput: return head + "nothing to check: no " + c.input;
    case CheckStatus::kNoOutput: return head + c.output + " is missing: " + c.input + " has not been converted";
    case CheckStatus::kUnreadable: return head + "cannot be checked: " + c.reason;
  }
  return head;
}

std::vector<std::string> DifferenceLines(const ConversionCheck& c) {
  std::vector<std::string> lines;
  for (const Difference& d : c.differences) {
    // An empty field means the item as a whole, so the missing and extra cases then quote no
    // value. A changed field x of item a reads "a: x expected "1", found "2"", indented by two
    // spaces.
    std::string line = "  " + d.item + ": " + (d.field.empty() ? "" : d.field + " ");
    switch (d.kind) {
      case DifferenceKind::kMissing:
        line += "missing";
        if (!d.field.empty()) line += " (expected " + Quoted(d.expected) + ")";
        break;
      case DifferenceKind::kExtra:
        line += "extra";
        if (!d.field.empty()) line += " (found " + Quoted(d.found) + ")";
        break;
      case DifferenceKind::kChanged: line += "expected " + Quoted(d.expected) + ", found " + Quoted(d.found); break;
    }
    lines.push_back(std::move(line));
  }
  // Accounts for what Add counted but did not list: 25 counted with 20 listed ends in "... and 5
  // more".
  if (c.difference_count > c.differences.size())
    lines.push_back("  ... and " + std::to_string(c.difference_count - c.differences.size()) + " more");
  return lines;
}

}  // namespace hv::verify
