// The run's report as one JSON document, for scripts that move many users' data:
//
//   {"outcome": "completed" | "failed" | "directory-missing", "error": null | "TEXT",
//    "dry_run": false, "conversions": [
//      {"key": "favorites", "ticked": true,
//       "status": "written" | "input-missing" | "failed" | "not-run",
//       "output": "PATH" | null, "backup": "PATH" | null, "changed": true,
//       "messages": ["TEXT", ...], "counts": {"folders": N, "files": N}},
//      {"key": "proofreader", ..., "counts": {"words": [N x 7], "replacements": N}},
//      {"key": "codelib", ..., "counts": {"written": N, "skipped": N, "created": true},
//       "skipped": [{"path": "\\Topic\\Name", "reason": "exists" | "file-in-the-way" |
//                    "empty-topic"}]}],
//    "verification": {...}}   (with --verify: the document of hvconvert verify)
//
// Members may be added; those above are kept stable.
#pragma once

#include <string>

#include "convert/run.h"

namespace hv::cli {

std::string RunReportJson(const RunResult& result);

}  // namespace hv::cli
