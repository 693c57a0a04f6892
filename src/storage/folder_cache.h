// The loaded folder objects of a storage other than the root, by parent and name; owns
// them, in the order they were last used (storage_context.h says for how long they
// stay). The insertion errors are general errors (hv::Exception).
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/code_page.h"
#include "storage/folder.h"

namespace hv::storage {

// Names as keys, compared as names compare under a code page.
struct NameKeyHash {
  const CodePage* code_page;
  std::size_t operator()(const std::string& name) const;
};
struct NameKeyEqual {
  const CodePage* code_page;
  bool operator()(const std::string& a, const std::string& b) const;
};

class TRvStructuredFolderCache {
 public:
  explicit TRvStructuredFolderCache(const CodePage& code_page) : code_page_(code_page) {}

  TRvStructuredFolder* FindFolder(const TRvStructuredFolder* parent, const std::string& name) const;
  // Takes `folder` in and returns it. Raises "Folder insertion problem; %s <> %s." when
  // `name` is not the folder's own, "Folder %s/%s is already stored in the cache." when
  // it is taken (the folder is then destroyed).
  TRvStructuredFolder* InsertFolder(const TRvStructuredFolder* parent, const std::string& name, std::unique_ptr<TRvStructuredFolder> folder);
  // Takes the folder out; nullptr when it is not cached.
  std::unique_ptr<TRvStructuredFolder> RemoveFolder(const TRvStructuredFolder* parent, const std::string& name);
  // Re-files a cached folder under another parent and name, which becomes its own;
  // returns it, or nullptr when it is not cached.
  TRvStructuredFolder* MoveFolder(const TRvStructuredFolder* old_parent, const std::string& old_name, const TRvStructuredFolder* new_parent,
                     const std::string& new_name);
  // The folder was used again.
  void Touch(TRvStructuredFolder* folder);
  std::size_t Count() const { return use_order_.size(); }
  // Destroys folders that nothing holds, used longest ago first, until at most `keep`
  // are loaded or none is left that may go; a held folder's parent is held by it.
  void Trim(std::size_t keep);

 private:
  using List = std::unordered_map<std::string, std::unique_ptr<TRvStructuredFolder>, NameKeyHash, NameKeyEqual>;
  const CodePage& code_page_;
  std::list<TRvStructuredFolder*> use_order_;  // the newest first
  std::unordered_map<const TRvStructuredFolder*, List> lists_;
};

}  // namespace hv::storage
