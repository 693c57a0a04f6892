#include "storage/file_info.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "storage/folder.h"
#include "storage/storage_context.h"
#include "storage/storage_errors.h"

namespace hv::storage {
namespace {

// A 32-bit length and that many bytes; "" at the end of the stream or for a length of
// 0 or below, which ends a list.
std::string ReadCountedString(Stream& stream, const std::string& owner, const CodePage& code_page) {
  char raw[4];
  if (stream.Read(raw, 4) < 4) return std::string();
  std::int32_t length = static_cast<std::int32_t>(ReadLE<std::uint32_t>(raw));
  if (length <= 0) return std::string();
  if (length > stream.Size() - stream.Position())
    throw ERvStructuredStorage(Format(kAttributeOverrun, AnsiForMessage(owner, code_page), length));
  // In pieces, so that a damaged stream whose size claims more than the file holds
  // fails on reading before much memory is taken.
  constexpr std::int32_t kPiece = 64 * 1024;
  std::string text;
  while (static_cast<std::int32_t>(text.size()) < length) {
    std::size_t at = text.size();
    std::int32_t n = std::min<std::int32_t>(kPiece, length - static_cast<std::int32_t>(at));
    text.resize(at + static_cast<std::size_t>(n));
    stream.ReadBuffer(text.data() + at, n);
  }
  return text;
}

void AppendCountedString(std::string_view text, std::string& out) {
  char raw[4];
  WriteLE<std::uint32_t>(raw, static_cast<std::uint32_t>(text.size()));
  out.append(raw, 4);
  out.append(text);
}

// The list after setting `name` to `value`: every pair of the name takes the value in
// its place (or goes, for the empty value); a name not there is appended.
void Apply(AttributeList& pairs, const std::string& name, const std::string& value) {
  bool found = false;
  for (auto it = pairs.begin(); it != pairs.end();) {
    if (it->first != name) {
      ++it;
      continue;
    }
    found = true;
    if (value.empty()) {
      it = pairs.erase(it);
    } else {
      it->second = value;
      ++it;
    }
  }
  if (!found && !value.empty()) pairs.emplace_back(name, value);
}

std::size_t ListSize(const AttributeList& pairs) {
  std::size_t size = 4;
  for (const auto& [key, value] : pairs) size += 8 + key.size() + value.size();
  return size;
}

std::string ListBytes(const AttributeList& pairs) {
  std::string bytes;
  bytes.reserve(ListSize(pairs));
  for (const auto& [key, value] : pairs) {
    AppendCountedString(key, bytes);
    AppendCountedString(value, bytes);
  }
  bytes.append(4, '\0');
  return bytes;
}

void WriteList(TRvStructuredFile& file, const std::string& bytes) {
  file.Seek(0, SeekOrigin::kBeginning);
  file.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  file.SetSize(file.Position());
}

}  // namespace

void SetAttributes(const FolderRef& folder, const std::string& name, const AttributeList& attributes) {
  if (folder.Expired()) throw ERvStructuredStorage(kStorageDestroyed);
  std::unique_ptr<TRvStructuredFile> file = folder->OpenAttributeFile(name, kCreate);
  if (!file) throw Exception(Format(kFailedToCreateAttributeFile, folder.Storage()->DataFile(), folder->Quoted(name)));
  AttributeList pairs = ReadAttributeList(*file, name, folder->NameCodePage());
  if (attributes.empty()) return;
  bool growing = true;
  std::size_t size = static_cast<std::size_t>(file->Size());
  for (const auto& [key, value] : attributes) {
    Apply(pairs, key, value);
    std::size_t next = ListSize(pairs);
    if (next < size) growing = false;
    size = next;
  }
  if (growing) {
    WriteList(*file, ListBytes(pairs));
    return;
  }
  // A list that shortens on the way is written step by step, from the file's own list.
  pairs = ReadAttributeList(*file, name, file->NameCodePage());
  for (const auto& [key, value] : attributes) {
    Apply(pairs, key, value);
    WriteList(*file, ListBytes(pairs));
  }
}

bool NewAttributeList(AttributeViews attributes, std::string& bytes) {
  for (std::size_t i = 0; i < attributes.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (attributes[i].first == attributes[j].first) return false;
  bytes.clear();
  for (const auto& [key, value] : attributes) {
    if (value.empty()) continue;  // names no pair: nothing to remove
    AppendCountedString(key, bytes);
    AppendCountedString(value, bytes);
  }
  bytes.append(4, '\0');
  return true;
}

AttributeList ReadAttributeList(Stream& stream, const std::string& owner, const CodePage& code_page) {
  AttributeList list;
  stream.Seek(0, SeekOrigin::kBeginning);
  while (true) {
    std::string name = ReadCountedString(stream, owner, code_page);
    if (name.empty()) break;
    std::string value = ReadCountedString(stream, owner, code_page);
    list.emplace_back(std::move(name), std::move(value));
  }
  return list;
}

TRvStructuredFileInfo::TRvStructuredFileInfo(FolderRef folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

TRvStructuredFolder& TRvStructuredFileInfo::CheckedFolder() const {
  if (folder_.Expired()) throw ERvStructuredStorage(kStorageDestroyed);
  return *folder_;
}

std::string TRvStructuredFileInfo::Attribute(const std::string& name) {
  std::unique_ptr<TRvStructuredFile> file = CheckedFolder().OpenAttributeFile(name_, kOpenRead);
  if (!file) return std::string();
  // Stops at the first pair of the name, as a scan from the start does.
  file->Seek(0, SeekOrigin::kBeginning);
  while (true) {
    std::string key = ReadCountedString(*file, name_, file->NameCodePage());
    if (key.empty()) return std::string();
    std::string value = ReadCountedString(*file, name_, file->NameCodePage());
    if (key == name) return value;
  }
}

void TRvStructuredFileInfo::SetAttribute(const std::string& name, const std::string& value) {
  CheckedFolder();
  SetAttributes(folder_, name_, {{name, value}});
}

void TRvStructuredFileInfo::AttributeNames(std::vector<std::string>& list) {
  list.clear();
  for (auto& [key, value] : Attributes()) list.push_back(key);
}

AttributeList TRvStructuredFileInfo::Attributes() {
  std::unique_ptr<TRvStructuredFile> file = CheckedFolder().OpenAttributeFile(name_, kOpenRead);
  if (!file) return {};
  return ReadAttributeList(*file, name_, file->NameCodePage());
}

std::unique_ptr<TRvStructuredFile> TRvStructuredFileInfo::OpenDataFile() {
  TRvStructuredFolder& folder = CheckedFolder();
  if (!folder.FileExists(name_)) throw ERvStructuredStorage(Format(kNoSuchFile, folder.Quoted(name_)));
  return folder.OpenFile(name_, kOpenRead);
}

std::int32_t TRvStructuredFileInfo::Size() { return static_cast<std::int32_t>(OpenDataFile()->Size()); }

void TRvStructuredFileInfo::SetSize(std::int32_t size) { OpenDataFile()->SetSize(size); }

}  // namespace hv::storage
