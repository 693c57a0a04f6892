// Walking a whole storage: every folder, file and attribute, for the dump tool, the
// fuzzer and tests. Bounded on damaged files: a folder that contains itself raises
// ERvStructuredStorage instead of being walked again.
#pragma once

#include <functional>
#include <string>

#include "storage/file_info.h"
#include "storage/structured_storage.h"

namespace hv::storage {

struct WalkItem {
  std::string path;  // "/" for the root, "/a/" for folders, "/a/f" for files
  bool folder = false;
  std::int32_t size = 0;  // folders: 0
  AttributeList attributes;  // in stored order
};

// Visits the root, then for each folder its files (in entry order, each with its open
// contents stream) and then its subfolders. `storage` must come from
// CreateStructuredStorage and be initialized.
void WalkStorage(RvStructuredStorage& storage, const std::function<void(const WalkItem&, Stream* contents)>& visit);

}  // namespace hv::storage
