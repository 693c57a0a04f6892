#include "convert/favorites_conversion.h"

#include <array>
#include <exception>
#include <memory>
#include <typeinfo>

#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"

namespace hv {
namespace {

using favorites::TExecType;
using favorites::THVFile;
using favorites::THVFiles;

constexpr const char* kDeclarationTemplate = "version=\"1.0\" encoding=\"%s\"";

// Names and values made once: the document takes them by reference for every element.
const std::u16string kFolderTag = u"Folder";
const std::u16string kFileTag = u"File";
const std::u16string kNameAttr = u"Name";
const std::u16string kFolderTypeAttr = u"FolderType";
const std::u16string kFileNameAttr = u"FileName";
const std::u16string kDescriptionAttr = u"Description";
const std::u16string kExecTypeAttr = u"ExecType";
const std::u16string kExecProgAttr = u"ExecProg";

// Attribute values by ordinal.
const std::array<std::u16string, 5> kFolderTypeNames = {u"Normal", u"Source", u"Bitmaps", u"Glyphs",
                                                        u"Documentation"};
const std::array<std::u16string, 4> kExecTypeNames = {u"LoadInIDE", u"ShellExecute", u"Custom", u"Project"};

// ANSI text for the document; ASCII needs no code page.
std::u16string ToDom(std::string_view ansi) {
  for (char c : ansi)
    if (static_cast<unsigned char>(c) >= 0x80) return AnsiToUtf16(ansi);
  return std::u16string(ansi.begin(), ansi.end());
}

// The same into a buffer that is reused from attribute to attribute. Both passes over
// ASCII text are plain loops the compiler vectorizes (assigning from char iterators
// would build a temporary string first).
const std::u16string& ToDomBuffered(std::string_view ansi) {
  static std::u16string buffer;
  unsigned char high = 0;
  for (char c : ansi) high |= static_cast<unsigned char>(c);
  if (high >= 0x80) {
    buffer = AnsiToUtf16(ansi);
    return buffer;
  }
  buffer.resize(ansi.size());
  char16_t* out = buffer.data();
  for (std::size_t i = 0; i < ansi.size(); ++i) out[i] = static_cast<unsigned char>(ansi[i]);
  return buffer;
}

// ANSI text for a (UTF-8) message.
std::string ToMessage(std::string_view ansi) { return AnsiForMessage(ansi); }

std::string MessageOf(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

}  // namespace

void ConvertFavorites(const std::string& data_directory, ConversionServices& services) {
  std::string input = data_directory + kFavoritesInputName;
  if (!services.fs.FileExists(input)) {
    services.Report().status = ConversionStatus::kInputMissing;
    services.boxes.Show(MessageKind::kWarning, MessageButtons::kOk,
                        Format(kFavoritesMissingInput, kFavoritesInputName, data_directory));
    return;
  }
  favorites::ReplaceFavoritesRoot();
  if (LoadFavorites(input, services)) ExportFavorites(data_directory + kFavoritesOutputName, services);
  favorites::ReleaseFavoritesRoot();
}

bool LoadFavorites(const std::string& path, ConversionServices& services) {
  THVFiles* root = favorites::FavoritesRoot();
  HV_ASSERT(root != nullptr);
  std::unique_ptr<Stream> file = services.fs.OpenFile(path, kOpenRead | kShareDenyWrite);
  try {
    favorites::ReadFavoritesStream(*file, *root);
  } catch (const std::exception& e) {
    services.Report().status = ConversionStatus::kFailed;
    services.boxes.Show(MessageKind::kError, MessageButtons::kYesNo,
                        std::string(kFavoritesLoadFailureHead) + FullPath(path) + "\r\n" + "Error: " + MessageOf(e) +
                            "\r\n" + kFavoritesLoadFailureTail);
    return false;
  }
  return true;
}

void ExportFavorites(const std::string& xml_path, ConversionServices& services) {
  try {
    xml::IXMLDocument document = xml::CreateXMLDoc();
    document->AppendChild(document->CreateProcessingInstruction(u"xml", ToDom(Format(kDeclarationTemplate, "UTF-8"))));
    xml::IXMLElement root_element = document->CreateElement(u"FavoriteFiles");
    document->SetDocumentElement(root_element);
    THVFiles* root = favorites::FavoritesRoot();
    HV_ASSERT(root != nullptr);
    ConversionReport& report = services.Report();
    report.folders = report.files = 0;
    AddFolderElement(*root, *document, root_element, report);
    CommitOutcome outcome = document->SaveToFile(xml_path, xml::OutputLayout::Indented, services.fs);
    report.status = ConversionStatus::kWritten;
    report.output = xml_path;
    report.changed = true;
    if (outcome == CommitOutcome::kReplaced) report.backup = xml_path + kBackupSuffix;
  } catch (const std::exception& e) {
    services.Report().status = ConversionStatus::kFailed;
    services.boxes.Show(MessageKind::kError, MessageButtons::kOk, Format(kFavoritesSaveFailure, MessageOf(e)));
  }
}

void AddFolderElement(const THVFiles& folder, xml::TXMLDocument& document, const xml::IXMLElement& parent,
                      ConversionReport& counts) {
  xml::IXMLElement element = document.CreateElement(kFolderTag);
  ++counts.folders;
  SetFolderAttributes(folder, *element);
  parent->AppendChild(element);
  // Files are most children: they are looked for first, by their exact class before
  // the full cast.
  for (const favorites::Component* child : folder.Children()) {
    const auto* file = child && typeid(*child) == typeid(THVFile) ? static_cast<const THVFile*>(child)
                                                         : dynamic_cast<const THVFile*>(child);
    if (file) {
      xml::IXMLElement file_element = document.CreateElement(kFileTag);
      SetFileAttributes(*file, *file_element);
      element->AppendChild(file_element);
      ++counts.files;
      continue;
    }
    const auto* sub = dynamic_cast<const THVFiles*>(child);
    HV_ASSERT(sub != nullptr);
    AddFolderElement(*sub, document, element, counts);
  }
}

void SetFolderAttributes(const THVFiles& folder, xml::TXMLElement& element) {
  auto type = static_cast<size_t>(folder.FolderType());
  if (type >= kFolderTypeNames.size())
    throw Exception(Format(kFavoritesUnknownFolderType, ToMessage(folder.Folder()), folder.Name(), type));
  element.SetAttribute(kNameAttr, ToDomBuffered(folder.Folder()));
  element.SetAttribute(kFolderTypeAttr, kFolderTypeNames[type]);
}

void SetFileAttributes(const THVFile& file, xml::TXMLElement& element) {
  auto type = static_cast<size_t>(file.ExecType());
  if (type >= kExecTypeNames.size())
    throw Exception(Format(kFavoritesUnknownExecType, ToMessage(file.DName()), file.Name(), type));
  element.SetAttribute(kNameAttr, ToDomBuffered(file.DName()));
  element.SetAttribute(kFileNameAttr, ToDomBuffered(file.FileName()));
  if (!file.Description().empty()) element.SetAttribute(kDescriptionAttr, ToDomBuffered(file.Description()));
  element.SetAttribute(kExecTypeAttr, kExecTypeNames[type]);
  if (file.ExecType() == TExecType::etCustom) element.SetAttribute(kExecProgAttr, ToDomBuffered(file.ExecProg()));
}

}  // namespace hv
