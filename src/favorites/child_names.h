// The index of a component's named children, kept so that the reader's name lookups
// and uniqueness checks stay cheap for a folder of many thousand entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace hv::favorites {

class Component;

// The named children of a component, found by name without regard to ASCII letter case
// (names are identifiers, so that is the whole of the comparison): open addressing with
// linear probing, each slot keeping its child's hash. The keys are the children's own
// names, so a child leaves the index before its name changes and comes back after.
class ChildNames {
 public:
  Component* Find(std::string_view name) const { return Find(name, Hash(name)); }
  Component* Find(std::string_view name, std::uint64_t hash) const;
  // `child` has a non-empty name that no indexed child bears.
  void Insert(Component* child);
  // `hash` is Hash(child->Name()).
  void Insert(Component* child, std::uint64_t hash);
  // Removes `child` (by identity) if it is indexed under its current name.
  void Erase(const Component* child);
  void Clear();

  static std::uint64_t Hash(std::string_view name);

 private:
  struct Slot {
    Component* child;
    std::uint64_t hash;
  };
  void Grow();

  std::unique_ptr<Slot[]> slots_;
  size_t mask_ = 0;  // capacity - 1; no table while 0
  size_t size_ = 0;
};

}  // namespace hv::favorites
