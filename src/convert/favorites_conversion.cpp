/*
 * Reads the favorites file into a tree of folders and file entries and streams that tree out as
 * XML. ConvertFavorites sets up a fresh root in the shared FavoritesState, LoadFavorites fills it,
 * and ExportFavorites walks it only if loading succeeded; then the root is released. Both steps
 * find the tree through services.state, so a root must exist before either is called. Failures
 * while reading or exporting end in a message box and a failed status in the report, not in an
 * exception.
 */
#include "convert/favorites_conversion.h"

#include <exception>
#include <iterator>
#include <memory>

#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"

namespace hv {
namespace {

using favorites::TExecType;
using favorites::THVFile;
using favorites::THVFiles;

constexpr const char* kDeclarationTemplate = "version=\"1.0\" encoding=\"%s\"";

// Attribute values by ordinal.
constexpr const char16_t* kFolderTypeNames[] = {u"Normal", u"Source", u"Bitmaps", u"Glyphs", u"Documentation"};
constexpr const char16_t* kExecTypeNames[] = {u"LoadInIDE", u"ShellExecute", u"Custom", u"Project"};

// The program's own exceptions carry their text in Message(); others have only what().
std::string MessageOf(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

// The tree walk, writing each element as it reaches it.
class FolderWalk {
 public:
  // The element and attribute names are registered with the writer once here, and the walk then
  // uses their ids. The writer, code page, report and walk are held by reference or pointer and
  // must outlive this object.
  FolderWalk(xml::XmlStreamWriter& out, const CodePage& code_page, ConversionReport& counts, RecordWalk* walk)
      : out_(out),
        code_page_(code_page),
        counts_(counts),
        walk_(walk),
        folder_tag_(out.Name(u"Folder")),
        file_tag_(out.Name(u"File")),
        name_(out.Name(u"Name")),
        folder_type_(out.Name(u"FolderType")),
        file_name_(out.Name(u"FileName")),
        description_(out.Name(u"Description")),
        exec_type_(out.Name(u"ExecType")),
        exec_prog_(out.Name(u"ExecProg")) {}
  void WriteFolder(const THVFiles& folder);

 private:
  void WriteFile(const THVFile& file);
  std::string ToMessage(std::string_view ansi) const { return AnsiForMessage(ansi, code_page_); }

  xml::XmlStreamWriter& out_;
  const CodePage& code_page_;
  ConversionReport& counts_;  // the Folder and File elements made
  RecordWalk* walk_;          // told of each element; nullptr: nobody asks
  const xml::XmlStreamWriter::NameId folder_tag_, file_tag_, name_, folder_type_, file_name_, description_,
      exec_type_, exec_prog_;
};

// Writes the folder and, by recursion, everything below it, depth first and in child order. The
// type is checked before the start tag is written, so a folder with an unknown type adds neither
// an element nor a count.
void FolderWalk::WriteFolder(const THVFiles& folder) {
  auto type = static_cast<size_t>(folder.FolderType());
  // As size_t a negative ordinal becomes a huge number, so this one comparison guards the table
  // lookup at both ends.
  if (type >= std::size(kFolderTypeNames))
    throw Exception(Format(kFavoritesUnknownFolderType, ToMessage(folder.Folder()), folder.Name(), type));
  if (walk_ != nullptr) walk_->Step();
  out_.StartElement(folder_tag_);
  ++counts_.folders;
  out_.AttributeAnsi(name_, folder.Folder(), code_page_);
  out_.Attribute(folder_type_, kFolderTypeNames[type]);
  for (const favorites::Component* child : folder.Children()) {
    if (const auto* file = dynamic_cast<const THVFile*>(child)) {
      WriteFile(*file);
      continue;
    }
    const auto* sub = dynamic_cast<const THVFiles*>(child);
    // A child that is neither a file nor a folder stops here, before the null pointer would be
    // dereferenced.
    HV_ASSERT(sub != nullptr);
    WriteFolder(*sub);
  }
  out_.EndElement();
}

void FolderWalk::WriteFile(const THVFile& file) {
  auto type = static_cast<size_t>(file.ExecType());
  if (type >= std::size(kExecTypeNames))
    throw Exception(Format(kFavoritesUnknownExecType, ToMessage(file.DName()), file.Name(), type));
  if (walk_ != nullptr) walk_->Step();
  out_.StartElement(file_tag_);
  out_.AttributeAnsi(name_, file.DName(), code_page_);
  out_.AttributeAnsi(file_name_, file.FileName(), code_page_);
  if (!file.Description().empty()) out_.AttributeAnsi(description_, file.Description(), code_page_);
  out_.Attribute(exec_type_, kExecTypeNames[type]);
  // The program is written only for the custom type; for other types an ExecProg held by the entry
  // is dropped.
  if (file.ExecType() == TExecType::etCustom) out_.AttributeAnsi(exec_prog_, file.ExecProg(), code_page_);
  out_.EndElement();
  ++counts_.files;
}

// The folders and files below and with `folder`, as many as the walk writes.
std::int64_t ComponentCount(const THVFiles& folder) {
  // Starts at 1 for the folder itself: a folder with two files and one empty subfolder gives 1 + 1
  // + 1 + 1 = 4, matching the walk's calls of Step().
  std::int64_t count = 1;
  for (const favorites::Component* child : folder.Children()) {
    const auto* sub = dynamic_cast<const THVFiles*>(child);
    count += sub != nullptr ? ComponentCount(*sub) : 1;
  }
  return count;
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
  // Reached after a failed load or export too, since both catch those failures themselves.
  favorites.ReleaseRoot();
}

bool LoadFavorites(const std::string& path, ConversionServices& services) {
  THVFiles* root = services.state.Favorites().Root();
  HV_ASSERT(root != nullptr);
  // Opened outside the try block, so a failure to open goes to the caller and not into the
  // load-failure box.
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

// The elements go into the new file as the walk reaches them; the file replaces the old
// one only once the document is whole, and a failure on the way leaves nothing.
void ExportFavorites(const std::string& xml_path, ConversionServices& services) {
  try {
    const CodePage& code_page = services.state.AnsiCodePage();
    // Declared inside the try block, so on an exception it is destroyed before the handler shows
    // the box.
    ReplacementFile file(services.fs, xml_path, ReplacementStart::kEmpty);
    xml::XmlStreamWriter out(file.Content(), xml::CodePageOfEncoding(u"UTF-8"), xml::OutputLayout::Indented);
    std::string declaration = Format(kDeclarationTemplate, "UTF-8");
    out.ProcessingInstruction(u"xml", code_page.Decode(declaration));
    THVFiles* root = services.state.Favorites().Root();
    HV_ASSERT(root != nullptr);
    ConversionReport& report = services.Report();
    // The walk only increments these, so they start from zero here; after a failure they keep the
    // counts reached so far.
    report.folders = report.files = 0;
    out.StartElement(out.Name(u"FavoriteFiles"));
    // The total is counted beforehand in a separate pass over the tree, so that progress can be
    // measured against it.
    RecordWalk walk(services.control, report.key, ComponentCount(*root));
    FolderWalk(out, code_page, report, &walk).WriteFolder(*root);
    out.EndElement();
    // The document must be finished before Commit() puts the file in place.
    out.Finish();
    CommitOutcome outcome = file.Commit();
    // The written status and the output path are set only after the commit, so an exception before
    // it cannot leave a report that claims a written file.
    report.status = ConversionStatus::kWritten;
    report.output = xml_path;
    report.changed = outcome != CommitOutcome::kUnchanged;
    report.backup = file.Backup();
  } catch (const std::exception& e) {
    services.Report().status = ConversionStatus::kFailed;
    services.boxes.Show(MessageKind::kError, MessageButtons::kOk, Format(kFavoritesSaveFailure, MessageOf(e)));
  }
}

// Passes no walk, so no progress steps are made, and adds to the report's counts without resetting
// them: two calls in a row sum up.
void WriteFolderElement(const THVFiles& folder, xml::XmlStreamWriter& out, ConversionServices& services) {
  FolderWalk(out, services.state.AnsiCodePage(), services.Report(), nullptr).WriteFolder(folder);
}

}  // namespace hv
