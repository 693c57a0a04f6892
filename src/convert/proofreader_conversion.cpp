#include "convert/proofreader_conversion.h"

#include <string_view>

#include "cds/client_dataset.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "xml/xml_dom.h"

namespace hv {
namespace {

// Indexed by the stored Language number.
constexpr const char16_t* kLanguageNames[] = {u"Pascal", u"C++", u"CPreProcessor", u"SQL",
                                              u"Assembler", u"Strings", u"Comments"};
// Indexed by the stored WhereReplace number.
constexpr const char16_t* kPlaceNames[] = {u"Anywhere", u"At the begining of a word", u"At the end of a word",
                                           u"Whole word only"};

xml::IXMLElement TextElement(xml::TXMLDocument& document, const char16_t* tag, std::string_view ansi_text,
                             const CodePage& code_page) {
  xml::IXMLElement element = document.CreateElement(tag);
  element->SetText(code_page.Decode(ansi_text));
  return element;
}

void FilterLanguage(cds::TClientDataSet& table, int language) {
  table.SetFilter("Language=" + std::to_string(language));
  table.SetFiltered(true);
  table.First();
}

}  // namespace

void ConvertProofreader(const std::string& data_directory, ConversionServices& services) {
  const CodePage& code_page = services.state.AnsiCodePage();
  cds::TClientDataSet dictionary(services.fs, code_page);
  cds::TClientDataSet replacement(services.fs, code_page);
  dictionary.LoadFromFile(data_directory + "Dictionary.cds");
  replacement.LoadFromFile(data_directory + "Replacement.cds");

  xml::IXMLDocument document = xml::CreateXMLDoc();
  document->SetKeepWhitespace(true);
  xml::IXMLElement root = document->CreateElement(u"CodeProofreader");
  xml::IXMLProcessingInstruction declaration =
      document->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  document->SetDocumentElement(root);
  document->InsertBefore(declaration, root);

  ConversionReport& report = services.Report();
  for (int language = 0; language < 7; ++language) {
    xml::IXMLElement rules = document->CreateElement(u"Rules");
    rules->SetAttribute(u"Language", kLanguageNames[language]);
    root->AppendChild(rules);

    FilterLanguage(replacement, language);
    xml::IXMLElement auto_correct_rules = document->CreateElement(u"AutoCorrectRules");
    rules->AppendChild(auto_correct_rules);
    for (; !replacement.Eof(); replacement.Next()) {
      xml::IXMLElement rule = document->CreateElement(u"AutoCorrectRule");
      int32_t place = replacement.FieldAsInteger("WhereReplace");
      if (place < 0 || place > 3) throw ERangeError(kRangeCheckError);
      rule->SetAttribute(u"Where", kPlaceNames[place]);
      auto_correct_rules->AppendChild(rule);
      rule->AppendChild(TextElement(*document, u"ReplaceWhat", replacement.FieldAsView("Typed"), code_page));
      rule->AppendChild(TextElement(*document, u"ReplaceWith", replacement.FieldAsView("Replace"), code_page));
      ++report.replacements;
    }

    FilterLanguage(dictionary, language);
    xml::IXMLElement entries = document->CreateElement(u"DictionaryEntries");
    rules->AppendChild(entries);
    for (; !dictionary.Eof(); dictionary.Next()) {
      entries->AppendChild(TextElement(*document, u"DictionaryEntry", dictionary.FieldAsView("Word"), code_page));
      ++report.words[static_cast<size_t>(language)];
    }
  }

  std::string output = data_directory + "CodeProofreader.xml";
  CommitOutcome outcome = document->SaveToFile(output, xml::OutputLayout::Indented, services.fs);
  report.status = ConversionStatus::kWritten;
  report.output = output;
  report.changed = true;
  if (outcome == CommitOutcome::kReplaced) report.backup = output + kBackupSuffix;
}

}  // namespace hv
