// The favorites tree: folders (THVFiles) holding file entries (THVFile) and further
// folders, named by the program's NameCounter; the classes the stream reader can make;
// and FavoritesState, which holds the counter, the classes and the conversion's root
// folder for the program's run and is handed down, not kept in globals.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "favorites/component.h"
#include "favorites/packed_texts.h"

namespace hv::favorites {

// Stored as its ordinal in one byte; a stream may leave kNoMember (or any byte) here.
enum class TFolderType : std::uint8_t { ftNormal = 0, ftDelphi = 1, ftBitmap = 2, ftGlyph = 3, ftHelp = 4 };
enum class TExecType : std::uint8_t { etDelphi = 0, etShell = 1, etCustom = 2, etProject = 3 };

// Member names as the stream stores them, by ordinal.
std::span<const std::string_view> FolderTypeMembers();
std::span<const std::string_view> ExecTypeMembers();

// A folder. Its children are the folders and file entries it owns, in creation order.
class THVFiles : public Component {
 public:
  // Named "Folder<counter>", after which the counter advances, then `stored_name` when
  // given (the reader's case). Fails with EComponentError "A component named %s already
  // exists" (counter unchanged) or EIntOverflow "Integer overflow", and as SetName does
  // for the stored name; a failed object is destroyed and leaves its owner.
  THVFiles(Component* owner, NameCounter& counter, const std::string_view* stored_name = nullptr);

  std::string_view ClassName() const override { return "THVFiles"; }
  std::span<const PropertyInfo> PublishedProperties() const override;
  // "List" and nothing else.
  bool ReadDefinedProperty(std::string_view name, ComponentReader& reader) override;

  // The "List" stream property: every component read becomes this folder's next child,
  // the reader's counter updated after each. Failures of the reader pass through.
  void ReadList(ComponentReader& reader);
  void WriteList(ComponentWriter& writer) const;

  const std::string& Folder() const { return folder_; }
  void SetFolder(std::string value) { folder_ = std::move(value); }
  TFolderType FolderType() const { return folder_type_; }
  void SetFolderType(TFolderType value) { folder_type_ = value; }

 private:
  TFolderType folder_type_ = TFolderType::ftNormal;  // in the tail padding of the base
  std::string folder_;
};

// A file entry; it has no children.
class THVFile : public Component {
 public:
  // Named "File<counter>"; fails as THVFiles does.
  THVFile(Component* owner, NameCounter& counter, const std::string_view* stored_name = nullptr);
  ~THVFile() override { texts_.Release(Blocks()); }

  std::string_view ClassName() const override { return "THVFile"; }
  std::span<const PropertyInfo> PublishedProperties() const override;

  // The texts stay valid until the next Set of any of them.
  std::string_view Description() const { return texts_.Get(kDescription); }
  void SetDescription(std::string_view value) { texts_.Set(kDescription, value, Blocks()); }
  std::string_view FileName() const { return texts_.Get(kFileName); }
  void SetFileName(std::string_view value) { texts_.Set(kFileName, value, Blocks()); }
  std::string_view DName() const { return texts_.Get(kDName); }
  void SetDName(std::string_view value) { texts_.Set(kDName, value, Blocks()); }
  TExecType ExecType() const { return exec_type_; }
  void SetExecType(TExecType value) { exec_type_ = value; }
  std::string_view ExecProg() const { return texts_.Get(kExecProg); }
  void SetExecProg(std::string_view value) { texts_.Set(kExecProg, value, Blocks()); }

 private:
  enum Text { kDescription, kFileName, kDName, kExecProg, kTexts };
  ComponentBlocks Blocks() const { return ComponentBlocks{Memory()}; }
  // First, in the tail padding of the base: an entry is a pool class smaller.
  TExecType exec_type_ = TExecType::etDelphi;
  PackedTexts<kTexts, ComponentBlocks> texts_;
};

// A class the reader can make: constructs a component with the given owner, named by
// the counter and then `stored_name` (when given).
using ComponentFactory = Component* (*)(Component* owner, NameCounter& counter, const std::string_view* stored_name);

// The classes the reader resolves class names in.
class ComponentClasses {
 public:
  // Registering a name again replaces its factory.
  void Register(std::string_view class_name, ComponentFactory factory);
  // By class name in any ASCII letter case; nullptr when not registered.
  ComponentFactory Find(std::string_view class_name) const;

 private:
  struct Entry {
    std::string name;
    ComponentFactory factory;
  };
  std::vector<Entry> classes_;
};

// What the favorites keep for the program's run: the name counter, the classes (THVFiles
// and THVFile) and the conversion's root folder.
class FavoritesState {
 public:
  // Registers THVFiles and THVFile and makes the first root (Folder1 with a fresh
  // counter), as the program's start does.
  FavoritesState();
  FavoritesState(const FavoritesState&) = delete;
  FavoritesState& operator=(const FavoritesState&) = delete;

  NameCounter& Counter() { return counter_; }
  ComponentClasses& Classes() { return classes_; }
  // The root folder (no owner), or nullptr.
  THVFiles* Root() const { return root_.get(); }
  // Releases the current root with its tree and makes a fresh empty one (which takes the
  // next automatic name). Construction failures pass on, leaving no root.
  THVFiles& ReplaceRoot();
  // Releases the root with its tree; the root is none afterwards.
  void ReleaseRoot() { root_.reset(); }

 private:
  // First, so that it outlives the tree: the root and the components the reader makes
  // under it come from it.
  ComponentMemory memory_;
  NameCounter counter_;
  ComponentClasses classes_;
  std::unique_ptr<THVFiles> root_;
};

}  // namespace hv::favorites
