/*
 * Walks a storage depth first from the root and hands each folder and file to a callback. An
 * explicit stack of folder paths takes the place of recursion, so deep nesting costs heap rather
 * than call stack. For each path popped, the loop check comes first, then the folder's own visit,
 * its files, and last the push of its subfolders. Names are checked before a path is built from
 * them.
 */
#include "storage/storage_walk.h"

#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "storage/storage.h"
#include "storage/storage_errors.h"

namespace hv::storage {
namespace {

// The concrete info class hands over its whole list at once; another implementation is asked for
// the names, then for each value. A missing entry gives an empty list.
AttributeList AttributesOf(RvStructuredStorage& storage, const std::string& path) {
  IRvStructuredFileInfo info = storage.FileInfo(path);
  if (!info) return {};
  if (auto* own = dynamic_cast<class TRvStructuredFileInfo*>(info.get())) return own->Attributes();
  AttributeList list;
  std::vector<std::string> names;
  info->AttributeNames(names);
  for (const std::string& name : names) list.emplace_back(name, info->Attribute(name));
  return list;
}

// A name with a separator (only a damaged file has one) would be read as a path.
void CheckNames(const std::string& folder, const std::vector<std::string>& names, const CodePage& code_page) {
  for (const std::string& name : names)
    if (name.find_first_of("/\\") != std::string::npos)
      throw ERvStructuredStorage(
          Format(kNameWithSeparator, AnsiForMessage(folder, code_page), AnsiForMessage(name, code_page)));
}

}  // namespace

void WalkStorage(RvStructuredStorage& storage, const std::function<void(const WalkItem&, Stream* contents)>& visit) {
  auto* own = dynamic_cast<TRvStructuredStorage*>(&storage);
  const CodePage& code_page = storage.NameCodePage();
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::string> pending{"/"};
  while (!pending.empty()) {
    // Copied because pop_back destroys the string on the stack.
    std::string folder = pending.back();
    pending.pop_back();
    // Tested before the visit, so a folder whose chain was already seen is never reported twice.
    // Another storage implementation gets no such check.
    if (own != nullptr && !seen.insert(own->FolderChain(folder)).second)
      throw ERvStructuredStorage(Format(kFolderLoop, AnsiForMessage(folder, code_page)));
    WalkItem item;
    item.path = folder;
    item.folder = true;
    // FileInfo takes the empty path for the root, while the walk calls it "/".
    item.attributes = AttributesOf(storage, folder == "/" ? std::string() : folder);
    visit(item, nullptr);
    std::vector<std::string> names;
    storage.FileNames(folder, names);
    CheckNames(folder, names, code_page);
    for (const std::string& name : names) {
      WalkItem file;
      file.path = folder + name;
      std::unique_ptr<Stream> contents = storage.OpenFile(file.path, kOpenRead);
      file.size = static_cast<std::int32_t>(contents->Size());
      file.attributes = AttributesOf(storage, file.path);
      // The stream closes at the end of this iteration, so the visitor must not keep the pointer.
      visit(file, contents.get());
    }
    storage.FolderNames(folder, names);
    CheckNames(folder, names, code_page);
    // Reversed so that the stack hands them out in entry order.
    for (auto it = names.rbegin(); it != names.rend(); ++it) pending.push_back(folder + *it + "/");
  }
}

}  // namespace hv::storage
