#include "platform/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

namespace hv {
namespace {

// The signal that arrived: the one piece of state a signal handler may touch.
volatile sig_atomic_t g_interrupt = 0;

constexpr int kWatched[] = {SIGINT, SIGTERM};
struct sigaction g_previous[std::size(kWatched)];

extern "C" void NoteInterrupt(int signal) { g_interrupt = signal; }

}  // namespace

InterruptWatch::InterruptWatch() {
  g_interrupt = 0;
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // The next one ends the program; system calls in progress go on rather than fail.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    sigaction(kWatched[i], nullptr, &g_previous[i]);
    if (g_previous[i].sa_handler != SIG_IGN) sigaction(kWatched[i], &action, nullptr);
  }
}

InterruptWatch::~InterruptWatch() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &g_previous[i], nullptr);
}

bool InterruptWatch::Requested() const { return g_interrupt != 0; }

int InterruptWatch::ExitStatus() const { return 128 + g_interrupt; }

void EndAsInterrupted(int exit_status) {
  int signal = exit_status - 128;
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(exit_status);  // a signal that does not end the program
}

}  // namespace hv
