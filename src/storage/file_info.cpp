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
std::string ReadCountedString(Stream& stream, const std::string& owner) {
  char raw[4];
  if (stream.Read(raw, 4) < 4) return std::string();
  std::int32_t length = static_cast<std::int32_t>(ReadLE<std::uint32_t>(raw));
  if (length <= 0) return std::string();
  if (length > stream.Size() - stream.Position())
    throw ERvStructuredStorage(Format(kAttributeOverrun, AnsiForMessage(owner), length));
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

void AppendCountedString(const std::string& text, std::string& out) {
  char raw[4];
  WriteLE<std::uint32_t>(raw, static_cast<std::uint32_t>(text.size()));
  out.append(raw, 4);
  out.append(text);
}

}  // namespace

AttributeList ReadAttributeList(Stream& stream, const std::string& owner) {
  AttributeList list;
  stream.Seek(0, SeekOrigin::kBeginning);
  while (true) {
    std::string name = ReadCountedString(stream, owner);
    if (name.empty()) break;
    std::string value = ReadCountedString(stream, owner);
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
    std::string key = ReadCountedString(*file, name_);
    if (key.empty()) return std::string();
    std::string value = ReadCountedString(*file, name_);
    if (key == name) return value;
  }
}

void TRvStructuredFileInfo::SetAttribute(const std::string& name, const std::string& value) {
  std::unique_ptr<TRvStructuredFile> file = CheckedFolder().OpenAttributeFile(name_, kCreate);
  if (!file)
    throw Exception(Format(kFailedToCreateAttributeFile, folder_.Storage()->DataFile(), AnsiForMessage(name_)));
  AttributeList pairs = ReadAttributeList(*file, name_);
  std::string bytes;
  bool found = false;
  for (const auto& [key, old_value] : pairs) {
    if (key != name) {
      AppendCountedString(key, bytes);
      AppendCountedString(old_value, bytes);
    } else {
      if (!value.empty()) {
        AppendCountedString(key, bytes);
        AppendCountedString(value, bytes);
      }
      found = true;
    }
  }
  if (!found && !value.empty()) {
    AppendCountedString(name, bytes);
    AppendCountedString(value, bytes);
  }
  bytes.append(4, '\0');
  file->Seek(0, SeekOrigin::kBeginning);
  file->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  file->SetSize(file->Position());
}

void TRvStructuredFileInfo::AttributeNames(std::vector<std::string>& list) {
  list.clear();
  for (auto& [key, value] : Attributes()) list.push_back(key);
}

AttributeList TRvStructuredFileInfo::Attributes() {
  std::unique_ptr<TRvStructuredFile> file = CheckedFolder().OpenAttributeFile(name_, kOpenRead);
  if (!file) return {};
  return ReadAttributeList(*file, name_);
}

std::unique_ptr<TRvStructuredFile> TRvStructuredFileInfo::OpenDataFile() {
  TRvStructuredFolder& folder = CheckedFolder();
  if (!folder.FileExists(name_)) throw ERvStructuredStorage(Format(kNoSuchFile, AnsiForMessage(name_)));
  return folder.OpenFile(name_, kOpenRead);
}

std::int32_t TRvStructuredFileInfo::Size() { return static_cast<std::int32_t>(OpenDataFile()->Size()); }

void TRvStructuredFileInfo::SetSize(std::int32_t size) { OpenDataFile()->SetSize(size); }

}  // namespace hv::storage
