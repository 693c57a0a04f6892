// IRvStructuredFileInfo over an entry's attribute file.
//
// attribute_file := pair* end
// pair           := name_length[fixed32 > 0] name value_length[fixed32 > 0] value
// end            := fixed32 0
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "storage/chain_stream.h"
#include "storage/structured_storage.h"

namespace hv::storage {

// Reads the pairs from position 0 up to the end marker (or the end of the stream).
// A length that runs past the stream's end raises ERvStructuredStorage naming `owner`
// (8-bit text in `code_page`).
AttributeList ReadAttributeList(Stream& stream, const std::string& owner, const CodePage& code_page);

// Sets the attributes of the entry `name` of the folder `folder` holds (the root's own
// with the empty name on the root) one after the other, each as SetAttribute does. When every one
// leaves the attribute file at least as long as it was, only the last list is written:
// its bytes cover every earlier one and its blocks are added in the same order.
void SetAttributes(const FolderRef& folder, const std::string& name, const AttributeList& attributes);

// The list SetAttributes writes for `attributes` (not empty) on an entry that has no
// attribute file yet, in `bytes`, when it is one write: no two names are the same, so
// no pair replaces or removes another. False otherwise.
bool NewAttributeList(AttributeViews attributes, std::string& bytes);

// The info of one entry, through its folder. Once the storage has closed, every call
// raises "Structured storage is already destroyed".
class TRvStructuredFileInfo : public RvStructuredFileInfo {
 public:
  // The entry `name` in the folder `folder` holds; the root folder with the empty name
  // gives the root itself.
  TRvStructuredFileInfo(FolderRef folder, std::string name);

  std::string Attribute(const std::string& name) override;
  std::int32_t Size() override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  void SetSize(std::int32_t size) override;
  void AttributeNames(std::vector<std::string>& list) override;

  // Every pair in stored order (names may repeat in a damaged file).
  AttributeList Attributes();

 private:
  TRvStructuredFolder& CheckedFolder() const;
  std::unique_ptr<TRvStructuredFile> OpenDataFile();

  FolderRef folder_;
  std::string name_;
};

}  // namespace hv::storage
