// The storage as its users see it: opening, paths, the file and folder operations,
// moving, deleting, compacting, and the close.
#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "storage/storage.h"
#include "storage/storage_check.h"
#include "storage/storage_walk.h"
#include "storage_test_util.h"

namespace hv::storage::test {
namespace {

// Returns the message so that a test can compare the exact text. An action that raises nothing
// yields "(no error)", which makes a missing refusal show up as a mismatch. Exceptions of other
// types pass through.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// Every folder and file with size, attributes and contents, as text.
std::string Describe(RvStructuredStorage& s) {
  // One line per item, such as "/a/y 1 Topic=y [y]". The brackets appear when the walk hands over
  // a contents stream, so an empty file shows "[]" and a folder shows none.
  std::string out;
  WalkStorage(s, [&](const WalkItem& item, Stream* contents) {
    out += item.path + " " + std::to_string(item.size);
    for (auto& [k, v] : item.attributes) out += " " + k + "=" + v;
    if (contents) {
      std::string data(static_cast<size_t>(contents->Size()), '\0');
      contents->ReadBuffer(data.data(), contents->Size());
      out += " [" + data + "]";
    }
    out += "\n";
  });
  return out;
}

// Runs build on a fresh memory storage and returns the bytes after the close. The result is a
// copy, as the storage and its stream end with this call. Comparing two results therefore compares
// block allocation and order too, not just what the files contain.
std::string StorageBytes(const std::function<void(RvStructuredStorage&)>& build) {
  MemStorage m;
  build(*m.storage);
  return m.Close();
}

TEST(Interface, OpeningShortForeignAndOtherVersionFiles) {
  MemoryFileSystem fs;
  // One byte less than the header block, the longest file that is still too short to hold one.
  fs.AddFile("short", std::string(1023, 'q'));
  fs.AddFile("foreign", std::string(5000, 'q'));
  std::string other = StorageBytes([](RvStructuredStorage&) {});
  // Offset 1020 is the last header field, the version. The signature stays intact, so it is the
  // version check that refuses this file.
  WriteLE<std::uint32_t>(&other[1020], 0x01000300);
  fs.AddFile("other", other);
  // 1500 bytes hold the whole header but just 476 of the FAT block's 1024. The right version is
  // put back on the next line, because the copy comes from the altered bytes and would otherwise
  // fail earlier.
  std::string cut = other.substr(0, 1500);
  WriteLE<std::uint32_t>(&cut[1020], 0x01000200);
  fs.AddFile("cut", cut);
  {
    auto s = CreateStructuredStorage(fs);
    s->Initialize("short", kOpenReadWrite);  // too short to be a storage: made anew
    EXPECT_TRUE(s->FolderExists("/"));
  }
  EXPECT_EQ(fs.Bytes("short").size(), 2050u);
  // A file that is no storage of this version stays exactly as it was.
  const std::map<std::string, std::string> errors = {
      {"foreign", "Failed to load header."},
      {"other", "Invalid version (1000300, expected 1000200)."},
      {"cut", "Stream read error"},  // the FAT block is not complete
  };
  for (const auto& [name, error] : errors) {
    std::string before = fs.Bytes(name);
    auto s = CreateStructuredStorage(fs);
    // The name is copied into the lambda by an init capture, since C++17 does not let a lambda
    // capture a structured binding directly.
    EXPECT_EQ(ErrorOf([&, n = name] { s->Initialize(n, kOpenReadWrite); }), error);
    // A failed load uses the object up: a second Initialize is refused as a repeat, while the
    // operations still find no storage to work on.
    EXPECT_EQ(ErrorOf([&, n = name] { s->Initialize(n, kOpenReadWrite); }), "Already initialized");
    EXPECT_EQ(ErrorOf([&] { s->FolderExists("/"); }), "Structured storage is not initialized");
    // The release comes before the comparison, so that a write made by the close would be noticed
    // as well.
    s.reset();
    EXPECT_EQ(fs.Bytes(name), before) << name;
  }
}

TEST(Interface, CreateModeEmptiesAnExistingStorageAndModesPassThrough) {
  MemoryFileSystem fs;
  fs.AddFile("s.fs", StorageBytes([](RvStructuredStorage& s) { s.CreateFolder("/a"); }));
  {
    auto s = CreateStructuredStorage(fs);
    s->Initialize("s.fs", kCreate);
    EXPECT_FALSE(s->FolderExists("/a"));
    EXPECT_EQ(s->DataFile(), "s.fs");
  }
  // Back to the size of a fresh storage: the old folder's blocks are gone from the file, not
  // merely unlinked.
  EXPECT_EQ(fs.Bytes("s.fs").size(), 2050u);
  auto s = CreateStructuredStorage(fs);
  // When the file itself cannot be opened, the object stays unused, and the next line initializes
  // the same one. A file that opens but fails its header check does not allow this.
  EXPECT_THROW(s->Initialize("missing.fs", kOpenReadWrite), EFOpenError);
  s->Initialize("s.fs", kOpenWrite);  // write alone is read and write
  s->CreateFolder("/b");
  MemoryStream m;
  auto t = CreateStructuredStorage(fs);
  t->InitializeFromStream(&m);
  // A storage on a caller's stream has no file name to report. The stream is declared before the
  // storage and so outlives it.
  EXPECT_EQ(t->DataFile(), "");
}

TEST(Interface, ReadOnlyStorageWritesNothingAndSkipsTheTidying) {
  MemoryFileSystem fs;
  MemStorage m;
  WriteWhole(*m.storage, "/a/x", std::string(3000, 'x'));
  WriteWhole(*m.storage, "/a/y", "y");
  m.storage->FileInfo("/a/y")->SetAttribute("Topic", "y");
  m.storage->Delete("/a/x");  // a free list that the close would sort and cut
  // The bytes are taken while the storage is still open. Closing it first would tidy the free list
  // and leave nothing for the read-only close to be tempted by.
  fs.AddFile("s.fs", m.stream.Bytes());
  std::string before = fs.Bytes("s.fs");
  {
    auto s = CreateStructuredStorage(fs);
    s->Initialize("s.fs", kOpenRead);
    EXPECT_EQ(Describe(*s), "/ 0\n/a/ 0\n/a/y 1 Topic=y [y]\n");
    // The refusal comes from the write itself and reaches the caller as EWriteError. The
    // comparison after the scope then covers both this attempt and the close.
    EXPECT_THROW(s->CreateFolder("/new"), EWriteError);
  }
  EXPECT_EQ(fs.Bytes("s.fs"), before);
}

TEST(Interface, Paths) {
  MemStorage m;
  RvStructuredStorage& s = *m.storage;
  EXPECT_TRUE(s.FolderExists("/"));
  // An empty path counts as relative here and names no folder. FileInfo below is the exception,
  // where the empty path stands for the root.
  EXPECT_EQ(ErrorOf([&] { s.FolderExists(""); }), "Relative paths are not supported: ");
  EXPECT_EQ(ErrorOf([&] { s.FileExists("a/b"); }), "Relative paths are not supported: a/b");
  s.CreateFolder("/a/b/c");
  // Names match without regard to case, both slashes separate, and a trailing slash is accepted.
  // CreateFolder made the folders a and b on the way to c.
  EXPECT_TRUE(s.FolderExists("/a") && s.FolderExists("\\A\\B") && s.FolderExists("/a/b/c/"));
  EXPECT_EQ(ErrorOf([&] { s.CreateFolder("/a/b"); }), "Folder /a/b already exists");
  WriteWhole(s, "\\a\\f", "data");
  EXPECT_TRUE(s.FileExists("/A/F"));
  EXPECT_FALSE(s.FileExists("/a/b"));
  EXPECT_FALSE(s.FolderExists("/a/f"));
  // The call fails for want of the file, but the folder in its path has been created by then. A
  // lookup with a path can thus change the storage.
  EXPECT_EQ(ErrorOf([&] { s.OpenFile("/x/y", kOpenRead); }), "File /x/y doesn't exist.");
  EXPECT_TRUE(s.FolderExists("/x"));  // made on the way
  // The stale name shows that the list is replaced, not appended to, even when the folder did not
  // exist before the call.
  std::vector<std::string> names{"stale"};
  s.FileNames("/missing", names);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(s.FolderExists("/missing"));
  EXPECT_NE(s.FileInfo(""), nullptr);
  // The root has to be asked for as "". A lone slash is refused with the message for an empty
  // path, although other paths may end in a slash, as "\\a\\b\\" does below.
  EXPECT_EQ(ErrorOf([&] { s.FileInfo("/"); }), "Relative paths are not supported: ");
  EXPECT_EQ(s.FileInfo("/nothing"), nullptr);
  EXPECT_NE(s.FileInfo("\\a\\b\\"), nullptr);
  // An existing file opened with the create mode keeps its contents.
  s.OpenFile("/a/f", kCreate).reset();
  EXPECT_EQ(ReadWhole(s, "/a/f"), "data");
}

TEST(Interface, DeleteForms) {
  MemStorage m;
  RvStructuredStorage& s = *m.storage;
  WriteWhole(s, "/a/b/f", "1");
  WriteWhole(s, "/a/g", "2");
  s.FileInfo("")->SetAttribute("Root", "r");
  // Deleting a name that does not exist is no error and leaves its neighbours alone.
  s.Delete("/a/missing");
  s.Delete("/a/b/");  // empties b, then deletes it
  EXPECT_FALSE(s.FolderExists("/a/b"));
  EXPECT_TRUE(s.FileExists("/a/g"));
  // The root cannot go away itself: its contents are deleted, while the root and its attributes
  // stay.
  s.Delete("/");
  std::vector<std::string> names;
  s.FolderNames("/", names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(s.FileInfo("")->Attribute("Root"), "r");
}

TEST(Interface, MoveAndItsRefusals) {
  MemStorage m;
  RvStructuredStorage& s = *m.storage;
  WriteWhole(s, "/a/x", "contents");
  s.FileInfo("/a/x")->SetAttribute("Topic", "x");
  s.CreateFolder("/b");
  s.Move("/a/x", "/b/y");
  EXPECT_FALSE(s.FileExists("/a/x"));
  EXPECT_EQ(ReadWhole(s, "/b/y"), "contents");
  EXPECT_EQ(s.FileInfo("/b/y")->Attribute("Topic"), "x");
  WriteWhole(s, "/b/z", "z");
  EXPECT_EQ(ErrorOf([&] { s.Move("/b/y", "/b/z"); }), "Destination object /b/z already exists");
  // The destination lookup ignores case and finds the source itself, so a rename that changes
  // nothing but case is refused like any other name in use.
  EXPECT_EQ(ErrorOf([&] { s.Move("/b/y", "/b/Y"); }), "Destination object /b/Y already exists");
  EXPECT_EQ(ErrorOf([&] { s.Move("/c/y", "/b/q"); }), "Source folder /c/ does not exist");
  EXPECT_EQ(ErrorOf([&] { s.Move("/b/q", "/b/r"); }), "Source object /b/q does not exist");
  // A folder into itself or below itself would be cut off from the root.
  s.CreateFolder("/b/sub/deeper");
  // Taken before the two refused moves. The check has to come before the first write, or a refusal
  // would leave a half-moved folder behind.
  std::string before = m.stream.Bytes();
  // The test for lying inside ignores case as well, so /B/inside is recognised as being below /b.
  EXPECT_EQ(ErrorOf([&] { s.Move("/b", "/B/inside"); }), "Cannot move folder /b to /B/inside, which lies inside it");
  EXPECT_EQ(ErrorOf([&] { s.Move("/b/", "/b/sub/deeper/x"); }),
            "Cannot move folder /b/ to /b/sub/deeper/x, which lies inside it");
  EXPECT_EQ(m.stream.Bytes(), before);
  // A bare prefix comparison would refuse this move, because "/bsub" begins with "/b". The match
  // has to end at a separator.
  s.Move("/b/sub", "/bsub");  // a sibling whose name starts alike is not inside
  EXPECT_TRUE(s.FolderExists("/bsub/deeper"));
}

TEST(Interface, HeldFolderFollowsItsEntryWhenMoved) {
  MemStorage m;
  RvStructuredStorage& s = *m.storage;
  WriteWhole(s, "/a/sub/f", "1");
  s.CreateFolder("/b");
  std::unique_ptr<Stream> held = s.OpenFile("/a/sub/f", kOpenReadWrite);  // holds /a/sub
  s.Move("/a/sub", "/b/moved");
  held->Seek(0, SeekOrigin::kEnd);
  // The file grows from "1" to "12345", so its entry must now say 5. That entry is in the folder's
  // list, which hangs below /b since the move. Writing through the old place would lose the size
  // or damage /a.
  held->WriteBuffer("2345", 4);  // its size reaches the folder in its new place
  // The stream is given up before the file is opened again by its new path.
  held.reset();
  EXPECT_EQ(ReadWhole(s, "/b/moved/f"), "12345");
  EXPECT_EQ(s.FileInfo("/b/moved/f")->Size(), 5);
  EXPECT_FALSE(s.FolderExists("/a/sub"));
  // The structure check runs on the closed bytes, so it also covers what the close writes.
  const std::string& bytes = m.Close();
  MemoryStream copy(bytes);
  EXPECT_TRUE(CheckStorageStream(copy).empty());
}

// The moved folder's loaded object is filed under its new name, not under its old one
// beside a loaded folder of that name.
TEST(Interface, MoveBesideALoadedFolderOfTheOldName) {
  MemStorage m;
  RvStructuredStorage& s = *m.storage;
  WriteWhole(s, "/a/x/f", "moved");
  WriteWhole(s, "/b/x/f", "stays");
  s.Move("/a/x", "/b/y");
  // This write looks up y among the loaded folders. Were the moved object still filed as x, the
  // two folders could be confused, and one of the three reads below would show the wrong contents.
  WriteWhole(s, "/b/y/g", "new");
  EXPECT_EQ(ReadWhole(s, "/b/y/f"), "moved");
  EXPECT_EQ(ReadWhole(s, "/b/x/f"), "stays");
  EXPECT_FALSE(s.FolderExists("/a/x"));
  const std::string& bytes = m.Close();
  MemoryStream copy(bytes);
  EXPECT_TRUE(CheckStorageStream(copy).empty());
}

TEST(Interface, CompactKeepsEverything) {
  MemoryFileSystem fs;
  {
    auto s = CreateStructuredStorage(fs);
    s->Initialize("s.fs", kCreate);
    // The files are spread over six folders, and their sizes grow by 200, from the empty f0 to f29
    // with 5800 bytes, so both empty files and chains of several blocks are copied.
    for (int i = 0; i < 30; ++i) {
      std::string path = "/t" + std::to_string(i % 3) + "/s" + std::to_string(i % 2) + "/f" + std::to_string(i);
      WriteWhole(*s, path, std::string(200 * i, static_cast<char>('a' + i % 26)));
      s->FileInfo(path)->SetAttribute("Topic", "f" + std::to_string(i));
      s->FileInfo(path)->SetAttribute("Language", i % 2 ? "SQL" : "Pascal");
    }
    s->FileInfo("/t1")->SetAttribute("Topic", "t1");
    s->FileInfo("")->SetAttribute("Root", "yes");
    s->CreateFolder("/empty");
    // Removes eight of the thirty files, 0, 4, 8 up to 28, with the same path rule as above. The
    // freed blocks between the surviving files are what Compact has to win back.
    for (int i = 0; i < 30; i += 4) s->Delete("/t" + std::to_string(i % 3) + "/s" + std::to_string(i % 2) + "/f" + std::to_string(i));
  }
  std::string before_bytes = fs.Bytes("s.fs");
  auto s = CreateStructuredStorage(fs);
  s->Initialize("s.fs", kOpenReadWrite);
  std::string before = Describe(*s);
  s->Compact();
  // The same object goes on working after Compact, and the walk must give the same order as well
  // as the same contents.
  EXPECT_EQ(Describe(*s), before);
  s.reset();
  EXPECT_LT(fs.Bytes("s.fs").size(), before_bytes.size());
  EXPECT_EQ(fs.Files().size(), 1u);  // the temporary file is gone
  MemoryStream copy(fs.Bytes("s.fs"));
  EXPECT_TRUE(CheckStorageStream(copy).empty());
  // Opened once more from the file, to show that the compacted state was really stored and not
  // just held in memory.
  s = CreateStructuredStorage(fs);
  s->Initialize("s.fs", kOpenRead);
  EXPECT_EQ(Describe(*s), before);
}

// Streams and infos kept past the storage's release, or past a Compact (which opens the
// storage anew), raise on every use, change nothing, and are freed without harm.
// Each folder operation writes exactly what the path operations it stands for write:
// a new tree, attributes that lengthen the list (one write) or shorten it (each in
// turn), an attribute list longer than a block, an existing file's new contents.
TEST(Interface, FolderHandlesWriteWhatThePathOperationsWrite) {
  // More than two blocks of 1024, so an attribute list holding it needs a chain of three.
  const std::string long_value(2500, 'v');
  // One scenario, played once by paths and twice by handles. The folder and file are made below
  // /A, and /A/S is written last.
  struct Case {
    const char* name;
    std::function<void(RvStructuredStorage&)> before;  // done by paths in both
    std::string folder, file;
    AttributeList folder_attributes, file_attributes;
    std::string content;
    // A default for the cases that leave it out. The last case gives its own list.
    AttributeList existing_attributes = {{"Topic", "S2"}};  // then set on /A/S, which exists
  };
  const Case cases[] = {
      {"new tree", {}, "A", "S", {{"Topic", "A"}}, {{"Topic", "S"}, {"Language", "SQL"}}, std::string(1500, 'c')},
      {"empty value", {}, "A", "S", {{"Topic", "A"}}, {{"Topic", "S"}, {"Language", ""}}, ""},
      {"long list", {}, "A", "S", {{"Topic", long_value}}, {{"Topic", long_value}, {"Language", long_value}}, "x"},
      {"shorter list",
       [&](RvStructuredStorage& s) {
         s.CreateFolder("/A");
         WriteWhole(s, "/A/S", std::string(3000, 'o'));
         s.FileInfo("/A/S")->SetAttribute("Topic", long_value);
         s.FileInfo("/A/S")->SetAttribute("Language", "Pascal");
         WriteWhole(s, "/A/T", "t");
       },
       "B", "S", {{"Topic", "B"}, {"Topic", ""}}, {{"Topic", "S"}, {"Language", ""}, {"Extra", "e"}}, "new",
       {{"Topic", "S"}, {"Language", ""}, {"Extra", "e"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected bytes. The handle version must take blocks in this same order, since the
    // results are compared byte for byte: folder, its attributes, file, its attributes, contents,
    // and then /A/S.
    std::string by_paths = StorageBytes([&](RvStructuredStorage& s) {
      if (c.before) c.before(s);
      std::string folder = "\\A\\" + c.folder;
      // In the last case before has already made /A, without a Topic. The handle version skips the
      // attribute in the same way when Subfolder finds the folder.
      if (!s.FolderExists("/A")) {
        s.CreateFolder("/A");
        s.FileInfo("/A")->SetAttribute("Topic", "A");
      }
      s.CreateFolder(folder);
      for (auto& [k, v] : c.folder_attributes) s.FileInfo(folder)->SetAttribute(k, v);
      std::string file = folder + "\\" + c.file;
      s.OpenFile(file, kCreate).reset();
      auto info = s.FileInfo(file);
      for (auto& [k, v] : c.file_attributes) info->SetAttribute(k, v);
      info.reset();
      WriteWhole(s, file, c.content);
      if (!s.FileExists("/A/S")) s.OpenFile("/A/S", kCreate).reset();
      for (auto& [k, v] : c.existing_attributes) s.FileInfo("/A/S")->SetAttribute(k, v);
      WriteWhole(s, "/A/S", "existing file, new contents");
    });
    for (bool only_new : {false, true}) {
      SCOPED_TRACE(only_new ? "CreateNewFile" : "CreateFile");
      std::string by_handles = StorageBytes([&](RvStructuredStorage& s) {
        if (c.before) c.before(s);
        std::unique_ptr<StorageFolder> root = s.OpenFolder("/");
        std::unique_ptr<StorageFolder> a = root->Subfolder("A");
        if (!a) a = root->CreateFolder("A", {{"Topic", "A"}});
        std::unique_ptr<StorageFolder> f = a->CreateFolder(c.folder, c.folder_attributes);
        EXPECT_EQ(f->Path(), "/A/" + c.folder + "/");
        if (only_new) {
          // The views point into the case's own strings, which live until the end of the test.
          std::vector<std::pair<std::string_view, std::string_view>> views(c.file_attributes.begin(),
                                                                           c.file_attributes.end());
          EXPECT_EQ(f->CreateNewFile(c.file, views, [&] { return std::string_view(c.content); }),
                    NewFileOutcome::kCreated);
        } else {
          f->CreateFile(c.file, c.file_attributes, c.content);
        }
        // CreateFile accepts a name already in use: it sets the attributes and replaces the
        // contents. CreateNewFile would answer kFileExists instead.
        a->CreateFile("S", c.existing_attributes, "existing file, new contents");
      });
      EXPECT_EQ(by_handles, by_paths);
    }
  }
}

// New files one after the other in one folder, as the path operations make them: the
// list crosses block boundaries at every kind of entry, contents of 0 to 3 blocks,
// attribute lists with empty values, a name given twice, none at all. Under a name in
// use nothing changes and the content is not asked for; a content that cannot be had
// stops before anything is made.
TEST(Interface, NewFilesWriteWhatThePathOperationsWrite) {
  using Views = std::vector<std::pair<std::string_view, std::string_view>>;
  // The lengths sit on both sides of the block limit: 0, 1, 1024, 1025 and 3000 bytes take 0, 1,
  // 1, 2 and 3 blocks.
  const std::string contents[] = {"", "c", std::string(1024, 'k'), std::string(1025, 'l'), std::string(3000, 'm')};
  auto attributes_of = [](int n) -> AttributeList {
    switch (n % 4) {
      case 0: return {{"Topic", "T" + std::to_string(n)}, {"Language", n % 8 == 0 ? "" : "SQL"}};
      case 1: return {};
      case 2: return {{"Topic", "a"}, {"Topic", ""}, {"Language", "Pascal"}};  // one removed again
      default: return {{"Topic", std::string(static_cast<std::size_t>(n) * 13, 't')}};  // past a block from 79 on
    }
  };
  // Up to twelve extra letters vary the entry length, so that block boundaries fall at shifting
  // places inside the entries.
  auto name_of = [](int n) { return "file " + std::string(static_cast<std::size_t>(n % 13), 'n') + std::to_string(n); };
  // Contents repeat after 5 files and attribute forms after 4, so each pairing comes up once in 20
  // files and six times in 120.
  const int kFiles = 120;
  auto before = [](RvStructuredStorage& s) {
    s.CreateFolder("/d/taken folder");
    WriteWhole(s, "/d/taken file", "kept");
  };
  std::string by_paths = StorageBytes([&](RvStructuredStorage& s) {
    before(s);
    for (int n = 0; n < kFiles; ++n) {
      std::string path = "/d/" + name_of(n);
      s.OpenFile(path, kCreate).reset();
      AttributeList attributes = attributes_of(n);
      // A file without attributes is not touched through its info at all, so the path version
      // makes no attribute entry for it.
      if (!attributes.empty()) {
        auto info = s.FileInfo(path);
        for (auto& [k, v] : attributes) info->SetAttribute(k, v);
      }
      WriteWhole(s, path, contents[n % 5]);
    }
  });
  std::string by_handle = StorageBytes([&](RvStructuredStorage& s) {
    before(s);
    std::unique_ptr<StorageFolder> d = s.OpenFolder("/d");
    int asked = 0;
    // Counts its calls. Since the content may be costly to obtain, a name in use has to be found
    // before it is asked for.
    auto refused = [&] { ++asked; return std::string_view("never"); };
    EXPECT_EQ(d->CreateNewFile("TAKEN FILE", Views{{"Topic", "x"}}, refused), NewFileOutcome::kFileExists);
    EXPECT_EQ(d->CreateNewFile("taken folder", Views{}, refused), NewFileOutcome::kFolderExists);
    EXPECT_EQ(asked, 0);
    // The exception from the content callback passes through unchanged. The later byte comparison
    // also proves that this attempt and the two refusals left no trace, since the path version
    // never made them.
    EXPECT_EQ(ErrorOf([&] {
                d->CreateNewFile("unreadable", Views{{"Topic", "u"}},
                                 []() -> std::string_view { throw Exception("no code"); });
              }),
              "no code");
    EXPECT_FALSE(d->FileExists("unreadable"));
    for (int n = 0; n < kFiles; ++n) {
      AttributeList attributes = attributes_of(n);
      Views views(attributes.begin(), attributes.end());
      EXPECT_EQ(d->CreateNewFile(name_of(n), views, [&] { return std::string_view(contents[n % 5]); }),
                NewFileOutcome::kCreated);
    }
  });
  EXPECT_EQ(by_handle, by_paths);
  MemoryStream copy(by_handle);
  EXPECT_TRUE(CheckStorageStream(copy).empty());
}

TEST(Interface, FolderHandlesAnswerAndRefuseAsPathsDo) {
  MemoryFileSystem fs;
  auto s = CreateStructuredStorage(fs);
  s->Initialize("s.fs", kCreate);
  EXPECT_EQ(s->OpenFolder("/missing"), nullptr);
  EXPECT_EQ(ErrorOf([&] { s->OpenFolder(""); }), "Relative paths are not supported: ");
  // The root handle is a temporary that ends with this statement. The folder handle made from it
  // stays usable on its own.
  std::unique_ptr<StorageFolder> d = s->OpenFolder("\\")->CreateFolder("d", {});
  d->CreateFile("f", {{"Topic", "f"}}, "data");
  EXPECT_TRUE(d->FileExists("F"));
  EXPECT_FALSE(d->FileExists("d"));
  EXPECT_EQ(d->Subfolder("f"), nullptr);
  // Path gives the name as the caller wrote it, not as stored: the folder was created as "d".
  EXPECT_EQ(s->OpenFolder("/D")->Path(), "/D/");
  EXPECT_EQ(ErrorOf([&] { s->OpenFolder("/")->CreateFolder("D", {}); }), "Folder /D already exists");
  // Files and folders share one set of names within a folder, so F collides with the file f. The
  // reverse case, a file named like a folder, follows below.
  EXPECT_EQ(ErrorOf([&] { d->CreateFolder("F", {}); }), "Entry F already exists with different attributes.");
  d->CreateFolder("sub", {});
  EXPECT_TRUE(d->FolderExists("SUB"));
  EXPECT_FALSE(d->FolderExists("f"));  // a file of the name is no folder, and no error
  EXPECT_FALSE(d->FolderExists("none"));
  EXPECT_EQ(ErrorOf([&] { d->CreateFile("SUB", {}, ""); }), "Entry SUB already exists with different attributes.");
  // The refused calls must have left the existing file's contents and attributes alone.
  EXPECT_EQ(ReadWhole(*s, "/d/f"), "data");
  EXPECT_EQ(s->FileInfo("/d/f")->Attribute("Topic"), "f");
  s.reset();
  // The handle is still held, but its storage is gone. Each operation has to notice this before it
  // reaches for the storage's data.
  for (const std::function<void()>& use : std::vector<std::function<void()>>{
           [&] { d->FileExists("f"); }, [&] { d->FolderExists("sub"); }, [&] { d->Subfolder("sub"); },
           [&] { d->CreateFolder("x", {}); },
           [&] { d->CreateFile("x", {}, ""); }})
    EXPECT_EQ(ErrorOf(use), "Structured storage is already destroyed");
}

TEST(Interface, StreamsAndInfosOutlivingTheirStorage) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "release");
    MemoryFileSystem fs;
    auto s = CreateStructuredStorage(fs);
    s->Initialize("s.fs", kCreate);
    WriteWhole(*s, "/d/f", "data");
    auto info = s->FileInfo("/d/f");
    auto root = s->FileInfo("");
    std::unique_ptr<Stream> stream = s->OpenFile("/d/f", kOpenReadWrite);
    // Both ways end the storage that the handles belong to. After Compact the object s lives on,
    // yet the old handles must not quietly attach themselves to the new state.
    if (compact)
      s->Compact();
    else
      s.reset();
    char c;
    std::vector<std::function<void()>> uses = {
        [&] { info->Attribute("a"); },      [&] { info->SetAttribute("a", "b"); },
        [&] { info->Size(); },              [&] { root->SetAttribute("a", "b"); },
        [&] { stream->Read(&c, 1); },       [&] { stream->WriteBuffer("x", 1); },
        [&] { stream->SetPosition(0); },    [&] { stream->SetSize(1); },
    };
    for (std::size_t i = 0; i < uses.size(); ++i)
      EXPECT_EQ(ErrorOf(uses[i]), "Structured storage is already destroyed") << "use " << i;
    // Freed after their storage has ended, so their destructors must not write to it or use it.
    stream.reset();
    info.reset();
    root.reset();
    if (compact) {
      EXPECT_EQ(ReadWhole(*s, "/d/f"), "data");
      // The root's info was asked to set "a" after Compact. The empty value shows that the refused
      // call did not reach the reopened storage.
      EXPECT_EQ(s->FileInfo("")->Attribute("a"), "");
    }
  }
}

TEST(Interface, HeaderThatCannotBeWritten) {
  auto s = CreateStructuredStorage(RealFileSystem());
  struct Refusing : MemoryStream {
    // Reports zero bytes written without raising anything, so the failure is seen only if the
    // storage checks the returned count.
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
  } stream;
  EXPECT_EQ(ErrorOf([&] { s->InitializeFromStream(&stream); }), "Failed to create structured storage header.");
}

// Well past what the page cache holds, so pages are written back and read again.
TEST(Interface, LargeStorageThroughAFileStaysSound) {
  std::string path = RealFileSystem().MakeTempFile("hvt");
  const int kFiles = 24000;
  {
    auto s = CreateStructuredStorage(RealFileSystem());
    s->Initialize(path, kCreate);
    for (int n = 0; n < kFiles; ++n) {
      std::string file = "/T" + std::to_string(n % 7) + "/F" + std::to_string(n);
      // Sizes run from 1000 to 1099, so a quarter of the files fit one block and the rest need
      // two. The contents alone take 42,000 blocks, about 43 million bytes.
      WriteWhole(*s, file, std::string(1000 + n % 100, static_cast<char>('a' + n % 26)));
      s->FileInfo(file)->SetAttribute("Topic", std::to_string(n));
    }
  }
  EXPECT_TRUE(CheckStorageFile(path, RealFileSystem()).empty());
  {
    auto s = CreateStructuredStorage(RealFileSystem());
    s->Initialize(path, kOpenRead);
    // A step of 997 samples 25 files across the whole range. It moves the folder number on by 3
    // modulo 7, so all seven folders are visited. The lower-case paths also test the lookup
    // without case.
    for (int n = 0; n < kFiles; n += 997) {
      std::string file = "/t" + std::to_string(n % 7) + "/f" + std::to_string(n);
      EXPECT_EQ(ReadWhole(*s, file), std::string(1000 + n % 100, static_cast<char>('a' + n % 26))) << file;
      EXPECT_EQ(s->FileInfo(file)->Attribute("Topic"), std::to_string(n));
    }
  }
  RealFileSystem().DeleteFile(path);
}

// A new file that replaces the old one whole keeps its allocation table and header in
// memory until the flush; what it writes must not differ from a file changed in place.
TEST(Interface, AFileReplacedWholeHoldsTheBytesOfOneChangedInPlace) {
  MemoryFileSystem fs;
  // The round number is part of the file names, so the second round adds files beside those of the
  // first instead of overwriting them.
  auto work = [](RvStructuredStorage& s, int round) {
    // Enough blocks for several FAT blocks, chains freed and reused, a flush between.
    for (int n = 0; n < 900; ++n)
      WriteWhole(s, "/T" + std::to_string(n % 5) + "/F" + std::to_string(round) + "_" + std::to_string(n),
                 std::string(200 + (n * 37) % 2500, static_cast<char>('a' + n % 26)));
    s.Flush();
    for (int n = 0; n < 900; n += 3) s.Delete("/T" + std::to_string(n % 5) + "/F" + std::to_string(round) + "_" + std::to_string(n));
    // Two blocks each, taken after 300 files were deleted, so that freed chains of differing
    // lengths are used again.
    for (int n = 0; n < 300; ++n) WriteWhole(s, "/U/G" + std::to_string(round) + "_" + std::to_string(n), std::string(1500, 'z'));
  };
  // The first round starts from nothing, the second opens what the first one left. The two
  // storages get identical calls in both.
  for (int round = 0; round < 2; ++round) {
    std::uint16_t mode = round == 0 ? kCreate : kOpenReadWrite;
    {
      auto in_place = CreateStructuredStorage(fs);
      in_place->Initialize("in_place.fs", mode);
      work(*in_place, round);
      auto whole = CreateStructuredStorage(fs, SaveMode::kReplaceWhole);
      whole->Initialize("whole.fs", mode);
      work(*whole, round);
      // The replacing storage is committed by Finish, which reports whether a file of that name
      // was there before. The other storage is closed by the end of the scope, before the bytes
      // are compared.
      EXPECT_EQ(whole->Finish(), round == 0 ? CommitOutcome::kCreated : CommitOutcome::kReplaced);
    }
    ASSERT_EQ(fs.Bytes("whole.fs"), fs.Bytes("in_place.fs")) << "round " << round;
    MemoryStream copy(fs.Bytes("whole.fs"));
    EXPECT_TRUE(CheckStorageStream(copy).empty());
  }
}

TEST(Interface, WriteErrorsShowInFlush) {
  MemoryFileSystem fs;
  auto s = CreateStructuredStorage(fs);
  s->Initialize("s.fs", kCreate);
  WriteWhole(*s, "/a", "a");
  // Failing begins after WriteWhole has succeeded, so the error must come from changes that were
  // still waiting in memory.
  fs.SetFailWrites(true);
  EXPECT_THROW(s->Flush(), EWriteError);
  fs.SetFailWrites(false);
  // A failed flush has to keep its pending changes. If it marked them as written, this second
  // flush would pass and the check below would find a damaged storage.
  s->Flush();
  s.reset();
  MemoryStream copy(fs.Bytes("s.fs"));
  EXPECT_TRUE(CheckStorageStream(copy).empty());
}

}  // namespace
}  // namespace hv::storage::test
