// What the process does with the system's signals about files.
#pragma once

namespace hv {

// A write past the user's file-size limit fails with "File too large" (naming the
// file, as any failed write does) instead of killing the process, so the run cleans
// up. Called first thing by each program; nothing to do on Windows, whose writes past
// a limit fail by themselves.
void FailWritesPastTheFileSizeLimit();

}  // namespace hv
