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

std::int32_t name_counter = 1;

std::int32_t AddChecked(std::int32_t a, std::int32_t b) {
  std::int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) throw EIntOverflow(kIntegerOverflow);
  return sum;
}

void AdvanceNameCounter() { name_counter = AddChecked(name_counter, 1); }

// "Folder" or "File" followed by the counter in decimal, in a buffer of the caller.
struct AutomaticName {
  char text[6 + 11];
  size_t size;
  explicit AutomaticName(std::string_view stem) {
    std::memcpy(text, stem.data(), stem.size());
    size = static_cast<size_t>(std::to_chars(text + stem.size(), text + sizeof text, name_counter).ptr - text);
  }
  std::string_view View() const { return {text, size}; }
};

// The stored name the reader gives the component it is constructing (see
// ConstructWithName); taken by the first constructor that runs.
const std::string_view* pending_stored_name = nullptr;

const std::string_view* TakePendingName() {
  const std::string_view* stored = pending_stored_name;
  pending_stored_name = nullptr;
  return stored;
}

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
  if (rest.starts_with('+') || rest.starts_with('-')) return std::nullopt;  // digits only
  return ParseInteger<std::int32_t>(rest, base);
}

// Published properties ------------------------------------------------------------

constexpr std::array<std::string_view, 5> kFolderTypeMembers = {"ftNormal", "ftDelphi", "ftBitmap", "ftGlyph",
                                                                "ftHelp"};
constexpr std::array<std::string_view, 4> kExecTypeMembers = {"etDelphi", "etShell", "etCustom", "etProject"};

template <typename T>
T& As(Component& c) { return static_cast<T&>(c); }

void SetName(Component& c, std::string&& v) { c.SetName(v); }
void SetTag(Component& c, std::int32_t v) { c.SetTag(v); }

const std::array<PropertyInfo, 4> kFolderProperties = {{
    {"Name", PropertyKind::kString, {}, SetName, nullptr},
    {"Tag", PropertyKind::kInteger, {}, nullptr, SetTag},
    {"Folder", PropertyKind::kString, {},
     [](Component& c, std::string&& v) { As<THVFiles>(c).SetFolder(std::move(v)); }, nullptr},
    {"FolderType", PropertyKind::kEnumeration, kFolderTypeMembers, nullptr,
     [](Component& c, std::int32_t v) { As<THVFiles>(c).SetFolderType(static_cast<TFolderType>(v)); }},
}};

const std::array<PropertyInfo, 7> kFileProperties = {{
    {"Name", PropertyKind::kString, {}, SetName, nullptr},
    {"Tag", PropertyKind::kInteger, {}, nullptr, SetTag},
    {"Description", PropertyKind::kString, {},
     [](Component& c, std::string&& v) { As<THVFile>(c).SetDescription(std::move(v)); }, nullptr},
    {"FileName", PropertyKind::kString, {},
     [](Component& c, std::string&& v) { As<THVFile>(c).SetFileName(std::move(v)); }, nullptr},
    {"DName", PropertyKind::kString, {},
     [](Component& c, std::string&& v) { As<THVFile>(c).SetDName(std::move(v)); }, nullptr},
    {"ExecType", PropertyKind::kEnumeration, kExecTypeMembers, nullptr,
     [](Component& c, std::int32_t v) { As<THVFile>(c).SetExecType(static_cast<TExecType>(v)); }},
    {"ExecProg", PropertyKind::kString, {},
     [](Component& c, std::string&& v) { As<THVFile>(c).SetExecProg(std::move(v)); }, nullptr},
}};

// Class registry and root ------------------------------------------------------------

struct RegisteredClass {
  std::string name;
  ComponentFactory factory;
};

std::vector<RegisteredClass>& Registry() {
  static std::vector<RegisteredClass> registry;
  return registry;
}

std::unique_ptr<THVFiles>& RootSlot() {
  static std::unique_ptr<THVFiles> root;
  return root;
}

}  // namespace

std::span<const std::string_view> FolderTypeMembers() { return kFolderTypeMembers; }
std::span<const std::string_view> ExecTypeMembers() { return kExecTypeMembers; }

THVFiles::THVFiles(Component* owner) : Component(owner) {
  NameNewComponent(AutomaticName("Folder").View(), AdvanceNameCounter, TakePendingName());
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
  while (!reader.EndOfList()) UpdateNameCounter(*reader.ReadComponent());
  reader.ReadListEnd();
  reader.SetCurrentOwner(Owner());
}

void THVFiles::WriteList(ComponentWriter& writer) const {
  writer.WriteListBegin();
  for (const Component* child : Children()) writer.WriteComponent(*child);
  writer.WriteListEnd();
}

THVFile::THVFile(Component* owner) : Component(owner) {
  NameNewComponent(AutomaticName("File").View(), AdvanceNameCounter, TakePendingName());
}

std::span<const PropertyInfo> THVFile::PublishedProperties() const { return kFileProperties; }

std::int32_t NameCounter() { return name_counter; }
void SetNameCounterForTesting(std::int32_t value) { name_counter = value; }

void UpdateNameCounter(const Component& component) {
  std::string_view name = component.Name();
  std::int32_t n;
  std::optional<std::string_view> rest;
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
    n = AddChecked(name_counter, 1);
  }
  if (n >= name_counter) name_counter = AddChecked(n, 1);
}

void RegisterComponentClass(std::string_view class_name, ComponentFactory factory) {
  for (RegisteredClass& c : Registry()) {
    if (c.name == class_name) {
      c.factory = factory;
      return;
    }
  }
  Registry().push_back({std::string(class_name), factory});
}

ComponentFactory FindComponentClass(std::string_view class_name) {
  for (const RegisteredClass& c : Registry())
    if (SameTextAscii(c.name, class_name)) return c.factory;
  return nullptr;
}

Component* ConstructWithName(ComponentFactory factory, Component* owner, std::string_view name) {
  pending_stored_name = &name;
  Component* component;
  try {
    component = factory(owner);
  } catch (...) {
    pending_stored_name = nullptr;
    throw;
  }
  if (TakePendingName() == nullptr) return component;  // named by its constructor
  try {
    component->SetName(name);
  } catch (...) {
    delete component;
    throw;
  }
  return component;
}

THVFiles* FavoritesRoot() { return RootSlot().get(); }

THVFiles& ReplaceFavoritesRoot() {
  RootSlot().reset();
  RootSlot() = std::make_unique<THVFiles>(nullptr);
  return *RootSlot();
}

void ReleaseFavoritesRoot() { RootSlot().reset(); }

void RegisterFavoritesClasses() {
  RegisterComponentClass("THVFiles", [](Component* owner) -> Component* { return new THVFiles(owner); });
  RegisterComponentClass("THVFile", [](Component* owner) -> Component* { return new THVFile(owner); });
}

void FavoritesModuleStart() {
  RegisterFavoritesClasses();
  ReplaceFavoritesRoot();
}

void FavoritesModuleEnd() { ReleaseFavoritesRoot(); }

}  // namespace hv::favorites
