#include "convert/favorites_conversion.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include "core/ascii.h"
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

// ANSI text for the document, into `out`; ASCII needs no code page.
const std::u16string& ToDom(std::string_view ansi, std::u16string& out, const CodePage& code_page) {
  if (!IsAscii(ansi)) {
    out = code_page.Decode(ansi);
  } else {
    // Not assign(): from char iterators it would make a string of its own first.
    out.resize(ansi.size());
    std::copy(ansi.begin(), ansi.end(), out.begin());
  }
  return out;
}


std::string MessageOf(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

// The tree walk. Every text passes through one buffer on its way into the document,
// which spares the walk a string per attribute.
class FolderWalk {
 public:
  FolderWalk(xml::TXMLDocument& document, const CodePage& code_page, ConversionReport& counts)
      : document_(document), code_page_(code_page), counts_(counts) {}
  void AddFolder(const THVFiles& folder, const xml::IXMLElement& parent);

 private:
  void SetFolderAttributes(const THVFiles& folder, xml::TXMLElement& element);
  void SetFileAttributes(const THVFile& file, xml::TXMLElement& element);
  const std::u16string& Text(std::string_view ansi) { return ToDom(ansi, text_, code_page_); }
  std::string ToMessage(std::string_view ansi) const { return AnsiForMessage(ansi, code_page_); }

  xml::TXMLDocument& document_;
  const CodePage& code_page_;
  ConversionReport& counts_;  // the Folder and File elements made
  std::u16string text_;
};

void FolderWalk::AddFolder(const THVFiles& folder, const xml::IXMLElement& parent) {
  xml::IXMLElement element = document_.CreateElement(kFolderTag);
  ++counts_.folders;
  SetFolderAttributes(folder, *element);
  parent->AppendChild(element);
  for (const favorites::Component* child : folder.Children()) {
    if (const auto* file = dynamic_cast<const THVFile*>(child)) {
      xml::IXMLElement file_element = document_.CreateElement(kFileTag);
      SetFileAttributes(*file, *file_element);
      element->AppendChild(file_element);
      ++counts_.files;
      continue;
    }
    const auto* sub = dynamic_cast<const THVFiles*>(child);
    HV_ASSERT(sub != nullptr);
    AddFolder(*sub, element);
  }
}

void FolderWalk::SetFolderAttributes(const THVFiles& folder, xml::TXMLElement& element) {
  auto type = static_cast<size_t>(folder.FolderType());
  if (type >= kFolderTypeNames.size())
    throw Exception(Format(kFavoritesUnknownFolderType, ToMessage(folder.Folder()), folder.Name(), type));
  element.SetAttribute(kNameAttr, Text(folder.Folder()));
  element.SetAttribute(kFolderTypeAttr, kFolderTypeNames[type]);
}

void FolderWalk::SetFileAttributes(const THVFile& file, xml::TXMLElement& element) {
  auto type = static_cast<size_t>(file.ExecType());
  if (type >= kExecTypeNames.size())
    throw Exception(Format(kFavoritesUnknownExecType, ToMessage(file.DName()), file.Name(), type));
  element.SetAttribute(kNameAttr, Text(file.DName()));
  element.SetAttribute(kFileNameAttr, Text(file.FileName()));
  if (!file.Description().empty()) element.SetAttribute(kDescriptionAttr, Text(file.Description()));
  element.SetAttribute(kExecTypeAttr, kExecTypeNames[type]);
  if (file.ExecType() == TExecType::etCustom) element.SetAttribute(kExecProgAttr, Text(file.ExecProg()));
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
  favorites::FavoritesState& favorites = services.state.Favorites();
  favorites.ReplaceRoot();
  if (LoadFavorites(input, services)) ExportFavorites(data_directory + kFavoritesOutputName, services);
  favorites.ReleaseRoot();
}

bool LoadFavorites(const std::string& path, ConversionServices& services) {
  THVFiles* root = services.state.Favorites().Root();
  HV_ASSERT(root != nullptr);
  std::unique_ptr<Stream> file = services.fs.OpenFile(path, kOpenRead | kShareDenyWrite);
  try {
    favorites::ReadFavoritesStream(*file, *root, services.state.Favorites(), services.state.AnsiCodePage());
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
    std::u16string declaration;
    ToDom(Format(kDeclarationTemplate, "UTF-8"), declaration, services.state.AnsiCodePage());
    document->AppendChild(document->CreateProcessingInstruction(u"xml", declaration));
    xml::IXMLElement root_element = document->CreateElement(u"FavoriteFiles");
    document->SetDocumentElement(root_element);
    THVFiles* root = services.state.Favorites().Root();
    HV_ASSERT(root != nullptr);
    ConversionReport& report = services.Report();
    report.folders = report.files = 0;
    AddFolderElement(*root, *document, root_element, services);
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
                      ConversionServices& services) {
  FolderWalk(document, services.state.AnsiCodePage(), services.Report()).AddFolder(folder, parent);
}

}  // namespace hv
