// The steps the real file systems take that change what is on the disk (a file made,
// written, resized, flushed, renamed or removed), each announced before it is taken.
// Nobody listens in the product; a crash test's build of the program listens and ends
// the process at a chosen step, so that every step can be the last one in turn.
#pragma once

namespace hv {

using FileStepListener = void (*)(const char* step);

// Set once, before the program touches a file.
void ListenToFileSteps(FileStepListener listener);
void AnnounceFileStep(const char* step);

}  // namespace hv
