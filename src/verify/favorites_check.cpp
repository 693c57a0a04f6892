// Fave.fav against FavoriteFiles.xml: the folder tree, flattened in document order, each
// entry with its depth and the attributes the conversion writes for it.
#include <algorithm>
#include <array>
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

// The attributes the conversion writes, each in its slot; any other is kept by name.
enum Slot { kName, kFolderType, kFileName, kDescription, kExecType, kExecProg, kSlots };
constexpr const char* kSlotNames[kSlots] = {"Name", "FolderType", "FileName", "Description", "ExecType", "ExecProg"};

struct Entry {
  bool folder = false;
  int depth = 0;                              // 0 for the root folder
  std::shared_ptr<const std::string> where;   // the folder names above it, "Root/Sub"
  std::array<std::optional<std::string>, kSlots> slots;
  std::vector<std::pair<std::string, std::string>> others;  // sorted by name
  bool operator==(const Entry& other) const {
    return folder == other.folder && depth == other.depth && slots == other.slots && others == other.others;
  }
  std::string Value(Slot slot) const { return slots[slot].value_or(""); }
};

const char* const kFolderTypes[] = {"Normal", "Source", "Bitmaps", "Glyphs", "Documentation"};
const char* const kExecTypes[] = {"LoadInIDE", "ShellExecute", "Custom", "Project"};

std::string Named(const char* const* names, std::size_t count, int value) {
  if (value >= 0 && static_cast<std::size_t>(value) < count) return names[value];
  return std::to_string(value);
}

// What the conversion puts in the document for each entry of the model, drawn one at a
// time in document order.
class ExpectedEntries {
 public:
  ExpectedEntries(const favorites::THVFiles& root, const CodePage& code_page) : text_(code_page) {
    Entry e = Folder(root, 0, std::make_shared<const std::string>());
    next_ = std::move(e);
    open_.push_back({&root, 0, std::make_shared<const std::string>(text_(root.Folder()))});
  }
  std::optional<Entry> Next() {
    if (next_) {
      std::optional<Entry> e = std::move(next_);
      next_.reset();
      return e;
    }
    while (!open_.empty()) {
      Open& top = open_.back();
      const auto& children = top.folder->Children();
      if (top.child == children.size()) {
        open_.pop_back();
        continue;
      }
      const favorites::Component* child = children[top.child++];
      int depth = static_cast<int>(open_.size());
      if (const auto* file = dynamic_cast<const favorites::THVFile*>(child)) return File(*file, depth, top.path);
      if (const auto* sub = dynamic_cast<const favorites::THVFiles*>(child)) {
        std::shared_ptr<const std::string> where = top.path;
        Entry e = Folder(*sub, depth, where);
        std::string inner = *where + (where->empty() ? "" : "/") + text_(sub->Folder());
        open_.push_back({sub, 0, std::make_shared<const std::string>(std::move(inner))});
        return e;
      }
    }
    return std::nullopt;
  }

 private:
  struct Open {
    const favorites::THVFiles* folder;
    std::size_t child;
    std::shared_ptr<const std::string> path;  // its own name among the names above it
  };
  Entry Folder(const favorites::THVFiles& folder, int depth, std::shared_ptr<const std::string> where) {
    Entry e{true, depth, std::move(where), {}, {}};
    e.slots[kName] = Attribute(folder.Folder());
    e.slots[kFolderType] = Named(kFolderTypes, std::size(kFolderTypes), static_cast<int>(folder.FolderType()));
    return e;
  }
  Entry File(const favorites::THVFile& file, int depth, std::shared_ptr<const std::string> where) {
    Entry f{false, depth, std::move(where), {}, {}};
    f.slots[kName] = Attribute(file.DName());
    f.slots[kFileName] = Attribute(file.FileName());
    if (!file.Description().empty()) f.slots[kDescription] = Attribute(file.Description());
    f.slots[kExecType] = Named(kExecTypes, std::size(kExecTypes), static_cast<int>(file.ExecType()));
    if (file.ExecType() == favorites::TExecType::etCustom) f.slots[kExecProg] = Attribute(file.ExecProg());
    return f;
  }
  std::string Attribute(std::string_view ansi) const { return AsXmlReadsAttribute(text_(ansi)); }

  Utf8Text text_;
  std::optional<Entry> next_;  // the root folder, before the walk
  std::vector<Open> open_;
};

std::string ItemName(const Entry& e) {
  std::string in = e.depth == 0 ? "" : e.where->empty() ? " in the root folder" : " in \"" + *e.where + "\"";
  if (e.folder) return e.depth == 0 ? "the root folder" : "the folder \"" + e.Value(kName) + "\"" + in;
  return "the file entry \"" + e.Value(kName) + "\" (" + e.Value(kFileName) + ")" + in;
}

// The document's entries, in order, with the structure around them checked.
class FoundEntries : public cds::XmlEventHandler {
 public:
  FoundEntries(ConversionCheck& check, SequenceMatch<Entry>& match) : check_(check), match_(match) {}
  void StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) override {
    int depth = static_cast<int>(open_.size());
    if (depth == 0) {
      if (name != "FavoriteFiles") Unexpected(name, "as the root element");
      open_.push_back(nullptr);
      return;
    }
    bool folder = name == "Folder";
    bool inside_other = depth > 1 && open_.back() == nullptr;
    if ((!folder && name != "File") || (depth == 1 && !folder) || inside_other) {
      if (!inside_other) Unexpected(name, depth == 1 ? "in FavoriteFiles" : "in \"" + *open_.back() + "\"");
      open_.push_back(nullptr);  // nothing below it counts
      return;
    }
    if (depth == 1 && root_seen_) Unexpected(name, "beside the root folder");
    if (depth == 1) root_seen_ = true;
    std::shared_ptr<const std::string> where = depth == 1 ? std::make_shared<const std::string>() : open_.back();
    Entry e{folder, depth - 1, where, {}, {}};
    for (const cds::XmlAttribute& a : attributes) {
      std::size_t slot = 0;
      while (slot < kSlots && a.name != kSlotNames[slot]) ++slot;
      if (slot < kSlots)
        e.slots[slot] = std::string(a.value);
      else
        e.others.push_back({std::string(a.name), std::string(a.value)});
    }
    std::sort(e.others.begin(), e.others.end());
    std::shared_ptr<const std::string> inner;
    if (folder)
      inner = std::make_shared<const std::string>(depth == 1 ? e.Value(kName)
                                                             : *where + (where->empty() ? "" : "/") + e.Value(kName));
    match_.Found(std::move(e));
    open_.push_back(inner);
  }
  void EndElement() override { open_.pop_back(); }
  void DocumentType() override {}

 private:
  void Unexpected(std::string_view name, const std::string& place) {
    check_.Add({DifferenceKind::kExtra, "the element " + std::string(name) + " " + place, "", "", ""});
  }
  ConversionCheck& check_;
  SequenceMatch<Entry>& match_;
  // For each open element: a folder's names from the root, nullptr for anything else.
  std::vector<std::shared_ptr<const std::string>> open_;
  bool root_seen_ = false;
};

void CompareAttributes(ConversionCheck& check, const Entry& expected, const Entry& found) {
  std::string item = ItemName(expected);
  if (expected.folder != found.folder || expected.depth != found.depth) {
    check.Add({DifferenceKind::kChanged, item, "", ItemName(expected) + (expected.folder ? " (folder)" : " (file)"),
               ItemName(found) + (found.folder ? " (folder)" : " (file)")});
    return;
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::optional<std::string>&a = expected.slots[slot], &b = found.slots[slot];
    if (a == b) continue;
    if (!b)
      check.Add({DifferenceKind::kMissing, item, kSlotNames[slot], *a, ""});
    else if (!a)
      check.Add({DifferenceKind::kExtra, item, kSlotNames[slot], "", *b});
    else
      check.Add({DifferenceKind::kChanged, item, kSlotNames[slot], *a, *b});
  }
  for (const auto& [name, value] : found.others) check.Add({DifferenceKind::kExtra, item, name, "", value});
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
  try {
    std::unique_ptr<Stream> file = fs.OpenFile(input, kOpenRead | kShareDenyWrite);
    favorites::ReadFavoritesStream(*file, state.ReplaceRoot(), state, code_page);
  } catch (const std::exception& e) {
    return Unreadable(check, FullPath(input) + ": " + e.what());
  }
  if (!fs.FileExists(output)) {
    check.status = CheckStatus::kNoOutput;
    return check;
  }
  ExpectedEntries expected(*state.Root(), code_page);
  SequenceMatch<Entry> match({[&]() -> std::optional<Entry> {
                                std::optional<Entry> e = expected.Next();
                                if (e) ++(e->folder ? check.folders : check.files);
                                return e;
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
