/*
 * Gives folders and file entries their automatic names, publishes their properties as tables of
 * setters, and makes them for the stream reader. A read starts from the root that FavoritesState
 * holds: the reader finds a factory by class name, the factory constructs the component under its
 * owner, and the property table then routes stored values to setters. A folder's "List" calls back
 * into the reader, so nesting proceeds by recursion. One NameCounter runs through all of it,
 * advanced by each construction and raised again after each listed component is read.
 */
#include "favorites/favorites_model.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/parse_integer.h"

namespace hv::favorites {
namespace {

std::int32_t AddChecked(std::int32_t a, std::int32_t b) {
  std::int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) throw EIntOverflow(kIntegerOverflow);
  return sum;
}

// "Folder" or "File" followed by the counter in decimal, in a buffer of the caller.
struct AutomaticName {
  // Six letters of "Folder" plus the 11 characters of "-2147483648", the longest 32-bit value, so
  // to_chars cannot run out of room. No terminator is stored.
  char text[6 + 11];
  size_t size;
  AutomaticName(std::string_view stem, std::int32_t n) {
    std::memcpy(text, stem.data(), stem.size());
    size = static_cast<size_t>(std::to_chars(text + stem.size(), text + sizeof text, n).ptr - text);
  }
  // Points into this object. The constructors below use it on a temporary, which lives until their
  // NameNewComponent call returns.
  std::string_view View() const { return {text, size}; }
};

// The integer of a name's rest: decimal digits, or hexadecimal digits after "x", "X",
// "0x" or "0X"; the value must fit a signed 32-bit integer.
std::optional<std::int32_t> ParseNameNumber(std::string_view rest) {
  int base = 10;
  if (rest.starts_with('x') || rest.starts_with('X')) {
    base = 16;
    rest.remove_prefix(1);
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    rest.remove_prefix(2);
  }
  // Tested after the prefix is gone, so "x-5" is refused as well as "-5", while "x1F" gives 31.
  if (rest.starts_with('+') || rest.starts_with('-')) return std::nullopt;  // digits only
  return ParseInteger<std::int32_t>(rest, base);
}

// Published properties ------------------------------------------------------------

constexpr std::array<std::string_view, 5> kFolderTypeMembers = {"ftNormal", "ftDelphi", "ftBitmap", "ftGlyph",
                                                                "ftHelp"};
// The position is the ordinal that gets cast to TExecType, so the order must follow that enum.
constexpr std::array<std::string_view, 4> kExecTypeMembers = {"etDelphi", "etShell", "etCustom", "etProject"};

// Unchecked: it holds because each table is handed out only by the class its setters cast to.
template <typename T>
T& As(Component& c) { return static_cast<T&>(c); }

void SetName(Component& c, std::string_view v) { c.SetName(v); }
void SetTag(Component& c, std::int32_t v) { c.SetTag(v); }

// The reader picks the setter by kind without testing for null, so each row must fill the one its
// kind calls. kNoMember (255) survives the cast to the one-byte enum.
const std::array<PropertyInfo, 4> kFolderProperties = {{
    {"Name", PropertyKind::kString, {}, SetName, nullptr},
    {"Tag", PropertyKind::kInteger, {}, nullptr, SetTag},
    {"Folder", PropertyKind::kString, {},
     [](Component& c, std::string_view v) { As<THVFiles>(c).SetFolder(std::string(v)); }, nullptr},
    {"FolderType", PropertyKind::kEnumeration, kFolderTypeMembers, nullptr,
     [](Component& c, std::int32_t v) { As<THVFiles>(c).SetFolderType(static_cast<TFolderType>(v)); }},
}};

const std::array<PropertyInfo, 7> kFileProperties = {{
    {"Name", PropertyKind::kString, {}, SetName, nullptr},
    {"Tag", PropertyKind::kInteger, {}, nullptr, SetTag},
    {"Description", PropertyKind::kString, {},
     [](Component& c, std::string_view v) { As<THVFile>(c).SetDescription(v); }, nullptr},
    {"FileName", PropertyKind::kString, {},
     [](Component& c, std::string_view v) { As<THVFile>(c).SetFileName(v); }, nullptr},
    {"DName", PropertyKind::kString, {},
     [](Component& c, std::string_view v) { As<THVFile>(c).SetDName(v); }, nullptr},
    {"ExecType", PropertyKind::kEnumeration, kExecTypeMembers, nullptr,
     [](Component& c, std::int32_t v) { As<THVFile>(c).SetExecType(static_cast<TExecType>(v)); }},
    {"ExecProg", PropertyKind::kString, {},
     [](Component& c, std::string_view v) { As<THVFile>(c).SetExecProg(v); }, nullptr},
}};

}  // namespace

std::span<const std::string_view> FolderTypeMembers() { return kFolderTypeMembers; }
std::span<const std::string_view> ExecTypeMembers() { return kExecTypeMembers; }

THVFiles::THVFiles(Component* owner, NameCounter& counter, const std::string_view* stored_name)
    : Component(owner) {
  // The base has already joined the owner here, so the name is checked against siblings, and a
  // throw runs the base destructor, which detaches it.
  NameNewComponent(AutomaticName("Folder", counter.Value()).View(), counter, stored_name);
}

std::span<const PropertyInfo> THVFiles::PublishedProperties() const { return kFolderProperties; }

bool THVFiles::ReadDefinedProperty(std::string_view name, ComponentReader& reader) {
  if (!SameTextAscii(name, "List")) return false;
  ReadList(reader);
  return true;
}

void THVFiles::ReadList(ComponentReader& reader) {
  reader.SetCurrentOwner(this);
  reader.ReadListBegin();
  while (!reader.EndOfList()) reader.Counter().Update(*reader.ReadComponent());
  reader.ReadListEnd();
  // Hands ownership back to the enclosing folder: when a nested Folder2 inside Folder1 ends its
  // list, the next entry of Folder1's list must land in Folder1.
  reader.SetCurrentOwner(Owner());
}

void THVFiles::WriteList(ComponentWriter& writer) const {
  writer.WriteListBegin();
  for (const Component* child : Children()) writer.WriteComponent(*child);
  writer.WriteListEnd();
}

THVFile::THVFile(Component* owner, NameCounter& counter, const std::string_view* stored_name) : Component(owner) {
  NameNewComponent(AutomaticName("File", counter.Value()).View(), counter, stored_name);
}

std::span<const PropertyInfo> THVFile::PublishedProperties() const { return kFileProperties; }

void NameCounter::Advance() { value_ = AddChecked(value_, 1); }

void NameCounter::Update(const Component& component) {
  std::string_view name = component.Name();
  std::int32_t n;
  std::optional<std::string_view> rest;
  // Only the prefix is tested, so a name such as "Filesystem" is taken as a numbered one and fails
  // on "system".
  if (name.starts_with("Folder")) {
    rest = name.substr(6);
  } else if (name.starts_with("File")) {
    rest = name.substr(4);
  }
  if (rest) {
    std::optional<std::int32_t> parsed = ParseNameNumber(*rest);
    if (!parsed) throw EConvertError(Format(kInvalidInteger, *rest));
    n = *parsed;
  } else {
    n = AddChecked(value_, 1);
  }
  // With the counter at 3, "Folder7" moves it to 8, "File2" leaves it at 3, and "Main" counts as 4
  // and moves it to 5.
  if (n >= value_) value_ = AddChecked(n, 1);
}

void ComponentClasses::Register(std::string_view class_name, ComponentFactory factory) {
  for (Entry& c : classes_) {
    if (c.name == class_name) {
      c.factory = factory;
      return;
    }
  }
  classes_.push_back({std::string(class_name), factory});
}

ComponentFactory ComponentClasses::Find(std::string_view class_name) const {
  for (const Entry& c : classes_)
    if (SameTextAscii(c.name, class_name)) return c.factory;
  return nullptr;
}

namespace {

// A component the reader makes comes from its owner's memory, when the owner has one.
template <class T>
Component* MakeChild(Component* owner, NameCounter& counter, const std::string_view* name) {
  // The root comes from the state's memory, so everything read beneath it inherits that memory
  // through its owner.
  if (ComponentMemory* memory = owner != nullptr ? owner->Memory() : nullptr)
    return memory->Make<T>(owner, counter, name);
  return new T(owner, counter, name);
}

}  // namespace

FavoritesState::FavoritesState() {
  classes_.Register("THVFiles", MakeChild<THVFiles>);
  classes_.Register("THVFile", MakeChild<THVFile>);
  ReplaceRoot();
}

THVFiles& FavoritesState::ReplaceRoot() {
  // The old tree goes first, so its blocks are returned before new ones are taken and a failing
  // construction leaves no root. The counter is not reset.
  root_.reset();
  root_.reset(memory_.Make<THVFiles>(nullptr, counter_));
  return *root_;
}

}  // namespace hv::favorites
