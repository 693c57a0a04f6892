#include "storage/folder_cache.h"

#include <utility>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/names.h"
#include "storage/storage_errors.h"

namespace hv::storage {

std::size_t NameKeyHash::operator()(const std::string& name) const { return NameHash(name, *code_page); }

bool NameKeyEqual::operator()(const std::string& a, const std::string& b) const { return SameName(a, b, *code_page); }

TRvStructuredFolder* TRvStructuredFolderCache::FindFolder(const TRvStructuredFolder* parent, const std::string& name) const {
  auto list = lists_.find(parent);
  if (list == lists_.end()) return nullptr;
  auto it = list->second.find(name);
  return it == list->second.end() ? nullptr : it->second.get();
}

TRvStructuredFolder* TRvStructuredFolderCache::InsertFolder(const TRvStructuredFolder* parent, const std::string& name, std::unique_ptr<TRvStructuredFolder> folder) {
  if (!SameName(name, folder->Name(), code_page_))
    throw Exception(
        Format(kInsertionProblem, AnsiForMessage(name, code_page_), AnsiForMessage(folder->Name(), code_page_)));
  List& list = lists_.try_emplace(parent, 0, NameKeyHash{&code_page_}, NameKeyEqual{&code_page_}).first->second;
  auto [it, inserted] = list.try_emplace(name, std::move(folder));
  if (!inserted)
    throw Exception(
        Format(kAlreadyCached, AnsiForMessage(parent ? parent->Name() : std::string(), code_page_),
               AnsiForMessage(name, code_page_)));
  TRvStructuredFolder* f = it->second.get();
  use_order_.push_front(f);
  f->use_position_ = use_order_.begin();
  return f;
}

void TRvStructuredFolderCache::Touch(TRvStructuredFolder* folder) {
  use_order_.splice(use_order_.begin(), use_order_, folder->use_position_);
}

void TRvStructuredFolderCache::Trim(std::size_t keep) {
  for (auto it = use_order_.end(); use_order_.size() > keep && it != use_order_.begin();) {
    --it;
    TRvStructuredFolder* f = *it;
    if (f->HoldCount() > 0) continue;
    ++it;  // RemoveFolder takes f out of the order
    RemoveFolder(f->ParentFolder(), f->Name());
  }
}

std::unique_ptr<TRvStructuredFolder> TRvStructuredFolderCache::RemoveFolder(const TRvStructuredFolder* parent, const std::string& name) {
  auto list = lists_.find(parent);
  if (list == lists_.end()) return nullptr;
  auto it = list->second.find(name);
  if (it == list->second.end()) return nullptr;
  std::unique_ptr<TRvStructuredFolder> folder = std::move(it->second);
  list->second.erase(it);
  if (list->second.empty()) lists_.erase(list);
  use_order_.erase(folder->use_position_);
  return folder;
}

TRvStructuredFolder* TRvStructuredFolderCache::MoveFolder(const TRvStructuredFolder* old_parent, const std::string& old_name, const TRvStructuredFolder* new_parent,
                                const std::string& new_name) {
  TRvStructuredFolder* folder = FindFolder(old_parent, old_name);
  if (folder == nullptr) return nullptr;
  // Checked before the folder is taken out, so that a refusal leaves it where it was.
  TRvStructuredFolder* there = FindFolder(new_parent, new_name);
  if (there != nullptr && there != folder)
    throw Exception(Format(kAlreadyCached, AnsiForMessage(new_parent ? new_parent->Name() : std::string(), code_page_),
                           AnsiForMessage(new_name, code_page_)));
  std::unique_ptr<TRvStructuredFolder> owned = RemoveFolder(old_parent, old_name);
  owned->SetName(new_name);
  return InsertFolder(new_parent, new_name, std::move(owned));
}

}  // namespace hv::storage
