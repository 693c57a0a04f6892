// Fave.fav against FavoriteFiles.xml: the folder tree, flattened in document order, each
// entry with its depth and the attributes the conversion writes for it.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_model.h"
#include "favorites/favorites_stream_reader.h"
#include "verify/checks.h"
#include "verify/sequence_match.h"
#include "verify/xml_file_reader.h"

namespace hv::verify {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Entry {
  bool folder = false;
  int depth = 0;        // 0 for the root folder
  std::string where;    // the folder names above it, "Root/Sub"
  Attributes attributes;  // sorted by name: XML keeps no order among them
  bool operator==(const Entry& other) const {
    return folder == other.folder && depth == other.depth && attributes == other.attributes;
  }
  std::string Value(const std::string& name) const {
    for (const auto& [n, v] : attributes)
      if (n == name) return v;
    return "";
  }
};

const char* const kFolderTypes[] = {"Normal", "Source", "Bitmaps", "Glyphs", "Documentation"};
const char* const kExecTypes[] = {"LoadInIDE", "ShellExecute", "Custom", "Project"};

std::string Named(const char* const* names, std::size_t count, int value) {
  if (value >= 0 && static_cast<std::size_t>(value) < count) return names[value];
  return std::to_string(value);
}

// What the conversion puts in the document for each entry of the model.
class ExpectedEntries {
 public:
  explicit ExpectedEntries(const CodePage& code_page) : code_page_(code_page) {}
  void Walk(const favorites::THVFiles& folder, int depth, const std::string& where) {
    Entry e{true, depth, where, {}};
    Put(e, "Name", folder.Folder());
    e.attributes.push_back({"FolderType", Named(kFolderTypes, std::size(kFolderTypes),
                                                static_cast<int>(folder.FolderType()))});
    Sort(e);
    entries.push_back(std::move(e));
    std::string inner = depth == 0 ? Text(folder.Folder()) : where + "/" + Text(folder.Folder());
    for (const favorites::Component* child : folder.Children()) {
      if (const auto* file = dynamic_cast<const favorites::THVFile*>(child)) {
        Entry f{false, depth + 1, inner, {}};
        Put(f, "Name", file->DName());
        Put(f, "FileName", file->FileName());
        if (!file->Description().empty()) Put(f, "Description", file->Description());
        f.attributes.push_back(
            {"ExecType", Named(kExecTypes, std::size(kExecTypes), static_cast<int>(file->ExecType()))});
        if (file->ExecType() == favorites::TExecType::etCustom) Put(f, "ExecProg", file->ExecProg());
        Sort(f);
        entries.push_back(std::move(f));
      } else if (const auto* sub = dynamic_cast<const favorites::THVFiles*>(child)) {
        Walk(*sub, depth + 1, inner);
      }
    }
  }
  std::vector<Entry> entries;

 private:
  std::string Text(std::string_view ansi) const { return Utf16ToUtf8(code_page_.Decode(ansi)); }
  void Put(Entry& e, const char* name, std::string_view ansi) const {
    e.attributes.push_back({name, AsXmlReadsAttribute(Text(ansi))});
  }
  static void Sort(Entry& e) { std::sort(e.attributes.begin(), e.attributes.end()); }
  const CodePage& code_page_;
};

std::string ItemName(const Entry& e) {
  std::string in = e.depth == 0 ? "" : " in \"" + e.where + "\"";
  if (e.folder) return e.depth == 0 ? "the root folder" : "the folder \"" + e.Value("Name") + "\"" + in;
  return "the file entry \"" + e.Value("Name") + "\" (" + e.Value("FileName") + ")" + in;
}

// The document's entries, in order, with the structure around them checked.
class FoundEntries : public cds::XmlEventHandler {
 public:
  FoundEntries(ConversionCheck& check, SequenceMatch<Entry>& match) : check_(check), match_(match) {}
  void StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) override {
    int depth = static_cast<int>(stack_.size());
    if (depth == 0) {
      if (name != "FavoriteFiles") Unexpected(name, "as the root element");
      stack_.push_back("");
      return;
    }
    bool folder = name == "Folder";
    if ((!folder && name != "File") || (depth == 1 && !folder) || (depth > 1 && stack_.back() == "\x01")) {
      Unexpected(name, depth == 1 ? "in FavoriteFiles" : "in \"" + Where() + "\"");
      stack_.push_back("\x01");  // nothing below it counts
      return;
    }
    if (depth == 1 && root_seen_) Unexpected(name, "beside the root folder");
    if (depth == 1) root_seen_ = true;
    Entry e{folder, depth - 1, Where(), {}};
    for (const cds::XmlAttribute& a : attributes) e.attributes.push_back({std::string(a.name), std::string(a.value)});
    std::sort(e.attributes.begin(), e.attributes.end());
    std::string folder_name = e.Value("Name");
    match_.Found(std::move(e));
    stack_.push_back(folder ? folder_name : "\x01");
  }
  void EndElement() override { stack_.pop_back(); }
  void DocumentType() override {}
  bool RootSeen() const { return root_seen_; }

 private:
  std::string Where() const {
    std::string where;
    for (std::size_t i = 1; i < stack_.size(); ++i) where += (i > 1 ? "/" : "") + stack_[i];
    return where;
  }
  void Unexpected(std::string_view name, const std::string& place) {
    check_.Add({DifferenceKind::kExtra, "the element " + std::string(name) + " " + place, "", "", ""});
  }
  ConversionCheck& check_;
  SequenceMatch<Entry>& match_;
  std::vector<std::string> stack_;  // the folder names open, "\x01" inside anything else
  bool root_seen_ = false;
};

void CompareAttributes(ConversionCheck& check, const Entry& expected, const Entry& found) {
  std::string item = ItemName(expected);
  if (expected.folder != found.folder || expected.depth != found.depth) {
    check.Add({DifferenceKind::kChanged, item, "", ItemName(expected) + (expected.folder ? " (folder)" : " (file)"),
               ItemName(found) + (found.folder ? " (folder)" : " (file)")});
    return;
  }
  std::size_t i = 0, j = 0;
  const Attributes &a = expected.attributes, &b = found.attributes;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      check.Add({DifferenceKind::kMissing, item, a[i].first, a[i].second, ""});
      ++i;
    } else if (i == a.size() || b[j].first < a[i].first) {
      check.Add({DifferenceKind::kExtra, item, b[j].first, "", b[j].second});
      ++j;
    } else {
      if (a[i].second != b[j].second) check.Add({DifferenceKind::kChanged, item, a[i].first, a[i].second, b[j].second});
      ++i;
      ++j;
    }
  }
}

}  // namespace

ConversionCheck CheckFavorites(FileSystem& fs, const std::string& data_directory, const CodePage& code_page) {
  ConversionCheck check;
  check.key = "favorites";
  check.input = "Fave.fav";
  check.output = "FavoriteFiles.xml";
  std::string input = data_directory + check.input;
  std::string output = data_directory + check.output;
  if (!fs.FileExists(input)) {
    check.status = CheckStatus::kNoInput;
    return check;
  }
  favorites::FavoritesState state;
  ExpectedEntries expected(code_page);
  try {
    std::unique_ptr<Stream> file = fs.OpenFile(input, kOpenRead | kShareDenyWrite);
    favorites::ReadFavoritesStream(*file, state.ReplaceRoot(), state, code_page);
    expected.Walk(*state.Root(), 0, "");
  } catch (const std::exception& e) {
    check.status = CheckStatus::kUnreadable;
    check.reason = FullPath(input) + ": " + e.what();
    return check;
  }
  state.ReleaseRoot();
  for (const Entry& e : expected.entries) ++(e.folder ? check.folders : check.files);
  if (!fs.FileExists(output)) {
    check.status = CheckStatus::kNoOutput;
    return check;
  }
  std::size_t next = 0;
  SequenceMatch<Entry> match({[&]() -> std::optional<Entry> {
                                if (next == expected.entries.size()) return std::nullopt;
                                return expected.entries[next++];
                              },
                              [&](const Entry& e) { check.Add({DifferenceKind::kMissing, ItemName(e), "", "", ""}); },
                              [&](const Entry& e) { check.Add({DifferenceKind::kExtra, ItemName(e), "", "", ""}); },
                              [&](const Entry& e, const Entry& f) { CompareAttributes(check, e, f); }});
  FoundEntries found(check, match);
  try {
    ReadXmlFile(fs, output, found);
  } catch (const std::exception& e) {
    return Unreadable(check, e.what());
  }
  match.Finish();
  check.Settle();
  return check;
}

}  // namespace hv::verify
