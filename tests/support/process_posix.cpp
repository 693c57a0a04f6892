/*
 * Forks a child, points its standard streams at files or /dev/null and replaces it with the
 * program, while the parent learns the outcome through waitpid. Foreground runs collect output in
 * scratch files read after the child ends, so large output cannot stall it on a full pipe.
 * Background runs keep the pid, and ended_ marks it as reaped, so its status is fetched only once.
 */
#include "support/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/fixtures.h"

namespace hv::test {

namespace {

void Exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from the
  // parent.
  _exit(127);
}

void Redirect(const char* in_path, const char* out_path, const char* err_path) {
  int in = open(in_path, O_RDONLY);
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
}

ProcessResult Run(const std::string& program, const std::vector<std::string>& args, long long max_file_bytes) {
  ScratchDir scratch;
  std::string out_path = scratch.File("out");
  std::string err_path = scratch.File("err");
  pid_t pid = fork();
  if (pid == 0) {
    Redirect("/dev/null", out_path.c_str(), err_path.c_str());
    if (max_file_bytes > 0) {
      // The signal a write past the limit raises keeps its default (ending the process):
      // the program itself must turn it into a failed write.
      signal(SIGXFSZ, SIG_DFL);
      // Soft and hard limit are equal and survive execv; they also cover the files receiving out
      // and err.
      rlimit limit{static_cast<rlim_t>(max_file_bytes), static_cast<rlim_t>(max_file_bytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    Exec(program, args);
  }
  ProcessResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit code 3 gives 3; death by a signal gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(out_path);
  result.err = ReadFileBytes(err_path);
  return result;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args) {
  return Run(program, args, 0);
}

ProcessResult RunProcessWithFileLimit(const std::string& program, const std::vector<std::string>& args,
                                      long long max_file_bytes) {
  return Run(program, args, max_file_bytes);
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args) {
  pid_ = fork();
  if (pid_ == 0) {
    Redirect("/dev/null", "/dev/null", "/dev/null");
    Exec(program, args);
  }
}

BackgroundProcess::~BackgroundProcess() {
  Kill();
  Wait();
}

bool BackgroundProcess::Kill() {
  if (ended_) return false;
  int status = 0;
  // WNOHANG returns 0 while the child runs. A match reaps it, so the status must be stored here
  // for Wait.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  kill(pid_, SIGKILL);
  // Not reaped yet: ended_ stays false until Wait collects it.
  return true;
}

int BackgroundProcess::Wait() {
  if (!ended_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return status_;
}

}  // namespace hv::test
