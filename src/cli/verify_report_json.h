// A verification as one JSON document, in the run report's style:
//
//   {"outcome": "equal" | "different" | "failed", "error": null | "TEXT",
//    "conversions": [
//      {"key": "favorites", "status": "equal" | "different" | "no-input" | "no-output" |
//       "unreadable", "input": "Fave.fav", "output": "FavoriteFiles.xml",
//       "reason": null | "TEXT", "counts": {"folders": N, "files": N},
//       "differences": [{"kind": "missing" | "extra" | "changed", "item": "TEXT",
//                        "field": "TEXT", "expected": "TEXT", "found": "TEXT"}],
//       "difference_count": N},
//      {"key": "proofreader", ..., "counts": {"words": [N x 7], "rules": N}},
//      {"key": "codelib", ..., "counts": {"snippets": N, "skipped": N, "kept": N},
//       "skipped": [{"path": "\\Topic\\Name", "reason": "exists" | ...}]}]}
//
// "differences" lists the first 100; "difference_count" counts them all.
#pragma once

#include <string>

#include "verify/check_report.h"

namespace hv::cli {

// "failed" when a check could not read a file, "different" when one found a difference
// or a missing output.
const char* VerificationOutcome(const verify::Verification& verification);
std::string VerificationJson(const verify::Verification& verification, const std::string& error = "");

}  // namespace hv::cli
