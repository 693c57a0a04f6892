// What every program entry does first and last: the module start-up of the favorites
// model, and at the end the release of the module state, which lets the snippet
// library's storage tidy its file.
#pragma once

namespace hv {

void ProgramStart();
void ProgramEnd();

// Calls ProgramStart on construction and ProgramEnd on destruction.
class ProgramLifetime {
 public:
  ProgramLifetime() { ProgramStart(); }
  ~ProgramLifetime() { ProgramEnd(); }
  ProgramLifetime(const ProgramLifetime&) = delete;
  ProgramLifetime& operator=(const ProgramLifetime&) = delete;
};

}  // namespace hv
