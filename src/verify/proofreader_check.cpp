// Dictionary.cds and Replacement.cds against CodeProofreader.xml: the words and the
// auto-correct rules, each list in the conversion's order (language by language, each
// in table order), drawn from the tables as the document is read, so that memory does
// not grow with the dictionary.
#include <optional>
#include <string>

#include "cds/client_dataset.h"
#include "core/errors.h"
#include "verify/checks.h"
#include "verify/sequence_match.h"
#include "verify/xml_file_reader.h"

namespace hv::verify {
namespace {

const char* const kLanguages[] = {"Pascal", "C++", "CPreProcessor", "SQL", "Assembler", "Strings", "Comments"};
const char* const kPlaces[] = {"Anywhere", "At the begining of a word", "At the end of a word", "Whole word only"};

struct Word {
  std::string language, text;
  bool operator==(const Word&) const = default;
};
struct Rule {
  std::string language, where, what, with;
  bool operator==(const Rule&) const = default;
};

std::string Name(const Word& w) { return "the word \"" + w.text + "\" (" + w.language + ")"; }
std::string Name(const Rule& r) { return "the " + r.language + " rule \"" + r.what + "\" (" + r.where + ")"; }

// One table's records, language by language, as the conversion visits them.
class TableWalk {
 public:
  TableWalk(cds::TClientDataSet& table) : table_(table) {}
  // Positions on the next record; false after the last of the last language.
  bool Advance() {
    if (started_ && !table_.Eof()) table_.Next();
    started_ = true;
    while (table_.Eof() || language_ < 0) {
      if (++language_ == kLanguageCount) return false;
      table_.SetFilter("Language=" + std::to_string(language_));
      table_.SetFiltered(true);
      table_.First();
    }
    return true;
  }
  int Language() const { return language_; }

 private:
  cds::TClientDataSet& table_;
  int language_ = -1;
  bool started_ = false;
};

class FoundItems : public cds::XmlEventHandler {
 public:
  FoundItems(ConversionCheck& check, SequenceMatch<Word>& words, SequenceMatch<Rule>& rules)
      : check_(check), words_(words), rules_(rules) {}
  void StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) override {
    std::string parent = path_.empty() ? "" : path_.back();
    std::string tag(name);
    bool known = (parent.empty() && tag == "CodeProofreader") || (parent == "CodeProofreader" && tag == "Rules") ||
                 (parent == "Rules" && (tag == "AutoCorrectRules" || tag == "DictionaryEntries")) ||
                 (parent == "AutoCorrectRules" && tag == "AutoCorrectRule") ||
                 (parent == "AutoCorrectRule" && (tag == "ReplaceWhat" || tag == "ReplaceWith")) ||
                 (parent == "DictionaryEntries" && tag == "DictionaryEntry");
    if (!known) {
      if (parent != "?")
        check_.Add({DifferenceKind::kExtra, "the element " + tag + (parent.empty() ? "" : " in " + parent), "", "", ""});
      path_.push_back("?");
      return;
    }
    if (tag == "Rules") {
      language_.clear();
      for (const cds::XmlAttribute& a : attributes)
        if (a.name == "Language") language_ = a.value;
      std::string expected = rules_seen_ < kLanguageCount ? kLanguages[rules_seen_] : "";
      if (language_ != expected)
        check_.Add({expected.empty() ? DifferenceKind::kExtra : DifferenceKind::kChanged,
                    "the Rules element " + std::to_string(rules_seen_ + 1), "Language", expected, language_});
      ++rules_seen_;
    } else if (tag == "AutoCorrectRule") {
      rule_ = Rule{language_, "", "", ""};
      for (const cds::XmlAttribute& a : attributes)
        if (a.name == "Where") rule_.where = a.value;
    }
    text_.clear();
    path_.push_back(tag);
  }
  void EndElement() override {
    const std::string& tag = path_.back();
    if (tag == "DictionaryEntry") {
      words_.Found(Word{language_, text_});
    } else if (tag == "ReplaceWhat") {
      rule_.what = text_;
    } else if (tag == "ReplaceWith") {
      rule_.with = text_;
    } else if (tag == "AutoCorrectRule") {
      rules_.Found(rule_);
    }
    path_.pop_back();
  }
  void Characters(std::string_view text) override {
    if (!path_.empty() && (path_.back() == "DictionaryEntry" || path_.back() == "ReplaceWhat" ||
                           path_.back() == "ReplaceWith"))
      text_.append(text);
  }
  void DocumentType() override {}
  void Finish() {
    for (int n = rules_seen_; n < kLanguageCount; ++n)
      check_.Add({DifferenceKind::kMissing, "the Rules element of " + std::string(kLanguages[n]), "", "", ""});
  }

 private:
  ConversionCheck& check_;
  SequenceMatch<Word>& words_;
  SequenceMatch<Rule>& rules_;
  std::vector<std::string> path_;  // the open elements; "?" for one that is none of the document's
  std::string language_;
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

void CompareRules(ConversionCheck& check, const Rule& e, const Rule& f) {
  std::string item = Name(e);
  if (e.language != f.language) check.Add({DifferenceKind::kChanged, item, "language", e.language, f.language});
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
  if (!fs.FileExists(dictionary_name) && !fs.FileExists(replacement_name)) {
    check.status = CheckStatus::kNoInput;
    return check;
  }
  cds::TClientDataSet dictionary(fs, code_page);
  cds::TClientDataSet replacement(fs, code_page);
  std::string reading = dictionary_name;
  auto text = [&](std::string_view ansi) { return AsXmlReadsText(Utf16ToUtf8(code_page.Decode(ansi))); };
  try {
    dictionary.LoadFromFile(dictionary_name);
    reading = replacement_name;
    replacement.LoadFromFile(replacement_name);
  } catch (const std::exception& e) {
    check.status = CheckStatus::kUnreadable;
    check.reason = FullPath(reading) + ": " + e.what();
    return check;
  }
  if (!fs.FileExists(output)) {
    check.status = CheckStatus::kNoOutput;
    return check;
  }
  TableWalk word_walk(dictionary), rule_walk(replacement);
  SequenceMatch<Word> words({[&]() -> std::optional<Word> {
                               return InTable(dictionary_name, [&]() -> std::optional<Word> {
                                 if (!word_walk.Advance()) return std::nullopt;
                                 ++check.words[static_cast<std::size_t>(word_walk.Language())];
                                 return Word{kLanguages[word_walk.Language()], text(dictionary.FieldAsView("Word"))};
                               });
                             },
                             [&](const Word& w) { check.Add({DifferenceKind::kMissing, Name(w), "", "", ""}); },
                             [&](const Word& w) { check.Add({DifferenceKind::kExtra, Name(w), "", "", ""}); },
                             [&](const Word& e, const Word& f) {
                               if (e.language != f.language)
                                 check.Add({DifferenceKind::kChanged, Name(e), "language", e.language, f.language});
                               else
                                 check.Add({DifferenceKind::kChanged, Name(e), "text", e.text, f.text});
                             }});
  SequenceMatch<Rule> rules({[&]() -> std::optional<Rule> {
                               return InTable(replacement_name, [&]() -> std::optional<Rule> {
                                 if (!rule_walk.Advance()) return std::nullopt;
                                 int32_t place = replacement.FieldAsInteger("WhereReplace");
                                 if (place < 0 || place > 3)
                                   throw Exception("a rule's WhereReplace holds " + std::to_string(place) +
                                                   ", which the conversion cannot take");
                                 ++check.rules;
                                 return Rule{kLanguages[rule_walk.Language()], kPlaces[place],
                                             text(replacement.FieldAsView("Typed")),
                                             text(replacement.FieldAsView("Replace"))};
                               });
                             },
                             [&](const Rule& r) { check.Add({DifferenceKind::kMissing, Name(r), "", "", ""}); },
                             [&](const Rule& r) { check.Add({DifferenceKind::kExtra, Name(r), "", "", ""}); },
                             [&](const Rule& e, const Rule& f) { CompareRules(check, e, f); }});
  FoundItems found(check, words, rules);
  try {
    ReadXmlFile(fs, output, found);
    found.Finish();
    words.Finish();
    rules.Finish();
  } catch (const std::exception& e) {
    return Unreadable(check, e.what());
  }
  check.Settle();
  return check;
}

}  // namespace hv::verify
