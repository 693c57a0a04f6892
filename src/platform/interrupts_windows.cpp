// The console calls its handler on a thread of its own. For Ctrl-C and Ctrl-Break the
// program then goes on and stops at its next safe point; for a closing console (or the
// end of the session) the system ends the process as soon as the handler returns, so
// the handler waits for the program's cleanup, within the few seconds the system
// allows.
#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace hv {
namespace {

constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;
constexpr DWORD kCleanupWait = 4500;  // milliseconds; the system waits about five seconds

std::atomic<int> g_interrupt{0};
HANDLE g_cleaned_up = nullptr;

BOOL WINAPI NoteConsoleEvent(DWORD event) {
  int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kSigInt : kSigTerm;
  int expected = 0;
  // A second event gets the system's default: the process ends at once.
  if (!g_interrupt.compare_exchange_strong(expected, signal)) return FALSE;
  if (signal == kSigTerm && g_cleaned_up != nullptr) WaitForSingleObject(g_cleaned_up, kCleanupWait);
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  g_interrupt = 0;
  g_cleaned_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(NoteConsoleEvent, FALSE);
  if (g_cleaned_up != nullptr) SetEvent(g_cleaned_up);
}

bool InterruptWatch::Requested() const { return g_interrupt.load() != 0; }

int InterruptWatch::ExitStatus() const { return 128 + g_interrupt.load(); }

void EndAsInterrupted(int exit_status) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(exit_status));
}

}  // namespace hv
