// What a check of one conversion found: the counts compared and the differences, each
// naming the item and what differs. Only the first differences are kept; the total is
// counted all the same.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "convert/run_report.h"

namespace hv::verify {

enum class CheckStatus {
  kEqual,       // the output holds everything of the input
  kDifferent,   // differences were found
  kNoInput,     // nothing to compare: the input is not there
  kNoOutput,    // the input is there, its output is not
  kUnreadable,  // the input or the output could not be read (`reason` says which, why)
};

enum class DifferenceKind {
  kMissing,  // the input has it, the output has not
  kExtra,    // the output has it, the input has not
  kChanged,  // both have it, with other contents
};

struct Difference {
  DifferenceKind kind;
  std::string item;      // "the word \"teh\" (Pascal)", "the snippet \\Strings\\Pos"
  std::string field;     // "" for the item as a whole, else the attribute, text or code
  std::string expected;  // what the input holds, as text
  std::string found;     // what the output holds, as text
};

inline constexpr std::size_t kListedDifferences = 100;

struct ConversionCheck {
  std::string key;     // favorites, proofreader, codelib
  std::string input;   // the input file names, for the lines ("Fave.fav")
  std::string output;  // the output file name ("FavoriteFiles.xml")
  CheckStatus status = CheckStatus::kEqual;
  std::string reason;  // for kUnreadable: the file and the failure
  // favorites
  int folders = 0;
  int files = 0;
  // proofreader
  std::array<int, kLanguageCount> words{};
  int rules = 0;
  // codelib: the snippets the conversion puts in the library and found there, those it
  // skips (with the reasons of the run report), and the library's other files.
  int snippets = 0;
  int kept = 0;
  std::vector<SkippedSnippet> skipped;
  std::vector<Difference> differences;  // the first kListedDifferences
  std::size_t difference_count = 0;

  void Add(Difference difference);
  // kEqual becomes kDifferent once a difference was added.
  void Settle();
  bool Passed() const { return status == CheckStatus::kEqual || status == CheckStatus::kNoInput; }
};

// The check with its findings dropped, as one that could not read `reason`'s file.
ConversionCheck Unreadable(const ConversionCheck& check, std::string reason);

struct Verification {
  std::vector<ConversionCheck> checks;
  bool Passed() const;
};

// "missing", "extra", "changed".
const char* DifferenceKindKey(DifferenceKind kind);
// "equal", "different", "no-input", "no-output", "unreadable".
const char* CheckStatusKey(CheckStatus status);
// "favorites: FavoriteFiles.xml holds all 5 folders and 6 files of Fave.fav", or what
// differs.
std::string CheckLine(const ConversionCheck& check);
// "  ITEM: FIELD expected "X", found "Y"" for each listed difference, then "  ... and N
// more" when some were not listed.
std::vector<std::string> DifferenceLines(const ConversionCheck& check);

}  // namespace hv::verify
