/*
 * Writes one XML document from two tables, with a Rules element for each of seven languages that
 * holds the replacement rules and then the dictionary words of that language. Both tables are
 * loaded once and walked seven times, each time through a filter on Language. The document streams
 * into a ReplacementFile whose Commit comes last, so an exception on the way leaves the earlier
 * output as it was. The report's counters rise as elements are written, while its status and
 * output are set only after the commit.
 */
#include "convert/proofreader_conversion.h"

#include <string_view>

#include "cds/client_dataset.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "xml/xml_stream_writer.h"

namespace hv {
namespace {

// Indexed by the stored Language number.
constexpr const char16_t* kLanguageNames[] = {u"Pascal", u"C++", u"CPreProcessor", u"SQL",
                                              u"Assembler", u"Strings", u"Comments"};
// Indexed by the stored WhereReplace number.
constexpr const char16_t* kPlaceNames[] = {u"Anywhere", u"At the begining of a word", u"At the end of a word",
                                           u"Whole word only"};

void FilterLanguage(cds::TClientDataSet& table, int language) {
  table.SetFilter("Language=" + std::to_string(language));
  table.SetFiltered(true);
  // Puts the cursor on the first matching record, since the pass before left it at the end.
  table.First();
}

// The tags and attributes of the document, encoded once.
struct ProofreaderNames {
  // The ids come from `out` and are used with that writer alone.
  explicit ProofreaderNames(xml::XmlStreamWriter& out)
      : root(out.Name(u"CodeProofreader")),
        rules(out.Name(u"Rules")),
        language(out.Name(u"Language")),
        auto_correct_rules(out.Name(u"AutoCorrectRules")),
        auto_correct_rule(out.Name(u"AutoCorrectRule")),
        where(out.Name(u"Where")),
        replace_what(out.Name(u"ReplaceWhat")),
        replace_with(out.Name(u"ReplaceWith")),
        dictionary_entries(out.Name(u"DictionaryEntries")),
        dictionary_entry(out.Name(u"DictionaryEntry")) {}
  xml::XmlStreamWriter::NameId root, rules, language, auto_correct_rules, auto_correct_rule, where, replace_what,
      replace_with, dictionary_entries, dictionary_entry;
};

// The table's bytes are in the ANSI code page and the document is UTF-8, so the page has to come
// along for the conversion.
void WriteTextElement(xml::XmlStreamWriter& out, xml::XmlStreamWriter::NameId tag, std::string_view ansi_text,
                      const CodePage& code_page) {
  out.StartElement(tag);
  out.TextAnsi(ansi_text, code_page);
  out.EndElement();
}

}  // namespace

// Each element goes into the new file as soon as it is complete, so memory does not grow
// with the dictionary; the file replaces the old one only once the document is whole.
void ConvertProofreader(const std::string& data_directory, ConversionServices& services) {
  const CodePage& code_page = services.state.AnsiCodePage();
  cds::TClientDataSet dictionary(services.fs, code_page);
  cds::TClientDataSet replacement(services.fs, code_page);
  // Both tables are loaded before the replacement file is made, so a missing one raises before a
  // new file is begun.
  dictionary.LoadFromFile(data_directory + "Dictionary.cds");
  replacement.LoadFromFile(data_directory + "Replacement.cds");

  std::string output = data_directory + "CodeProofreader.xml";
  ReplacementFile file(services.fs, output, ReplacementStart::kEmpty);
  xml::XmlStreamWriter out(file.Content(), xml::CodePageOfEncoding(u"UTF-8"), xml::OutputLayout::Indented);
  const ProofreaderNames names(out);
  out.ProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  out.StartElement(names.root);

  ConversionReport& report = services.Report();
  // The total is taken before any filter is set, so that it covers the records of all languages
  // and not those of one pass.
  RecordWalk walk(services.control, report.key,
                  static_cast<std::int64_t>(dictionary.VisibleRecordCount() + replacement.VisibleRecordCount()));
  // The bound is the number of entries in kLanguageNames. A language without records still gets
  // its Rules element, with two empty lists in it.
  for (int language = 0; language < 7; ++language) {
    out.StartElement(names.rules);
    out.Attribute(names.language, kLanguageNames[language]);

    FilterLanguage(replacement, language);
    out.StartElement(names.auto_correct_rules);
    for (; !replacement.Eof(); replacement.Next()) {
      int32_t place = replacement.FieldAsInteger("WhereReplace");
      // Checked before the number indexes kPlaceNames: 3 gives "Whole word only", while 4 or -1
      // raises and the document is never committed.
      if (place < 0 || place > 3) throw ERangeError(kRangeCheckError);
      out.StartElement(names.auto_correct_rule);
      out.Attribute(names.where, kPlaceNames[place]);
      WriteTextElement(out, names.replace_what, replacement.FieldAsView("Typed"), code_page);
      WriteTextElement(out, names.replace_with, replacement.FieldAsView("Replace"), code_page);
      out.EndElement();
      ++report.replacements;
      walk.Step();
    }
    out.EndElement();

    FilterLanguage(dictionary, language);
    out.StartElement(names.dictionary_entries);
    for (; !dictionary.Eof(); dictionary.Next()) {
      WriteTextElement(out, names.dictionary_entry, dictionary.FieldAsView("Word"), code_page);
      ++report.words[static_cast<size_t>(language)];
      walk.Step();
    }
    out.EndElement();
    out.EndElement();
  }
  out.EndElement();
  out.Finish();

  CommitOutcome outcome = file.Commit();
  report.status = ConversionStatus::kWritten;
  report.output = output;
  // With kUnchanged the history leaves this output out, so a restore does not touch it.
  report.changed = outcome != CommitOutcome::kUnchanged;
  report.backup = file.Backup();
}

}  // namespace hv
