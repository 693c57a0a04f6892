// The run's report as one JSON document, for scripts that move many users' data:
//
//   {"outcome": "completed" | "completed-with-problems" | "failed" | "interrupted" |
//               "directory-missing" | "not-a-directory" | "no-data-files",
//    "error": null | "TEXT", "dry_run": false, "conversions": [
//      {"key": "favorites", "ticked": true,
//       "status": "written" | "input-missing" | "failed" | "interrupted" | "not-run",
//       "output": "PATH" | null, "backup": "PATH" | null, "changed": true,
//       "messages": ["TEXT", ...], "counts": {"folders": N, "files": N}},
//      {"key": "proofreader", ...,
//       "counts": {"words": {"Pascal": N, "C++": N, "CPreProcessor": N, "SQL": N,
//                            "Assembler": N, "Strings": N, "Comments": N},
//                  "replacements": N}},
//      {"key": "codelib", ..., "counts": {"written": N, "skipped": N, "created": true},
//       "skipped": [{"path": "\\Topic\\Name", "reason": "exists" | "file-in-the-way" |
//                    "empty-topic"}]}],
//    "verification": {...}}   (with --verify: the document of hvconvert verify)
//
// "completed" goes with exit status 0, "completed-with-problems" (a conversion showed a
// failure of its own and the run went on), "failed" and "no-data-files" with 1, the
// directory's outcomes with 2 and "interrupted" with 130 or 143. Each message is one
// line. Members may be added; those above are kept stable.
#pragma once

#include <string>

#include "convert/run.h"

namespace hv::cli {

std::string RunReportJson(const RunResult& result);

}  // namespace hv::cli
