// What every program entry does first and last: the module start-up of the favorites
// model, and at the end the release of the module state. The program's state lives as
// long as this object.
#pragma once

#include "convert/program_state.h"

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

  ProgramState& State() { return state_; }

 private:
  ProgramState state_;
};

}  // namespace hv
