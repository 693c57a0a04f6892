#include "favorites/component.h"

#include <array>

#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_errors.h"
#include "platform/code_page.h"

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

std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return key;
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

Component::~Component() {
  // Each child leaves this list from the back as it goes, so this stays linear.
  while (!children_.empty()) delete children_.back();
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
    auto it = child_names_.find(NameKey(child->name_));
    if (it != child_names_.end() && it->second == child) child_names_.erase(it);
  }
}

void Component::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdentifier(name)) throw EComponentError(Format(kInvalidComponentName, MessageText(name)));
  if (owner_ != nullptr) {
    std::string old_key = NameKey(name_);
    std::string new_key = NameKey(name);
    if (new_key != old_key) {
      if (!new_key.empty() && owner_->child_names_.contains(new_key))
        throw EComponentError(Format(kDuplicateName, name));
      if (!old_key.empty()) owner_->child_names_.erase(old_key);
      if (!new_key.empty()) owner_->child_names_.emplace(std::move(new_key), this);
    }
  }
  name_ = name;
}

Component* Component::FindChild(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = child_names_.find(NameKey(name));
  return it == child_names_.end() ? nullptr : it->second;
}

std::span<const PropertyInfo> Component::PublishedProperties() const { return kBaseProperties; }

bool Component::ReadDefinedProperty(std::string_view name, ComponentReader& reader) {
  if (name.size() == 4 && NameKey(name) == "left") {
    SetLeft(*this, reader.ReadInteger());
    return true;
  }
  if (name.size() == 3 && NameKey(name) == "top") {
    SetTop(*this, reader.ReadInteger());
    return true;
  }
  return false;
}

}  // namespace hv::favorites
