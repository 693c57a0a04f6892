#include "favorites/component.h"

#include <array>

#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_errors.h"
#include "platform/code_page.h"
#include "platform/names.h"

namespace hv::favorites {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SetNameProperty(Component& c, std::string value) { c.SetName(value); }
void SetTagProperty(Component& c, std::int32_t value) { c.SetTag(value); }

// Cut to 16 bits, as the design-position word keeps them.
void SetLeft(Component& c, std::int32_t value) {
  c.SetDesignInfo((c.DesignInfo() & 0xFFFF0000u) | (static_cast<std::uint32_t>(value) & 0xFFFFu));
}
void SetTop(Component& c, std::int32_t value) {
  c.SetDesignInfo((c.DesignInfo() & 0x0000FFFFu) | ((static_cast<std::uint32_t>(value) & 0xFFFFu) << 16));
}

const std::array<PropertyInfo, 2> kBaseProperties = {{
    {"Name", PropertyKind::kString, {}, SetNameProperty, nullptr},
    {"Tag", PropertyKind::kInteger, {}, nullptr, SetTagProperty},
}};

}  // namespace

std::string MessageText(std::string_view ansi) {
  for (char c : ansi)
    if (static_cast<unsigned char>(c) >= 0x80) return Utf16ToUtf8(AnsiToUtf16(ansi));
  return std::string(ansi);
}

bool Component::IsValidIdentifier(std::string_view name) {
  if (name.empty() || !(IsAsciiLetter(name[0]) || name[0] == '_')) return false;
  for (char c : name.substr(1))
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == '_')) return false;
  return true;
}

Component::Component(Component* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->Attach(this);
}

size_t Component::NameHash::operator()(std::string_view name) const {
  size_t h = 14695981039346656037ull;  // FNV-1a over the lower-cased bytes
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

bool Component::NameEqual::operator()(std::string_view a, std::string_view b) const {
  return SameTextAscii(a, b);
}

Component::~Component() {
  // Children go last first. They need not leave this list or its names one by one:
  // both go with this component.
  child_names_.clear();
  while (!children_.empty()) {
    Component* child = children_.back();
    children_.pop_back();
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_ != nullptr) owner_->Detach(this);
}

void Component::Attach(Component* child) { children_.push_back(child); }

void Component::Detach(Component* child) {
  for (size_t i = children_.size(); i-- > 0;) {
    if (children_[i] == child) {
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (!child->name_.empty()) {
    auto it = child_names_.find(child->name_);
    if (it != child_names_.end() && it->second == child) child_names_.erase(it);
  }
}

void Component::SetName(std::string_view name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdentifier(name)) throw EComponentError(Format(kInvalidComponentName, MessageText(name)));
  if (owner_ == nullptr) {
    name_ = name;
    return;
  }
  auto& names = owner_->child_names_;
  if (!SameTextAscii(name, name_) && !name.empty() && names.contains(name))
    throw EComponentError(Format(kDuplicateName, name));
  // Re-key this child's entry (reusing its node) around the change of name_.
  decltype(owner_->child_names_)::node_type entry;
  if (!name_.empty()) entry = names.extract(name_);
  name_ = name;
  if (name_.empty()) return;
  if (entry.empty()) {
    names.emplace(name_, this);
  } else {
    entry.key() = name_;
    names.insert(std::move(entry));
  }
}

Component* Component::FindChild(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = child_names_.find(name);
  return it == child_names_.end() ? nullptr : it->second;
}

std::span<const PropertyInfo> Component::PublishedProperties() const { return kBaseProperties; }

bool Component::ReadDefinedProperty(std::string_view name, ComponentReader& reader) {
  if (SameTextAscii(name, "Left")) {
    SetLeft(*this, reader.ReadInteger());
    return true;
  }
  if (SameTextAscii(name, "Top")) {
    SetTop(*this, reader.ReadInteger());
    return true;
  }
  return false;
}

}  // namespace hv::favorites
