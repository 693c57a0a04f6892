#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "favorites/favorites_model.h"
#include "platform/code_page.h"

namespace hv::favorites {
namespace {

class FavoritesModel : public ::testing::Test {
 protected:

  NameCounter counter_;  // as a program starts it
};

template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no failure)";
}

TEST_F(FavoritesModel, StateStartsWithFolder1AndNamesContinueFromItsCounter) {
  FavoritesState state;
  ASSERT_NE(state.Root(), nullptr);
  EXPECT_EQ(state.Root()->Name(), "Folder1");
  EXPECT_TRUE(state.Root()->Children().empty());
  EXPECT_EQ(state.Counter().Value(), 2);
  THVFiles folder(nullptr, state.Counter());
  THVFile file(nullptr, state.Counter());
  EXPECT_EQ(folder.Name(), "Folder2");
  EXPECT_EQ(file.Name(), "File3");
  EXPECT_EQ(state.Counter().Value(), 4);
  // A fresh root takes the next number; the counter is never reset.
  EXPECT_EQ(state.ReplaceRoot().Name(), "Folder4");
  state.ReleaseRoot();
  EXPECT_EQ(state.Root(), nullptr);
  // Another program's state has a counter of its own.
  EXPECT_EQ(FavoritesState().Root()->Name(), "Folder1");
}

TEST_F(FavoritesModel, DefaultsOfFoldersAndFileEntries) {
  THVFiles folder(nullptr, counter_);
  THVFile file(&folder, counter_);
  EXPECT_EQ(folder.Folder(), "");
  EXPECT_EQ(folder.FolderType(), TFolderType::ftNormal);
  EXPECT_EQ(file.ExecType(), TExecType::etDelphi);
  EXPECT_EQ(std::string(file.Description()) + std::string(file.FileName()) + std::string(file.DName()) +
                std::string(file.ExecProg()),
            "");
  EXPECT_EQ(file.Tag(), 0);
  EXPECT_EQ(file.DesignInfo(), 0u);
  ASSERT_EQ(folder.Children().size(), 1u);
  EXPECT_EQ(folder.Children()[0], &file);
  EXPECT_EQ(file.Owner(), &folder);
}

// A file entry's texts share one block: each keeps its own value whatever the order they
// are set in, set again, emptied or made longer.
TEST_F(FavoritesModel, FileEntryTextsKeepTheirValuesInAnyOrder) {
  using Setter = void (THVFile::*)(std::string_view);
  const Setter setters[] = {&THVFile::SetDescription, &THVFile::SetFileName, &THVFile::SetDName,
                            &THVFile::SetExecProg};
  const std::vector<std::vector<std::pair<int, std::string>>> orders = {
      {{0, "desc"}, {1, "C:\\a.pas"}, {2, "a"}, {3, "ed.exe"}},   // as the reader sets them
      {{3, "ed.exe"}, {2, "a"}, {1, "C:\\a.pas"}, {0, "desc"}},   // the other way round
      {{1, "first"}, {1, "a longer one than before"}, {1, "x"}},  // the same one again
      {{0, "d"}, {2, "n"}, {0, ""}, {1, std::string(300, 'f')}, {2, ""}},
      // Blocks beyond the pool's small ones, growing into and shrinking out of them.
      {{1, std::string(600, 'g')}, {0, "d"}, {1, "short"}, {3, std::string(1000, 'p')}, {3, ""}},
  };
  for (std::size_t k = 0; k < orders.size(); ++k) {
    SCOPED_TRACE(k);
    THVFile file(nullptr, counter_);
    std::string expected[4];
    for (const auto& [which, text] : orders[k]) {
      (file.*setters[which])(text);
      expected[which] = text;
      EXPECT_EQ(file.Description(), expected[0]);
      EXPECT_EQ(file.FileName(), expected[1]);
      EXPECT_EQ(file.DName(), expected[2]);
      EXPECT_EQ(file.ExecProg(), expected[3]);
    }
  }
}

TEST_F(FavoritesModel, UpdateNameCounterTable) {
  struct {
    const char* name;
    std::int32_t after;     // counter afterwards, or 0 when it fails
    const char* message;    // expected failure
  } cases[] = {
      {"File9", 10, ""},       {"Folder3", 5, ""},    {"Folder5", 6, ""},     {"Main", 7, ""},
      {"folder9", 7, ""},      {"", 7, ""},           {"Folderx1A", 27, ""},  {"File007", 8, ""},
      {"File004", 5, ""},      {"File0x10", 17, ""},  {"FileX1f", 32, ""},
      {"File", 0, "'' is not a valid integer value"},
      {"Files2", 0, "'s2' is not a valid integer value"},
      {"Filex", 0, "'x' is not a valid integer value"},
      {"File2147483648", 0, "'2147483648' is not a valid integer value"},
      {"Folder2147483647", 0, "Integer overflow"},
  };
  THVFiles folder(nullptr, counter_);
  THVFile probe(&folder, counter_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe.SetName(c.name);
    counter_.Set(5);
    if (c.after != 0) {
      counter_.Update(probe);
      EXPECT_EQ(counter_.Value(), c.after);
    } else {
      EXPECT_EQ(MessageOf([&] { counter_.Update(probe); }), c.message);
      EXPECT_EQ(counter_.Value(), 5);
    }
  }
  // Another form of name at the top of the range overflows too.
  probe.SetName("Main");
  counter_.Set(INT_MAX);
  EXPECT_EQ(MessageOf([&] { counter_.Update(probe); }), "Integer overflow");
}

TEST_F(FavoritesModel, AutomaticNameClashFailsTheConstructionAndKeepsTheCounter) {
  THVFiles folder(nullptr, counter_);
  THVFile existing(&folder, counter_);
  existing.SetName("file7");
  counter_.Set(7);
  EXPECT_EQ(MessageOf([&] { new THVFile(&folder, counter_); }), "A component named File7 already exists");
  EXPECT_EQ(counter_.Value(), 7);
  ASSERT_EQ(folder.Children().size(), 1u);
  EXPECT_EQ(folder.Children()[0], &existing);
}

TEST_F(FavoritesModel, CounterOverflowFailsTheConstructionAfterNaming) {
  THVFiles folder(nullptr, counter_);
  counter_.Set(INT_MAX);
  EXPECT_EQ(MessageOf([&] { new THVFile(&folder, counter_); }), "Integer overflow");
  EXPECT_TRUE(folder.Children().empty());
  // The half-built entry left the folder's names with it.
  counter_.Set(1);
  THVFile file(&folder, counter_);
  file.SetName("File2147483647");
}

TEST_F(FavoritesModel, RenamingRules) {
  THVFiles folder(nullptr, counter_);
  THVFile a(&folder, counter_);
  THVFile b(&folder, counter_);
  a.SetName("Alpha");
  EXPECT_EQ(MessageOf([&] { b.SetName("ALPHA"); }), "A component named ALPHA already exists");
  EXPECT_EQ(MessageOf([&] { b.SetName("1abc"); }), "''1abc'' is not a valid component name");
  EXPECT_EQ(MessageOf([&] { b.SetName("a-b"); }), "''a-b'' is not a valid component name");
  // A refused name is quoted as the text it stands for under the system's code page
  // (Café in 1252).
  EXPECT_EQ(MessageOf([&] { b.SetName("Caf\xE9"); }),
            "''" + Utf16ToUtf8(AnsiCodePage().Decode("Caf\xE9")) + "'' is not a valid component name");
  // A change of letter case only is no clash with itself.
  a.SetName("ALPHA");
  EXPECT_EQ(a.Name(), "ALPHA");
  // Empty names never clash; a freed name can be taken.
  a.SetName("");
  b.SetName("");
  b.SetName("alpha");
  EXPECT_EQ(folder.FindChild("Alpha"), &b);
  b.SetName("_x9");
  EXPECT_EQ(folder.FindChild("alpha"), nullptr);
  EXPECT_EQ(folder.FindChild("_X9"), &b);
  // A component without owner is compared with nothing.
  THVFiles lone(nullptr, counter_);
  lone.SetName("_x9");
  EXPECT_EQ(lone.Name(), "_x9");
}

TEST_F(FavoritesModel, ChildNameIndexAgreesWithAReferenceUnderChurn) {
  // Many inserts and erases in a small table exercise probing and the backward shift.
  std::vector<std::unique_ptr<THVFile>> pool;
  for (int i = 0; i < 300; ++i) {
    pool.push_back(std::make_unique<THVFile>(nullptr, counter_));
    pool.back()->SetName((i % 2 ? "Name" : "nAME") + std::to_string(i));
  }
  ChildNames index;
  std::vector<bool> present(pool.size(), false);
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    size_t k = random() % pool.size();
    if (present[k]) {
      index.Erase(pool[k].get());
    } else {
      index.Insert(pool[k].get());
    }
    present[k] = !present[k];
    if (step % 97 == 0 || step > 19700) {
      for (size_t j = 0; j < pool.size(); ++j) {
        std::string other_case = pool[j]->Name();
        for (char& c : other_case) c = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
        ASSERT_EQ(index.Find(other_case), present[j] ? pool[j].get() : nullptr) << "step " << step;
      }
    }
  }
  index.Clear();
  EXPECT_EQ(index.Find(pool[0]->Name()), nullptr);
}

TEST_F(FavoritesModel, DestroyedChildFreesItsName) {
  THVFiles folder(nullptr, counter_);
  auto* child = new THVFile(&folder, counter_);
  child->SetName("Gone");
  delete child;
  EXPECT_TRUE(folder.Children().empty());
  THVFile other(&folder, counter_);
  other.SetName("gone");
  EXPECT_EQ(folder.FindChild("GONE"), &other);
}

// Records the order in which components are destroyed.
class Probe : public Component {
 public:
  Probe(Component* owner, std::string label, std::vector<std::string>& log)
      : Component(owner), label_(std::move(label)), log_(log) {}
  ~Probe() override { log_.push_back(label_); }
  std::string_view ClassName() const override { return "Probe"; }

 private:
  std::string label_;
  std::vector<std::string>& log_;
};

TEST_F(FavoritesModel, ReleasingATreeDestroysChildrenLastFirst) {
  std::vector<std::string> log;
  {
    auto root = std::make_unique<Probe>(nullptr, "root", log);
    auto* a = new Probe(root.get(), "a", log);
    new Probe(a, "a1", log);
    new Probe(a, "a2", log);
    auto* b = new Probe(root.get(), "b", log);
    new Probe(b, "b1", log);
  }
  // Each component's destructor body runs before its children go, as in the base.
  EXPECT_EQ(log, (std::vector<std::string>{"root", "b", "b1", "a", "a2", "a1"}));
}

TEST_F(FavoritesModel, ReleasingTheRootReleasesEveryDescendant) {
  FavoritesState state;
  THVFiles* root = state.Root();
  auto* sub = new THVFiles(root, state.Counter());
  new THVFile(sub, state.Counter());
  new THVFile(root, state.Counter());
  EXPECT_EQ(root->Children().size(), 2u);
  state.ReleaseRoot();  // leak or double release shows under the sanitizers
  EXPECT_EQ(state.Root(), nullptr);
}

// Components come from reused pool blocks: trees larger than a slab, released in
// different orders and built again, must keep every component intact.
TEST_F(FavoritesModel, LargeTreesBuiltAgainAfterReleaseStayIntact) {
  for (int round = 0; round < 3; ++round) {
    auto root = std::make_unique<THVFiles>(nullptr, counter_);
    std::vector<THVFile*> files;
    for (int f = 0; f < 4; ++f) {
      auto* folder = new THVFiles(root.get(), counter_);
      folder->SetFolder("F" + std::to_string(f));
      for (int i = 0; i < 700; ++i) {
        auto* file = new THVFile(folder, counter_);
        file->SetFileName("C:\\Some\\rather\\long\\path\\" + std::to_string(round * 10000 + f * 1000 + i) + ".pas");
        files.push_back(file);
      }
    }
    // Free some from the middle, then add more into the holes.
    for (size_t k = 1; k < files.size(); k += 3) delete files[k];
    auto* last = static_cast<THVFiles*>(root->Children().back());
    for (int i = 0; i < 500; ++i) new THVFile(last, counter_);
    size_t count = 0;
    for (const Component* folder : root->Children()) {
      for (const Component* child : folder->Children()) {
        ASSERT_EQ(child->Owner(), folder);
        EXPECT_EQ(folder->FindChild(child->Name()), child);
        ++count;
      }
    }
    EXPECT_EQ(count, files.size() - (files.size() + 1) / 3 + 500);
    for (size_t k = 0; k < files.size(); k += 3)
      EXPECT_EQ(files[k]->FileName().substr(files[k]->FileName().rfind('\\') + 1),
                std::to_string(round * 10000 + static_cast<int>(k / 700) * 1000 + static_cast<int>(k % 700)) + ".pas");
  }
}

TEST_F(FavoritesModel, ClassesIgnoreLetterCaseAndNameWhatTheyMake) {
  FavoritesState state;
  ComponentFactory files = state.Classes().Find("thvFILES");
  ComponentFactory file = state.Classes().Find("THVFILE");
  ASSERT_NE(files, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(state.Classes().Find("TComponent"), nullptr);
  std::unique_ptr<Component> made(file(nullptr, state.Counter(), nullptr));
  EXPECT_EQ(made->ClassName(), "THVFile");
  EXPECT_EQ(made->Name(), "File2");
  // A stored name replaces the automatic one, which still takes its number.
  const std::string_view stored = "Kept";
  std::unique_ptr<Component> named(files(nullptr, state.Counter(), &stored));
  EXPECT_EQ(named->Name(), "Kept");
  EXPECT_EQ(state.Counter().Value(), 4);
}

}  // namespace
}  // namespace hv::favorites
