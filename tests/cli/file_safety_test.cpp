// The real hvconvert against what else can touch a user's files: links, owners and
// attributes, odd files under an input's name, look-alikes of its own leftovers, a
// second path to the data directory, a damaged library, a table rewritten while it is
// read, a directory whose name is no UTF-8. Each case checks the files afterwards,
// byte for byte, and the message.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core/format.h"
#include "platform/replacement_file.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

const char* const kOutputs[] = {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"};

// A data directory: the samples, with old outputs that a run replaces.
struct Data {
  // Declared first because the two paths below are built from it. The directory elsewhere lies
  // beside the data directory, so link targets there stay out of the data directory's snapshot.
  test::ScratchDir scratch;
  std::string dir = scratch.File("data");
  std::string elsewhere = scratch.File("elsewhere");
  std::string File(const std::string& name) const { return dir + "/" + name; }
  std::map<std::string, std::string> before;  // every file's bytes before the run
  std::string note;                           // what a case's check needs of its set-up
};

// Makes a genuine library by running the converter on the samples, then gives the other two
// outputs short placeholder texts, so a check can tell at once whether an output was replaced and
// what its backup should hold.
void Prepare(Data& d) {
  fs::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", d.dir);
  fs::create_directory(d.elsewhere);
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {"--only", "codelib", d.dir}).status, 0);
  test::WriteFileBytes(d.File("FavoriteFiles.xml"), "old favorites");
  test::WriteFileBytes(d.File("CodeProofreader.xml"), "old proofreader");
}

// Maps file names to bytes for plain files only. Reading a FIFO could block and /dev/zero has no
// end, so both must stay out; is_regular_file follows links, hence the separate test for a
// symbolic link.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    // The lock file is another run's, held by the test.
    if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename() != "hvconvert.lock")
      files[entry.path().filename().string()] = test::ReadFileBytes(entry.path().string());
  return files;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The length comes from getxattr because a value need not end in a zero byte. A failed call, such
// as for an attribute that is not set, gives "(none)".
std::string Attribute(const std::string& path, const char* name) {
  char value[4096];
  ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// The backup a run made of `name`: the one file "NAME.*bak" that was not there before.
std::string NewBackup(const Data& d, const std::string& name) {
  // Stays empty when the run made no backup, which callers check before they read the file.
  // Backups that were there before the run are passed over by way of d.before.
  std::string found;
  for (const auto& entry : fs::directory_iterator(d.dir)) {
    std::string file = entry.path().filename().string();
    if (file.rfind(name + ".", 0) == 0 && file.size() > 4 && file.substr(file.size() - 4) == ".bak" &&
        d.before.count(file) == 0)
      found = file;
  }
  return found;
}

// What every failed run must leave: each file as it was, nothing of the converter's own.
void ExpectUntouched(const Data& d) {
  // Compared in both directions: the first loop finds changed and lost files, the second finds
  // added ones. The count test comes first because after[name] would insert a missing name, and
  // the second loop would then go over it as well.
  std::map<std::string, std::string> after = Snapshot(d.dir);
  for (const auto& [name, bytes] : d.before) EXPECT_TRUE(after.count(name) && after[name] == bytes) << name << " changed";
  for (const auto& [name, bytes] : after) EXPECT_TRUE(d.before.count(name)) << name << " is new";
}

// A lock on `path` taken by this process, as another run through that path holds it.
class HeldLock {
 public:
  // Creates the lock file if need be. Snapshot leaves that name out, so it does not count as a new
  // file in ExpectUntouched.
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    // LOCK_NB makes a lock already held elsewhere fail the check at once instead of hanging the
    // test.
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  // Closing the only descriptor gives up the lock; the file itself stays in the directory.
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// One situation: prepare changes a fresh Data and returns the arguments, the loop takes the
// snapshot and runs the converter, then check looks at the files and the result.
struct Case {
  const char* name;
  // Set where the set-up needs root, as giving a file to another owner does. Without root the case
  // is put on a list and the rest still run.
  bool as_root_only;
  // Sets the case up; returns the arguments of the run.
  std::function<std::vector<std::string>(Data&)> prepare;
  // Null for the case that the loop runs itself, beside a writer thread.
  std::function<void(Data&, const test::ProcessResult&)> check;
};

TEST(FileSafety, TheUsersFilesStayWholeWhateverElseTouchesThem) {
  // The clean result, to compare the replaced outputs with.
  Data clean;
  // A plain run on the same starting files gives the bytes that a replaced output must have in the
  // cases below.
  Prepare(clean);
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {clean.dir}).status, 0);
  const std::map<std::string, std::string> want = Snapshot(clean.dir);
  const std::string favorites = want.at("FavoriteFiles.xml");
  const std::string proofreader = want.at("CodeProofreader.xml");

  const Case cases[] = {
      {"an output that is a symbolic link is replaced where it leads", false,
       [](Data& d) {
         test::WriteFileBytes(d.elsewhere + "/real.xml", "old favorites");
         fs::remove(d.File("FavoriteFiles.xml"));
         // The target is relative to the data directory, where the link stands. The file it leads
         // to holds the same old text as the one removed, so the backup can be checked against it.
         fs::create_symlink("../elsewhere/real.xml", d.File("FavoriteFiles.xml"));
         return std::vector<std::string>{"--only", "favorites", d.dir};
       },
       [&](Data& d, const test::ProcessResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         ASSERT_TRUE(fs::is_symlink(d.File("FavoriteFiles.xml")));
         EXPECT_EQ(fs::read_symlink(d.File("FavoriteFiles.xml")), "../elsewhere/real.xml");
         EXPECT_EQ(test::ReadFileBytes(d.elsewhere + "/real.xml"), favorites);
         // The backup is looked for beside the link, in the data directory, and must be a plain
         // file with the old bytes, not a copy of the link.
         std::string backup = NewBackup(d, "FavoriteFiles.xml");
         ASSERT_FALSE(backup.empty());
         EXPECT_FALSE(fs::is_symlink(d.File(backup)));
         EXPECT_EQ(test::ReadFileBytes(d.File(backup)), "old favorites");
         EXPECT_EQ(Snapshot(d.elsewhere).size(), 1u);  // no leftover beside the real file
       }},
      {"an output with a second hard link is refused", false,
       [](Data& d) {
         // Putting a new file under one name would part it from the other, which would keep the
         // old bytes. The run is therefore expected to refuse and leave both names as they were.
         fs::create_hard_link(d.File("CodeProofreader.xml"), d.elsewhere + "/second name.xml");
         return std::vector<std::string>{"--only", "proofreader", d.dir};
       },
       [&](Data& d, const test::ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_TRUE(Contains(r.err, "Cannot create file " + d.File("CodeProofreader.xml") +
                                         ": it has other names (hard links)"))
             << r.err;
         ExpectUntouched(d);
         EXPECT_EQ(test::ReadFileBytes(d.elsewhere + "/second name.xml"), "old proofreader");
       }},
      {"owner, group, permission bits, extended attributes and access lists go over", true,
       [](Data& d) {
         std::string path = d.File("CodeProofreader.xml");
         // chown takes plain numbers, so no accounts with these ids need to exist.
         EXPECT_EQ(::chown(path.c_str(), 4321, 4322), 0);
         EXPECT_EQ(::chmod(path.c_str(), 0640), 0);
         EXPECT_EQ(::setxattr(path.c_str(), "user.origin", "synced", 6, 0), 0) << std::strerror(errno);
         // Set after chmod, because chmod on a file with an access list changes the list's mask.
         // Read access for one more user leaves the mask at r, so the mode still reads 0640 in the
         // check.
         EXPECT_EQ(std::system(("setfacl -m u:4323:r '" + path + "'").c_str()), 0);
         d.note = Attribute(path, "system.posix_acl_access");
         return std::vector<std::string>{"--only", "proofreader", d.dir};
       },
       [&](Data& d, const test::ProcessResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         std::string path = d.File("CodeProofreader.xml");
         EXPECT_EQ(test::ReadFileBytes(path), proofreader);
         struct stat st;
         ASSERT_EQ(::stat(path.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 4321u);
         EXPECT_EQ(st.st_gid, 4322u);
         // The mask drops the file type bits, which st_mode holds as well.
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         EXPECT_EQ(Attribute(path, "user.origin"), "synced");
         // Shows that the list was really set: otherwise "(none)" before and "(none)" after would
         // compare equal and prove nothing.
         EXPECT_NE(d.note, "(none)");
         EXPECT_EQ(Attribute(path, "system.posix_acl_access"), d.note);
       }},
      {"a FIFO under an input's name is refused at once", false,
       [](Data& d) {
         fs::remove(d.File("Dictionary.cds"));
         // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
         // run that opened it without care would hang.
         EXPECT_EQ(::mkfifo(d.File("Dictionary.cds").c_str(), 0644), 0);
         return std::vector<std::string>{"--only", "proofreader", d.dir};
       },
       [&](Data& d, const test::ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_TRUE(Contains(r.err, "Cannot open file " + d.File("Dictionary.cds") + ": it is not a regular file"))
             << r.err;
         ExpectUntouched(d);
       }},
      {"a device under the snippet table's name is refused at once", false,
       [](Data& d) {
         fs::remove(d.File("CodeDB.cds"));
         // This device yields zeros without end, so reading it to its end would not finish. The
         // link is followed on opening, so the type that matters is the target's.
         fs::create_symlink("/dev/zero", d.File("CodeDB.cds"));
         return std::vector<std::string>{"--only", "codelib", d.dir};
       },
       [&](Data& d, const test::ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_TRUE(Contains(r.err, "Cannot open file " + d.File("CodeDB.cds") + ": it is not a regular file"))
             << r.err;
         ExpectUntouched(d);
       }},
      {"a user's files that look like leftovers stay", false,
       [](Data& d) {
         // Three near misses with the same tag and ending: one before which stands a file that is
         // no output, one with capital letters, and one with an extra ".old" after the output's
         // name.
         test::WriteFileBytes(d.File("My Notes.txt.hvconvert-notes1.tmp"), "notes");
         test::WriteFileBytes(d.File("FavoriteFiles.xml.hvconvert-ABCDEF.tmp"), "mine");
         test::WriteFileBytes(d.File("CodeProofreader.xml.old.hvconvert-abcdef.tmp"), "mine too");
         return std::vector<std::string>{d.dir};
       },
       [&](Data& d, const test::ProcessResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         for (const char* name : {"My Notes.txt.hvconvert-notes1.tmp", "FavoriteFiles.xml.hvconvert-ABCDEF.tmp",
                                  "CodeProofreader.xml.old.hvconvert-abcdef.tmp"})
           EXPECT_EQ(test::ReadFileBytes(d.File(name)), d.before.at(name)) << name;
         EXPECT_EQ(test::ReadFileBytes(d.File("FavoriteFiles.xml")), favorites);
       }},
      {"a run through a second path to the directory is kept out", false,
       [](Data& d) {
         // As root a bind mount, else a symbolic link: either way another name.
         std::string second = d.scratch.File("second");
         // A bind mount needs an existing directory to mount on, while a link needs the name free,
         // so the directory is removed again before the link is made.
         fs::create_directory(second);
         // The mount is tried only as root, and when it is refused even then, the link takes its
         // place.
         if (::geteuid() != 0 || ::mount(d.dir.c_str(), second.c_str(), nullptr, MS_BIND, nullptr) != 0) {
           fs::remove(second);
           fs::create_directory_symlink(d.dir, second);
         }
         d.note = second;
         // The check ignores this run's result. The runs that count are started inside the check,
         // while a lock is held.
         return std::vector<std::string>{"--dry-run", d.dir};
       },
       [&](Data& d, const test::ProcessResult&) {
         const std::string& second = d.note;
         // Its destructor also runs when an ASSERT leaves the check early, so the mount is gone
         // before the scratch directory is removed. The locks live in inner blocks and end first;
         // a file still open through the mount would keep it busy.
         struct Unmount {
           const std::string& at;
           ~Unmount() { ::umount(at.c_str()); }  // fails harmlessly for a link
         } unmount{second};
         // Runs the converter through the first path while the caller holds a lock through the
         // second, and expects a refusal with all files unchanged.
         auto refused = [&](const char* how) {
           test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {d.dir});
           EXPECT_EQ(r.status, 1) << how;
           EXPECT_TRUE(Contains(r.err, "is in use by another run of the converter")) << how << ": " << r.err;
           ExpectUntouched(d);
         };
         {
           // Held only within this block, so the lock file below is tried on its own.
           std::unique_ptr<DirectoryLock> other = RealFileSystem().LockDirectory(second);
           ASSERT_NE(other, nullptr);
           refused("the whole lock held through the second path");
         }
         {
           // Where a folder lock does not reach across mounts, the lock file does.
           HeldLock lock_file(second + "/hvconvert.lock");
           refused("the lock file held through the second path");
         }
       }},
      {"a damaged library is named in the message and left as it is", false,
       [](Data& d) {
         std::string library = test::ReadFileBytes(d.File("CodeLibrarian.fs"));
         // With the next line this sets bytes 1016 to 1019 to 20, 0, 0, 0, so no old byte is left
         // among them. The offset fits the library that Prepare makes from the samples; a change
         // to those may move it.
         library[1016] = 20;  // the root folder's entry list now runs off its stream
         library[1017] = library[1018] = library[1019] = 0;
         test::WriteFileBytes(d.File("CodeLibrarian.fs"), library);
         test::WriteFileBytes(d.File("CodeDB.cds"), test::SnippetTable(20, "New"));
         return std::vector<std::string>{"--only", "codelib", d.dir};
       },
       [&](Data& d, const test::ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_TRUE(Contains(r.err, d.File("CodeLibrarian.fs") + ": Entry list of folder '/' runs past the end"))
             << r.err;
         // The snapshot was taken after the damage, so this compares with the damaged bytes: the
         // run must neither mend nor replace the library.
         ExpectUntouched(d);
       }},
      {"a table cut short and rewritten while the run reads it", false,
       [](Data& d) {
         // A large table takes longer to read, which gives the writer thread time to change it
         // during a run.
         test::WriteFileBytes(d.File("CodeDB.cds"), test::SnippetTable(30000, "New"));
         return std::vector<std::string>{"--only", "codelib", d.dir};
       },
       nullptr},  // run below, with a writer beside it
  };

  // GTEST_SKIP leaves the test at once, so skipped cases are gathered here and reported after all
  // others have run.
  std::vector<std::string> not_run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_root_only && ::geteuid() != 0) {
      not_run.push_back(c.name);
      continue;
    }
    // Each case gets its own directories, so nothing one case does can reach the next.
    Data d;
    Prepare(d);
    std::vector<std::string> args = c.prepare(d);
    // Taken after prepare and before the run, so the case's own set-up counts as the state to be
    // kept.
    d.before = Snapshot(d.dir);
    if (c.check) {
      c.check(d, test::RunProcess(HVCONVERT_EXE, args));
      continue;
    }
    // Another program cuts the table short and writes it back again and again: each run
    // either reads a whole version or says the table changed; never a signal.
    const std::string table = d.File("CodeDB.cds");
    const std::string bytes = d.before.at("CodeDB.cds");
    // Atomic because the main thread sets it while the writer reads it.
    std::atomic<bool> stop = false;
    std::thread writer([&] {
      while (!stop) {
        ::truncate(table.c_str(), static_cast<off_t>(bytes.size() / 3));
        // Opened without O_TRUNC: the file goes from a third of its size straight back to full,
        // written from offset 0. A program that maps the file and touches pages past the shortened
        // end gets SIGBUS, which is the signal the runs must not die of.
        int fd = ::open(table.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
      }
    });
    int failed = 0;
    for (int run = 0; run < 6; ++run) {
      // Read anew for each run, because a run that succeeds replaces the library and the next
      // failure must leave that newer one.
      const std::string library_before = test::ReadFileBytes(d.File("CodeLibrarian.fs"));
      test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, args);
      ASSERT_TRUE(r.status == 0 || r.status == 1) << "ended by a signal: " << r.status;
      std::string library = test::ReadFileBytes(d.File("CodeLibrarian.fs"));
      if (r.status == 1) {
        ++failed;
        // Only the table's path is required, since the moment of the change decides how the run
        // fails.
        EXPECT_TRUE(Contains(r.err, table)) << r.err;
        // One message is enough to show in the log, so later failures are only counted.
        if (failed == 1) std::cout << "  " << r.err;
        EXPECT_EQ(library, library_before);
      } else {
        EXPECT_EQ(r.err, "");
      }
      for (const auto& entry : fs::directory_iterator(d.dir))
        EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << entry.path();
    }
    // The writer looks at the flag only between rounds, so it finishes writing the whole table
    // before it ends.
    stop = true;
    writer.join();
    // Printed and not checked: timing decides the number, and 0 is as good a result as 6.
    std::cout << "  the table changed under " << failed << " of 6 runs\n";
  }

  {
    SCOPED_TRACE("a data directory whose name is no UTF-8");
    Data d;
    Prepare(d);
    // In UTF-8 the byte E9 opens a sequence of three bytes, so alone at the end of a name it is
    // invalid.
    std::string odd = d.scratch.File("caf\xE9");
    // Renamed only after Prepare has filled it under its plain name, so the run alone meets the
    // odd one.
    fs::rename(d.dir, odd);
    test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--json", "--only", "favorites", odd});
    EXPECT_EQ(r.status, 0) << r.err;
    // The last argument turns exceptions off, so bad JSON gives a discarded value, which the next
    // line reports with the output.
    nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);  // strict about UTF-8
    ASSERT_FALSE(report.is_discarded()) << r.out;
    // The report spells the byte as a backslash and xE9. JSON doubles the backslash, and the C++
    // literal doubles each again, which makes four.
    EXPECT_TRUE(Contains(report.dump(), "caf\\\\xE9")) << r.out;
  }
  if (!not_run.empty()) GTEST_SKIP() << "as root only, not run: " << not_run.front();
}

}  // namespace
}  // namespace hv
#endif
