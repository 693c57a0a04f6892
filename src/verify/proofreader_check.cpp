// Dictionary.cds and Replacement.cds against CodeProofreader.xml: the words and the
// auto-correct rules, each list in the conversion's order (language by language, each
// in table order), drawn from the tables as the document is replayed, so that memory
// does not grow with the dictionary.
#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cds/client_dataset.h"
#include "core/errors.h"
#include "verify/checks.h"
#include "verify/sequence_match.h"
#include "verify/xml_read_ahead.h"
#include "verify/xml_text.h"

namespace hv::verify {
namespace {

// Two table walks supply the expected items and the replayed document supplies the found ones.
// FoundItems follows the open elements and passes each word to a callback and each finished rule
// to a SequenceMatch, which asks its walk for the next expected item when it needs one. Word
// differences go straight into the result, while those of rules and elements gather in a second
// ConversionCheck that is appended at the end. The tables must be loaded before the replay starts,
// and the Finish calls must follow it. The position in this array is the number the tables hold in
// their Language field, so the order matters.
const char* const kLanguages[] = {"Pascal", "C++", "CPreProcessor", "SQL", "Assembler", "Strings", "Comments"};
// Indexed by a rule's WhereReplace, 0 to 3. The texts are compared with the document's Where
// attribute character for character, so their spelling is part of the match.
const char* const kPlaces[] = {"Anywhere", "At the begining of a word", "At the end of a word", "Whole word only"};

// The languages by number: the seven, then any other text a Rules element named.
class Languages {
 public:
  // Returns the number of a text and gives a new one the next free number: the first unknown text
  // becomes 7, and the same text later gets 7 again. An absent Language attribute arrives as an
  // empty text and is numbered likewise.
  int Of(std::string_view text) {
    for (std::size_t i = 0; i < texts_.size(); ++i)
      if (texts_[i] == text) return static_cast<int>(i);
    texts_.emplace_back(text);
    return static_cast<int>(texts_.size() - 1);
  }
  const std::string& operator[](int n) const { return texts_[static_cast<std::size_t>(n)]; }

 private:
  // Starts with the seven, so that their numbers equal the tables'. Growing a deque at its end
  // leaves references handed out by operator[] valid.
  std::deque<std::string> texts_{std::begin(kLanguages), std::end(kLanguages)};
};

// Language takes part in the equality, so the same text under two languages is two different
// words.
struct Word {
  int language;
  std::string text;
  bool operator==(const Word&) const = default;
};
struct Rule {
  int language;
  std::string where, what, with;
  bool operator==(const Rule&) const = default;
};

std::string Name(const Languages& l, const Word& w) { return "the word \"" + w.text + "\" (" + l[w.language] + ")"; }
std::string Name(const Languages& l, const Rule& r) {
  return "the " + l[r.language] + " rule \"" + r.what + "\" (" + r.where + ")";
}

enum class Tag {
  kNone, kRoot, kRules, kAutoCorrectRules, kAutoCorrectRule, kReplaceWhat, kReplaceWith, kDictionaryEntries,
  kDictionaryEntry, kUnknown
};

const char* TagName(Tag tag) {
  switch (tag) {
    case Tag::kRoot: return "CodeProofreader";
    case Tag::kRules: return "Rules";
    case Tag::kAutoCorrectRules: return "AutoCorrectRules";
    case Tag::kAutoCorrectRule: return "AutoCorrectRule";
    case Tag::kReplaceWhat: return "ReplaceWhat";
    case Tag::kReplaceWith: return "ReplaceWith";
    case Tag::kDictionaryEntries: return "DictionaryEntries";
    case Tag::kDictionaryEntry: return "DictionaryEntry";
    default: return "";
  }
}

// The tag an element of `name` has inside `parent`, kUnknown when it has no place there.
Tag TagOf(Tag parent, std::string_view name) {
  // The nesting is checked one level at a time. Nothing is known inside kUnknown, so everything
  // below an unknown element is unknown too.
  switch (parent) {
    case Tag::kNone: return name == "CodeProofreader" ? Tag::kRoot : Tag::kUnknown;
    case Tag::kRoot: return name == "Rules" ? Tag::kRules : Tag::kUnknown;
    case Tag::kRules:
      return name == "AutoCorrectRules" ? Tag::kAutoCorrectRules
             : name == "DictionaryEntries" ? Tag::kDictionaryEntries : Tag::kUnknown;
    case Tag::kAutoCorrectRules: return name == "AutoCorrectRule" ? Tag::kAutoCorrectRule : Tag::kUnknown;
    case Tag::kAutoCorrectRule:
      return name == "ReplaceWhat" ? Tag::kReplaceWhat : name == "ReplaceWith" ? Tag::kReplaceWith : Tag::kUnknown;
    case Tag::kDictionaryEntries: return name == "DictionaryEntry" ? Tag::kDictionaryEntry : Tag::kUnknown;
    default: return Tag::kUnknown;
  }
}

// One table's records, language by language, as the conversion visits them.
class TableWalk {
 public:
  TableWalk(cds::TClientDataSet& table) : table_(table) {}
  // Positions on the next record; false after the last of the last language.
  bool Advance() {
    // The first call must not step, or the first record would be lost.
    if (started_ && !table_.Eof()) table_.Next();
    started_ = true;
    // The test for a negative number forces the first filter to be set even though a freshly
    // loaded table is not at its end. Languages without records are passed over here: if only 0
    // and 3 have any, the loop runs through 1, 2 and 3 in one call.
    while (table_.Eof() || language_ < 0) {
      // Stops on equality, so Advance must not be called again after it has returned false: the
      // number would already be past the limit.
      if (++language_ == kLanguageCount) return false;
      table_.SetFilter("Language=" + std::to_string(language_));
      table_.SetFiltered(true);
      table_.First();
    }
    return true;
  }
  // Valid as an index only after Advance has returned true; after false it equals kLanguageCount.
  int Language() const { return language_; }

 private:
  cds::TClientDataSet& table_;
  int language_ = -1;
  bool started_ = false;
};

// Turns parser events into words and rules by keeping a stack of open elements. It relies on each
// end event having had its start, since EndElement takes the top of the stack unchecked.
class FoundItems : public cds::XmlEventHandler {
 public:
  FoundItems(ConversionCheck& check, Languages& languages, std::function<void(int, std::string_view)> word,
             SequenceMatch<Rule>& rules)
      : check_(check), languages_(languages), word_(std::move(word)), rules_(rules) {}
  void StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) override {
    Tag parent = path_.empty() ? Tag::kNone : path_.back();
    Tag tag = TagOf(parent, name);
    // Only the outermost unknown element is reported. It is still pushed, so that its end event
    // pops the right entry and its contents are ignored.
    if (tag == Tag::kUnknown) {
      if (parent != Tag::kUnknown)
        check_.Add({DifferenceKind::kExtra,
                    "the element " + std::string(name) + (parent == Tag::kNone ? "" : std::string(" in ") + TagName(parent)), "", "",
                    ""});
      path_.push_back(Tag::kUnknown);
      return;
    }
    if (tag == Tag::kRules) {
      std::string language;
      for (const cds::XmlAttribute& a : attributes)
        if (a.name == "Language") language = a.value;
      // Items are filed under the language the element names, not the one its position calls for.
      language_ = languages_.Of(language);
      // Rules elements are judged by position: the third should be CPreProcessor. Past the seventh
      // nothing is expected, so one that names a language is extra rather than changed.
      std::string expected = rules_seen_ < kLanguageCount ? kLanguages[rules_seen_] : "";
      if (language != expected)
        check_.Add({expected.empty() ? DifferenceKind::kExtra : DifferenceKind::kChanged,
                    "the Rules element " + std::to_string(rules_seen_ + 1), "Language", expected, language});
      ++rules_seen_;
    } else if (tag == Tag::kAutoCorrectRule) {
      rule_ = Rule{language_, "", "", ""};
      for (const cds::XmlAttribute& a : attributes)
        if (a.name == "Where") rule_.where = a.value;
    }
    // An unknown child returns before this point, so an entry's text before and after such a child
    // is joined: "ab", a child, then "cd" gives "abcd".
    text_.clear();
    path_.push_back(tag);
  }
  void EndElement() override {
    switch (path_.back()) {
      case Tag::kDictionaryEntry: word_(language_, text_); break;
      case Tag::kReplaceWhat: rule_.what = text_; break;
      case Tag::kReplaceWith: rule_.with = text_; break;
      // The rule is complete only here, when both its children have closed, so their order does
      // not matter. A child that is absent leaves its field empty.
      case Tag::kAutoCorrectRule: rules_.Found(rule_); break;
      default: break;
    }
    path_.pop_back();
  }
  // Text may come in several pieces and is therefore appended. Text of other elements, such as the
  // white space between tags, is dropped.
  void Characters(std::string_view text) override {
    if (path_.empty()) return;
    Tag tag = path_.back();
    if (tag == Tag::kDictionaryEntry || tag == Tag::kReplaceWhat || tag == Tag::kReplaceWith) text_.append(text);
  }
  void DocumentType() override {}
  // Goes by the number of elements seen, not their languages. If only Pascal's is left out, the
  // six others are each reported as changed and Comments as missing.
  void Finish() {
    for (int n = rules_seen_; n < kLanguageCount; ++n)
      check_.Add({DifferenceKind::kMissing, "the Rules element of " + std::string(kLanguages[n]), "", "", ""});
  }

 private:
  ConversionCheck& check_;
  Languages& languages_;
  std::function<void(int, std::string_view)> word_;  // each DictionaryEntry's language and text
  SequenceMatch<Rule>& rules_;
  std::vector<Tag> path_;     // the open elements; kUnknown for one that is none of the document's
  int language_ = 0;
  int rules_seen_ = 0;
  Rule rule_;
  std::string text_;
};

// A failure while a table is read names the table.
template <class F>
auto InTable(const std::string& path, F read) {
  try {
    return read();
  } catch (const std::exception& e) {
    throw Exception(FullPath(path) + ": " + e.what());
  }
}

// Each differing field gives its own difference, all under the expected rule's name, so one pair
// can yield up to four.
void CompareRules(ConversionCheck& check, const Languages& l, const Rule& e, const Rule& f) {
  std::string item = Name(l, e);
  if (e.language != f.language)
    check.Add({DifferenceKind::kChanged, item, "language", l[e.language], l[f.language]});
  if (e.where != f.where) check.Add({DifferenceKind::kChanged, item, "Where", e.where, f.where});
  if (e.what != f.what) check.Add({DifferenceKind::kChanged, item, "ReplaceWhat", e.what, f.what});
  if (e.with != f.with) check.Add({DifferenceKind::kChanged, item, "ReplaceWith", e.with, f.with});
}

}  // namespace

ConversionCheck CheckProofreader(FileSystem& fs, const std::string& data_directory, const CodePage& code_page) {
  ConversionCheck check;
  check.key = "proofreader";
  check.input = "Dictionary.cds and Replacement.cds";
  check.output = "CodeProofreader.xml";
  std::string dictionary_name = data_directory + "Dictionary.cds";
  std::string replacement_name = data_directory + "Replacement.cds";
  std::string output = data_directory + check.output;
  // One table on its own is enough for the check to go on.
  if (!fs.FileExists(dictionary_name) && !fs.FileExists(replacement_name)) {
    check.status = CheckStatus::kNoInput;
    return check;
  }
  // The document is parsed while the tables load.
  std::optional<XmlReadAhead> document;
  if (fs.FileExists(output)) document.emplace(fs, output);
  cds::TClientDataSet dictionary(fs, code_page);
  cds::TClientDataSet replacement(fs, code_page);
  // Names the table being loaded, for the catch below.
  std::string reading = dictionary_name;
  const Utf8Text utf8(code_page);
  auto text = [&](std::string_view ansi) { return AsXmlReadsText(utf8(ansi)); };
  Languages languages;
  try {
    dictionary.LoadFromFile(dictionary_name);
    reading = replacement_name;
    replacement.LoadFromFile(replacement_name);
  } catch (const std::exception& e) {
    check.status = CheckStatus::kUnreadable;
    check.reason = FullPath(reading) + ": " + e.what();
    return check;
  }
  // Tested after the loading, so a table that cannot be read is reported as such even when there
  // is no document.
  if (!document) {
    check.status = CheckStatus::kNoOutput;
    return check;
  }
  // The matcher's next_word and the shortcut in found_word share word_walk, so a record taken by
  // one is not seen by the other. Both therefore have to count what they take.
  TableWalk word_walk(dictionary), rule_walk(replacement);
  std::array<int, kLanguageCount> word_counts{};
  auto next_word = [&]() -> std::optional<Word> {
    return InTable(dictionary_name, [&]() -> std::optional<Word> {
      if (!word_walk.Advance()) return std::nullopt;
      ++word_counts[static_cast<std::size_t>(word_walk.Language())];
      return Word{word_walk.Language(), text(dictionary.FieldAsView("Word"))};
    });
  };
  SequenceMatch<Word> words({next_word,
                             [&](const Word& w) { check.Add({DifferenceKind::kMissing, Name(languages, w), "", "", ""}); },
                             [&](const Word& w) { check.Add({DifferenceKind::kExtra, Name(languages, w), "", "", ""}); },
                             [&](const Word& e, const Word& f) {
                               // When the language differs, a difference in text is not listed as
                               // well.
                               if (e.language != f.language)
                                 check.Add({DifferenceKind::kChanged, Name(languages, e), "language",
                                            languages[e.language], languages[f.language]});
                               else
                                 check.Add({DifferenceKind::kChanged, Name(languages, e), "text", e.text, f.text});
                             }});
  // Rules and words alternate in the document, so these findings are held apart until the words'
  // are complete.
  ConversionCheck structure;
  SequenceMatch<Rule> rules({[&]() -> std::optional<Rule> {
                               return InTable(replacement_name, [&]() -> std::optional<Rule> {
                                 if (!rule_walk.Advance()) return std::nullopt;
                                 int32_t place = replacement.FieldAsInteger("WhereReplace");
                                 // Guards the index into kPlaces. The exception ends the replay,
                                 // and the whole check is returned as unreadable.
                                 if (place < 0 || place > 3)
                                   throw Exception("a rule's WhereReplace holds " + std::to_string(place) +
                                                   ", which the conversion cannot take");
                                 ++structure.rules;
                                 return Rule{rule_walk.Language(), kPlaces[place],
                                             text(replacement.FieldAsView("Typed")),
                                             text(replacement.FieldAsView("Replace"))};
                               });
                             },
                             [&](const Rule& r) { structure.Add({DifferenceKind::kMissing, Name(languages, r), "", "", ""}); },
                             [&](const Rule& r) { structure.Add({DifferenceKind::kExtra, Name(languages, r), "", "", ""}); },
                             [&](const Rule& e, const Rule& f) { CompareRules(structure, languages, e, f); }});
  // Words that match go by without a copy; the first that does not, and those after it
  // until the lists are in step again, go through the matcher.
  std::string expected_text;
  auto found_word = [&](int language, std::string_view found_text) {
    if (words.InStep()) {
      bool more = InTable(dictionary_name, [&] { return word_walk.Advance(); });
      if (!more) {
        // The walk has just returned false and must not be advanced again, so the matcher is told
        // that the expected words are over.
        words.ExpectedEnded();
      } else {
        ++word_counts[static_cast<std::size_t>(word_walk.Language())];
        std::string_view ansi = InTable(dictionary_name, [&] { return dictionary.FieldAsView("Word"); });
        // Compares the table's bytes with the found text without building a string, which is the
        // usual way out for a matching word.
        if (language == word_walk.Language() && utf8.ReadsBackAsItself(ansi, found_text)) return;
        utf8.Assign(expected_text, ansi);
        // XML readers turn carriage returns into line feeds, so a word holding one can fail the
        // test above and still match once converted.
        if (expected_text.find('\r') != std::string::npos) expected_text = AsXmlReadsText(expected_text);
        if (language == word_walk.Language() && found_text == expected_text) return;
        // This record has already left the walk, so it must be handed over here or it would be
        // lost to the comparison.
        words.Expected(Word{word_walk.Language(), expected_text});
      }
    }
    // The view points into FoundItems' text buffer, which the next element clears, so the matcher
    // gets a copy.
    words.Found(Word{language, std::string(found_text)});
  };
  // The structure's and the rules' findings are listed after the words'.
  FoundItems found(structure, languages, found_word, rules);
  try {
    document->Replay(found);
    // The Finish calls need the whole document: records it never reached can only now be reported
    // as missing. The word counts are copied after them because such records are counted as they
    // are drawn.
    found.Finish();
    rules.Finish();
    words.Finish();
    check.words = word_counts;
  } catch (const std::exception& e) {
    return Unreadable(check, e.what());
  }
  check.rules = structure.rules;
  for (Difference& d : structure.differences) check.Add(std::move(d));
  // Adds the differences that were counted but not kept. With 150 counted and 100 kept, the loop
  // adds 100 and this line the other 50; moving the elements out does not change the vector's
  // size.
  check.difference_count += structure.difference_count - structure.differences.size();
  check.Settle();
  return check;
}

}  // namespace hv::verify
