// Fave.fav against FavoriteFiles.xml: the folder tree, flattened in document order, each
// entry with its depth and the attributes the conversion writes for it.
#include <algorithm>
#include <array>
#include <functional>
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
#include "verify/xml_read_ahead.h"
#include "verify/xml_text.h"

namespace hv::verify {
namespace {

// The attributes the conversion writes, each in its slot; any other is kept by name.
enum Slot { kName, kFolderType, kFileName, kDescription, kExecType, kExecProg, kSlots };
constexpr const char* kSlotNames[kSlots] = {"Name", "FolderType", "FileName", "Description", "ExecType", "ExecProg"};

struct Entry {
  bool folder = false;
  int depth = 0;                              // 0 for the root folder
  std::shared_ptr<const std::string> where;   // the folder names above it, "Root/Sub"
  std::array<bool, kSlots> has{};             // which attributes it has
  std::array<std::string, kSlots> values;     // their values ("" for those it has not)
  // Drawn values not yet converted: the model's 8-bit text, in place of `values`.
  std::array<bool, kSlots> unconverted{};
  std::array<std::string_view, kSlots> ansi;
  std::vector<std::pair<std::string, std::string>> others;  // sorted by name
  bool operator==(const Entry& other) const {
    return folder == other.folder && depth == other.depth && has == other.has && values == other.values &&
           others == other.others;
  }
  std::string Value(Slot slot) const { return values[slot]; }
  // The memory of its texts is kept for the next entry.
  void Clear() {
    has.fill(false);
    unconverted.fill(false);
    for (std::string& v : values) v.clear();
    others.clear();
  }
};

const char* const kFolderTypes[] = {"Normal", "Source", "Bitmaps", "Glyphs", "Documentation"};
const char* const kExecTypes[] = {"LoadInIDE", "ShellExecute", "Custom", "Project"};

std::string Named(const char* const* names, std::size_t count, int value) {
  if (value >= 0 && static_cast<std::size_t>(value) < count) return names[value];
  return std::to_string(value);
}

// What the conversion puts in the document for each entry of the model, drawn one at a
// time in document order. The texts of a drawn entry are converted only where they are
// needed: most read back as the very bytes they were.
class ExpectedEntries {
 public:
  ExpectedEntries(const favorites::THVFiles& root, const CodePage& code_page) : root_(&root), text_(code_page) {}
  // The next entry into `e`, its texts perhaps unconverted; false after the last.
  bool Next(Entry& e) {
    if (root_ != nullptr) {
      Folder(e, *root_, 0, std::make_shared<const std::string>());
      open_.push_back({root_, 0, std::make_shared<const std::string>(text_(root_->Folder()))});
      root_ = nullptr;
      return true;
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
      if (const auto* file = dynamic_cast<const favorites::THVFile*>(child)) {
        File(e, *file, depth, top.path);
        return true;
      }
      if (const auto* sub = dynamic_cast<const favorites::THVFiles*>(child)) {
        std::shared_ptr<const std::string> where = top.path;
        Folder(e, *sub, depth, where);
        std::string inner = *where + (where->empty() ? "" : "/") + text_(sub->Folder());
        open_.push_back({sub, 0, std::make_shared<const std::string>(std::move(inner))});
        return true;
      }
    }
    return false;
  }

 private:
  struct Open {
    const favorites::THVFiles* folder;
    std::size_t child;
    std::shared_ptr<const std::string> path;  // its own name among the names above it
  };
  void Folder(Entry& e, const favorites::THVFiles& folder, int depth, std::shared_ptr<const std::string> where) {
    Start(e, true, depth, std::move(where));
    Put(e, kName, folder.Folder());
    Put(e, kFolderType, Named(kFolderTypes, std::size(kFolderTypes), static_cast<int>(folder.FolderType())), false);
  }
  void File(Entry& e, const favorites::THVFile& file, int depth, std::shared_ptr<const std::string> where) {
    Start(e, false, depth, std::move(where));
    Put(e, kName, file.DName());
    Put(e, kFileName, file.FileName());
    if (!file.Description().empty()) Put(e, kDescription, file.Description());
    Put(e, kExecType, Named(kExecTypes, std::size(kExecTypes), static_cast<int>(file.ExecType())), false);
    if (file.ExecType() == favorites::TExecType::etCustom) Put(e, kExecProg, file.ExecProg());
  }
  static void Start(Entry& e, bool folder, int depth, std::shared_ptr<const std::string> where) {
    e.Clear();
    e.folder = folder;
    e.depth = depth;
    e.where = std::move(where);
  }
  // An 8-bit text of the model (converted later), or (`ansi` false) a name as it is.
  void Put(Entry& e, Slot slot, std::string_view text, bool ansi = true) const {
    e.has[slot] = true;
    if (ansi) {
      e.unconverted[slot] = true;
      e.ansi[slot] = text;
    } else {
      e.values[slot].assign(text);
    }
  }

 public:
  // Whether the value in `slot` of a drawn entry is `found`.
  bool Equals(Entry& e, Slot slot, std::string_view found) const {
    if (e.unconverted[slot]) {
      if (text_.ReadsBackAsItself(e.ansi[slot], found)) return true;
      Convert(e, slot);
    }
    return e.values[slot] == found;
  }
  // Every text of a drawn entry converted, as the document holds it.
  void Settle(Entry& e) const {
    for (int slot = 0; slot < kSlots; ++slot)
      if (e.unconverted[slot]) Convert(e, static_cast<Slot>(slot));
  }

 private:
  void Convert(Entry& e, Slot slot) const {
    std::string& value = e.values[slot];
    text_.Assign(value, e.ansi[slot]);
    if (value.find_first_of("\t\r\n") != std::string::npos) value = AsXmlReadsAttribute(value);
    e.unconverted[slot] = false;
  }

  const favorites::THVFiles* root_;  // until it was drawn
  Utf8Text text_;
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
  // `draw` gives the next expected entry of `expected` into its argument (false after
  // the last).
  FoundEntries(ConversionCheck& check, SequenceMatch<Entry>& match, std::function<bool(Entry&)> draw,
               const ExpectedEntries& expected)
      : check_(check), match_(match), draw_(std::move(draw)), expected_entries_(expected) {}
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
    const std::shared_ptr<const std::string> where = depth == 1 ? root_where_ : open_.back();
    std::array<const cds::XmlAttribute*, kSlots> slots{};
    bool others = false;
    for (const cds::XmlAttribute& a : attributes) {
      std::size_t slot = 0;
      while (slot < kSlots && a.name != kSlotNames[slot]) ++slot;
      if (slot < kSlots)
        slots[slot] = &a;
      else
        others = true;
    }
    std::shared_ptr<const std::string> inner;
    if (folder) {
      std::string name(slots[kName] ? slots[kName]->value : std::string_view());
      inner = std::make_shared<const std::string>(depth == 1 ? name : *where + (where->empty() ? "" : "/") + name);
    }
    open_.push_back(inner);
    // In step with the input, an entry equal to the next expected one needs no copy.
    if (match_.InStep()) {
      if (!draw_(expected_)) {
        match_.ExpectedEnded();
      } else {
        bool same = !others && expected_.folder == folder && expected_.depth == depth - 1;
        for (int i = 0; same && i < kSlots; ++i)
          same = expected_.has[i] == (slots[i] != nullptr) &&
                 (!slots[i] || expected_entries_.Equals(expected_, static_cast<Slot>(i), slots[i]->value));
        if (same) return;
        expected_entries_.Settle(expected_);
        match_.Expected(expected_);
      }
    }
    Entry e;
    e.folder = folder;
    e.depth = depth - 1;
    e.where = where;
    for (const cds::XmlAttribute& a : attributes) {
      std::size_t slot = 0;
      while (slot < kSlots && a.name != kSlotNames[slot]) ++slot;
      if (slot < kSlots) {
        e.has[slot] = true;
        e.values[slot] = std::string(a.value);
      } else {
        e.others.push_back({std::string(a.name), std::string(a.value)});
      }
    }
    std::sort(e.others.begin(), e.others.end());
    match_.Found(std::move(e));
  }
  void EndElement() override { open_.pop_back(); }
  void DocumentType() override {}

 private:
  void Unexpected(std::string_view name, const std::string& place) {
    check_.Add({DifferenceKind::kExtra, "the element " + std::string(name) + " " + place, "", "", ""});
  }
  ConversionCheck& check_;
  SequenceMatch<Entry>& match_;
  std::function<bool(Entry&)> draw_;
  const ExpectedEntries& expected_entries_;
  Entry expected_;  // the last one drawn while in step
  const std::shared_ptr<const std::string> root_where_ = std::make_shared<const std::string>();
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
    const std::string &a = expected.values[slot], &b = found.values[slot];
    if (expected.has[slot] == found.has[slot] && a == b) continue;
    if (!found.has[slot])
      check.Add({DifferenceKind::kMissing, item, kSlotNames[slot], a, ""});
    else if (!expected.has[slot])
      check.Add({DifferenceKind::kExtra, item, kSlotNames[slot], "", b});
    else
      check.Add({DifferenceKind::kChanged, item, kSlotNames[slot], a, b});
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
  // The document is parsed while Fave.fav is read.
  std::optional<XmlReadAhead> document;
  if (fs.FileExists(output)) document.emplace(fs, output);
  favorites::FavoritesState state;
  try {
    std::unique_ptr<Stream> file = fs.OpenFile(input, kOpenRead | kShareDenyWrite);
    favorites::ReadFavoritesStream(*file, state.ReplaceRoot(), state, code_page);
  } catch (const std::exception& e) {
    return Unreadable(check, FullPath(input) + ": " + e.what());
  }
  if (!document) {
    check.status = CheckStatus::kNoOutput;
    return check;
  }
  ExpectedEntries expected(*state.Root(), code_page);
  auto draw = [&](Entry& e) {
    if (!expected.Next(e)) return false;
    ++(e.folder ? check.folders : check.files);
    return true;
  };
  SequenceMatch<Entry> match({[&]() -> std::optional<Entry> {
                                Entry e;
                                if (!draw(e)) return std::nullopt;
                                expected.Settle(e);
                                return e;
                              },
                              [&](const Entry& e) { check.Add({DifferenceKind::kMissing, ItemName(e), "", "", ""}); },
                              [&](const Entry& e) { check.Add({DifferenceKind::kExtra, ItemName(e), "", "", ""}); },
                              [&](const Entry& e, const Entry& f) { CompareAttributes(check, e, f); }});
  FoundEntries found(check, match, draw, expected);
  try {
    document->Replay(found);
  } catch (const std::exception& e) {
    return Unreadable(check, e.what());
  }
  match.Finish();
  check.Settle();
  return check;
}

}  // namespace hv::verify
