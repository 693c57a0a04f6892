// A real hvconvert interrupted while it extends a snippet library, as Ctrl-C or a
// termination would: it ends by the signal after its cleanup, says which outputs were
// written, leaves no new file, and every output is old or new.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/replacement_file.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

// hvconvert in the background with its standard error in a file.
class Converter {
 public:
  Converter(const std::vector<std::string>& args, const std::string& err_path) {
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(HVCONVERT_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(HVCONVERT_EXE, argv.data());
      _exit(127);
    }
  }
  ~Converter() {
    if (!waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  void Send(int signal) { kill(pid_, signal); }
  bool Running() {
    int status = 0;
    if (waited_ || waitpid(pid_, &status, WNOHANG) != pid_) return !waited_;
    waited_ = true;
    status_ = status;
    return false;
  }
  int Wait() {
    if (!waited_) waitpid(pid_, &status_, 0);
    waited_ = true;
    return status_;
  }

 private:
  pid_t pid_;
  bool waited_ = false;
  int status_ = 0;
};

bool HoldsNewFileOf(const std::string& dir, const std::string& output) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (IsReplacementName(name) && name.rfind(output, 0) == 0) return true;
  }
  return false;
}

TEST(InterruptedProcess, EndsByTheSignalAfterDroppingWhatItWasWriting) {
  test::ScratchDir work;
  const std::string before = work.File("before");
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", before);
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {before}).status, 0);
  test::WriteFileBytes(before + "/CodeDB.cds", test::SnippetTable(20000, "New"));
  const std::string old_library = test::ReadFileBytes(before + "/CodeLibrarian.fs");
  const std::string old_favorites = test::ReadFileBytes(before + "/FavoriteFiles.xml");

  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string dir = work.File("run" + std::to_string(signal));
    std::filesystem::copy(before, dir);
    Converter converter({dir}, work.File("err"));
    // Once the new library is being written, the other two are in place.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (converter.Running() && !HoldsNewFileOf(dir, "CodeLibrarian.fs") &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(converter.Running()) << "the run ended before it could be interrupted";
    converter.Send(signal);
    int status = converter.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(test::ReadFileBytes(work.File("err")),
              "hvconvert: interrupted: favorites and proofreader written; codelib not converted\n");
    EXPECT_EQ(test::ReadFileBytes(dir + "/CodeLibrarian.fs"), old_library);
    EXPECT_EQ(test::ReadFileBytes(dir + "/FavoriteFiles.xml"), old_favorites);  // written anew, the same bytes
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace
}  // namespace hv
