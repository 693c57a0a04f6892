// The favorites tree: folders (THVFiles) holding file entries (THVFile) and further
// folders, the module-wide name counter behind their automatic names, the class
// registry the stream reader resolves class names in, and the module's root folder.
//
// Everything here is module state for the program's one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "favorites/component.h"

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
  // Named "Folder<NameCounter>", after which the counter advances. Fails with
  // EComponentError "A component named %s already exists" (counter unchanged) or
  // EIntOverflow "Integer overflow"; a failed object is destroyed and leaves its owner.
  explicit THVFiles(Component* owner);

  std::string_view ClassName() const override { return "THVFiles"; }
  std::span<const PropertyInfo> PublishedProperties() const override;
  // "List" and nothing else.
  bool ReadDefinedProperty(std::string_view name, ComponentReader& reader) override;

  // The "List" stream property: every component read becomes this folder's next child,
  // UpdateNameCounter following each. Failures of the reader pass through.
  void ReadList(ComponentReader& reader);
  void WriteList(ComponentWriter& writer) const;

  const std::string& Folder() const { return folder_; }
  void SetFolder(std::string value) { folder_ = std::move(value); }
  TFolderType FolderType() const { return folder_type_; }
  void SetFolderType(TFolderType value) { folder_type_ = value; }

 private:
  std::string folder_;
  TFolderType folder_type_ = TFolderType::ftNormal;
};

// A file entry; it has no children.
class THVFile : public Component {
 public:
  // Named "File<NameCounter>"; fails as THVFiles does.
  explicit THVFile(Component* owner);

  std::string_view ClassName() const override { return "THVFile"; }
  std::span<const PropertyInfo> PublishedProperties() const override;

  const std::string& Description() const { return description_; }
  void SetDescription(std::string value) { description_ = std::move(value); }
  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string value) { file_name_ = std::move(value); }
  const std::string& DName() const { return d_name_; }
  void SetDName(std::string value) { d_name_ = std::move(value); }
  TExecType ExecType() const { return exec_type_; }
  void SetExecType(TExecType value) { exec_type_ = value; }
  const std::string& ExecProg() const { return exec_prog_; }
  void SetExecProg(std::string value) { exec_prog_ = std::move(value); }

 private:
  std::string description_;
  std::string file_name_;
  std::string d_name_;
  TExecType exec_type_ = TExecType::etDelphi;
  std::string exec_prog_;
};

// The counter of automatic names: 1 at program start, only ever growing.
std::int32_t NameCounter();
// For tests: put the counter at `value` (1 is its start).
void SetNameCounterForTesting(std::int32_t value);

// Run after a component and its subtree were read from a "List": a name "Folder<n>" or
// "File<n>" (letter case significant; n decimal, or hexadecimal after "x" or "0x")
// raises the counter to n + 1 when n is not below it; any other name counts as
// counter + 1. Fails with EConvertError "'%s' is not a valid integer value" (the rest
// after Folder/File) or EIntOverflow "Integer overflow".
void UpdateNameCounter(const Component& component);

// The class registry. A factory constructs a component with the given owner.
using ComponentFactory = Component* (*)(Component* owner);
// Registering a name again replaces its factory.
void RegisterComponentClass(std::string_view class_name, ComponentFactory factory);
// By class name in any ASCII letter case; nullptr when not registered.
ComponentFactory FindComponentClass(std::string_view class_name);

// factory(owner) followed by SetName(name) on what it made, which is destroyed when
// the renaming fails: the reader's construction of a stored component. The classes
// here take the name in their constructor, so that their automatic name (still
// checked, and still advancing the counter) is never indexed only to be replaced.
Component* ConstructWithName(ComponentFactory factory, Component* owner, std::string_view name);

// The module's root folder (no owner), or nullptr.
THVFiles* FavoritesRoot();
// Releases the current root with its tree and makes a fresh empty one (which takes the
// next automatic name). Construction failures pass on, leaving no root.
THVFiles& ReplaceFavoritesRoot();
// Releases the root with its tree; the root is none afterwards.
void ReleaseFavoritesRoot();

// Registers THVFiles and THVFile under their class names (again: no change).
void RegisterFavoritesClasses();

// Module start: registers THVFiles and THVFile and makes the first root (Folder1 in a
// fresh program). Called by the program entries before anything else runs.
void FavoritesModuleStart();
// Module end: releases the root if there is one.
void FavoritesModuleEnd();

}  // namespace hv::favorites
