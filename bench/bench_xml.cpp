// Writing a proofreader-shaped document of a million dictionary entries: the document
// model built and saved, the streaming writer the conversions use, and beside them
// libxml2's xmlTextWriter writing the same elements with two-space indentation, a
// pugixml tree saved indented, and a one-pass writer of the same bytes (the floor).
// Run the memory benchmarks on their own first for their figures:
//   bench_xml --benchmark_filter=Memory ; bench_xml --benchmark_filter=Save
// Whole processes on real input files: scripts/measure-conversions.sh.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <pugixml.hpp>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "process_memory.h"
#include "xml/xml_dom.h"
#include "xml/xml_stream_writer.h"

namespace {

using hv::xml::IXMLDocument;
using hv::xml::IXMLElement;

constexpr int kEntries = 1000000;
constexpr int kLanguages = 7;
// Must stay in step with kLanguageNames8: the same index picks the name in either table. The
// document model and the stream writer take these UTF-16 names, and the other writers the 8-bit
// ones, so a change to one table alone would make the compared documents differ.
const char16_t* const kLanguageNames[kLanguages] = {u"Pascal", u"C++",      u"CPreProcessor", u"SQL",
                                                    u"Assembler", u"Strings", u"Comments"};
const char* const kLanguageNames8[kLanguages] = {"Pascal",    "C++",     "CPreProcessor", "SQL",
                                                 "Assembler", "Strings", "Comments"};

// Deterministic words of 8 to 20 characters; about one in twenty holds a markup
// character. Both writers draw the same sequence.
class WordSource {
 public:
  // A template, so that one sequence fills both UTF-16 and 8-bit strings. The number of draws does
  // not depend on the character type: one for the length, one for each letter, one to decide on
  // markup and, when that hits, two more. Changing this order changes every word that follows.
  template <typename String>
  void Next(String& word) {
    // Callers pass the same string for each entry, so its buffer can be reused over the million
    // calls.
    word.clear();
    int length = 8 + static_cast<int>(Draw() % 13);
    for (int i = 0; i < length; ++i) word.push_back(static_cast<typename String::value_type>('a' + Draw() % 26));
    // Overwrites a letter instead of adding one, so the length stays as drawn and a word holds at
    // most one markup character. Since C++17 the right side of an assignment is evaluated first,
    // so the character is drawn before its position.
    if (Draw() % 20 == 0) word[Draw() % length] = static_cast<typename String::value_type>("&<>\"'"[Draw() % 5]);
  }

 private:
  // A xorshift step: each call changes the state and returns it whole. A zero state would stay
  // zero for good, so the seed must not be zero.
  std::uint64_t Draw() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Each new WordSource starts from this seed, so a benchmark that makes one in every iteration
  // writes the same words every time.
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Shares out the entries so that the languages add up to exactly kEntries: 1,000,000 / 7 is
// 142,857 with 1 left over, so language 0 gets 142,858 and the other six 142,857.
int EntriesOf(int language) { return kEntries / kLanguages + (language < kEntries % kLanguages ? 1 : 0); }

// The element tree of the proofreader conversion, in its calling order.
IXMLDocument BuildDocument() {
  IXMLDocument doc = hv::xml::CreateXMLDoc();
  doc->SetKeepWhitespace(true);
  IXMLElement root = doc->CreateElement(u"CodeProofreader");
  auto declaration = doc->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  // The root goes in before the declaration because InsertBefore needs it as the reference node.
  doc->SetDocumentElement(root);
  doc->InsertBefore(declaration, root);
  WordSource words;
  std::u16string word;
  // Made once, before the loops, so that the million entries share these strings.
  const std::u16string kRules = u"Rules", kLanguage = u"Language", kAutoCorrectRules = u"AutoCorrectRules",
                       kDictionaryEntries = u"DictionaryEntries", kDictionaryEntry = u"DictionaryEntry";
  for (int language = 0; language < kLanguages; ++language) {
    IXMLElement rules = doc->CreateElement(kRules);
    rules->SetAttribute(kLanguage, kLanguageNames[language]);
    root->AppendChild(rules);
    rules->AppendChild(doc->CreateElement(kAutoCorrectRules));
    IXMLElement entries = doc->CreateElement(kDictionaryEntries);
    rules->AppendChild(entries);
    for (int i = 0, n = EntriesOf(language); i < n; ++i) {
      IXMLElement entry = doc->CreateElement(kDictionaryEntry);
      words.Next(word);
      // The text is a node of its own beside its element, which is why kNodes counts two for each
      // entry.
      entry->SetText(word);
      entries->AppendChild(entry);
    }
  }
  return doc;
}

// Elements and text nodes of BuildDocument().
constexpr double kNodes = 1 + 3 * kLanguages + 2.0 * kEntries;

// An unset or an empty TMPDIR falls back to /tmp. The process id keeps runs at the same time
// apart: process 1234 gets /tmp/hv_bench_xml.1234.xml for "hv_bench_xml".
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid()) + ".xml";
}

// Saves through the converter's file system keep each file they replace beside it, as a
// numbered backup.
void RemoveOutput(const std::string& path) {
  // Backups lie in the output's own directory, so that directory is searched for names that belong
  // to this output. If it cannot be opened, the error code leaves the iterator at its end and the
  // loop is skipped.
  const std::filesystem::path output(path);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), error)) {
    if (hv::IsBackupName(entry.path().filename().string(), output.filename().string())) {
      std::filesystem::remove(entry.path(), error);
    }
  }
  std::filesystem::remove(output, error);
}

// Opening at the end makes the first position the size. A file that cannot be opened counts as 0
// bytes, so it adds nothing to the throughput.
std::int64_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::int64_t>(in.tellg()) : 0;
}

double StatusBytes(const char* key) { return hv::bench::StatusKb(key) * 1024.0; }

// glibc counts blocks inside its arenas (uordblks) apart from large ones it maps directly
// (hblkhd). The sum is needed to see both.
double MallocInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_XmlBuildMemory(benchmark::State& state) {
  for (auto _ : state) {
    // VmHWM only ever rises, so the difference shows just the growth beyond any earlier peak of
    // the process. A second build could fit under the first one's peak and show nothing, hence the
    // single iteration.
    double peak_before = StatusBytes("VmHWM:");
    double heap_before = MallocInUse();
    IXMLDocument doc = BuildDocument();
    double peak_after = StatusBytes("VmHWM:");
    // Read while doc still holds the tree; after its release the heap figure would no longer show
    // what the nodes take.
    double heap_after = MallocInUse();
    // kNodes is 1 + 21 + 2,000,000 = 2,000,022, without the declaration and the attributes. A rise
    // of 100,001,100 bytes would thus give 50 bytes per node.
    state.counters["peak_bytes_per_node"] = (peak_after - peak_before) / kNodes;
    state.counters["heap_bytes_per_node"] = (heap_after - heap_before) / kNodes;
    state.counters["nodes"] = kNodes;
    benchmark::DoNotOptimize(doc.get());
  }
}
BENCHMARK(BM_XmlBuildMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_XmlBuildAndSave(benchmark::State& state) {
  std::string path = TempPath("hv_bench_xml");
  std::int64_t bytes = 0;
  for (auto _ : state) {
    IXMLDocument doc = BuildDocument();
    doc->SaveToFile(path, hv::xml::OutputLayout::Indented, hv::RealFileSystem());
    // Dropped before the clock stops, so that letting go of the tree is part of the measured time.
    doc.reset();
    // Finding the size opens the file again, which is no part of saving, so the clock stands still
    // for it.
    state.PauseTiming();
    bytes += FileSize(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  // Any value counts, even an empty one. The return also leaves the numbered backups in place.
  if (std::getenv("HV_BENCH_KEEP")) return;  // leave the file for a look
  RemoveOutput(path);
}
// With UseRealTime the rate comes from wall time, so waiting for the disk counts as well as CPU
// time.
BENCHMARK(BM_XmlBuildAndSave)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Saving alone, the document built once outside the timing.
void BM_XmlSaveOnly(benchmark::State& state) {
  std::string path = TempPath("hv_bench_xml_save");
  // The library may call this function several times while it settles on an iteration count, and
  // each call builds the document anew.
  IXMLDocument doc = BuildDocument();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    doc->SaveToFile(path, hv::xml::OutputLayout::Indented, hv::RealFileSystem());
    state.PauseTiming();
    bytes += FileSize(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  RemoveOutput(path);
}
BENCHMARK(BM_XmlSaveOnly)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_LibXml2TextWriterSave(benchmark::State& state) {
  std::string path = TempPath("hv_bench_libxml2");
  std::int64_t bytes = 0;
  auto x = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
  for (auto _ : state) {
    // The 0 asks for no compression.
    xmlTextWriterPtr writer = xmlNewTextWriterFilename(path.c_str(), 0);
    if (!writer) {
      state.SkipWithError("cannot create the libxml2 output file");
      break;
    }
    xmlTextWriterSetIndent(writer, 1);
    xmlTextWriterSetIndentString(writer, x("  "));
    xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(writer, x("CodeProofreader"));
    WordSource words;
    std::string word;
    for (int language = 0; language < kLanguages; ++language) {
      xmlTextWriterStartElement(writer, x("Rules"));
      xmlTextWriterWriteAttribute(writer, x("Language"), x(kLanguageNames8[language]));
      xmlTextWriterStartElement(writer, x("AutoCorrectRules"));
      xmlTextWriterEndElement(writer);
      xmlTextWriterStartElement(writer, x("DictionaryEntries"));
      for (int i = 0, n = EntriesOf(language); i < n; ++i) {
        words.Next(word);
        xmlTextWriterWriteElement(writer, x("DictionaryEntry"), x(word.c_str()));
      }
      xmlTextWriterEndElement(writer);
      xmlTextWriterEndElement(writer);
    }
    // Also closes CodeProofreader, which the loop leaves open: its two end calls per language
    // close DictionaryEntries and Rules.
    xmlTextWriterEndDocument(writer);
    // Closes the file too, so it has to come before the size is read.
    xmlFreeTextWriter(writer);
    state.PauseTiming();
    bytes += FileSize(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  RemoveOutput(path);
}
BENCHMARK(BM_LibXml2TextWriterSave)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The conversions' way: each element written as it is complete, into a new file that
// replaces the old one at the end.
void BM_StreamWriterSave(benchmark::State& state) {
  std::string path = TempPath("hv_bench_stream");
  const hv::CodePage& code_page = hv::CodePage::Get(1252);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    hv::ReplacementFile file(hv::RealFileSystem(), path, hv::ReplacementStart::kEmpty);
    hv::xml::XmlStreamWriter out(file.Content(), hv::xml::kCodePageUtf8, hv::xml::OutputLayout::Indented);
    // Names come from the writer that uses them, so they are made again for each iteration's
    // writer, but only once for all its entries.
    const auto root = out.Name(u"CodeProofreader"), rules = out.Name(u"Rules"), language_name = out.Name(u"Language"),
               auto_correct_rules = out.Name(u"AutoCorrectRules"), entries = out.Name(u"DictionaryEntries"),
               entry = out.Name(u"DictionaryEntry");
    out.ProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
    out.StartElement(root);
    WordSource words;
    std::string word;
    for (int language = 0; language < kLanguages; ++language) {
      out.StartElement(rules);
      out.Attribute(language_name, kLanguageNames[language]);
      out.StartElement(auto_correct_rules);
      out.EndElement();
      out.StartElement(entries);
      for (int i = 0, n = EntriesOf(language); i < n; ++i) {
        words.Next(word);
        out.StartElement(entry);
        out.TextAnsi(word, code_page);
        out.EndElement();
      }
      out.EndElement();
      out.EndElement();
    }
    out.EndElement();
    // The document must be complete before Commit puts the file at path, where FileSize then looks
    // for it.
    out.Finish();
    file.Commit();
    state.PauseTiming();
    bytes += FileSize(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  RemoveOutput(path);
}
BENCHMARK(BM_StreamWriterSave)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

pugi::xml_document BuildPugixmlDocument() {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("CodeProofreader");
  WordSource words;
  std::string word;
  for (int language = 0; language < kLanguages; ++language) {
    pugi::xml_node rules = root.append_child("Rules");
    rules.append_attribute("Language") = kLanguageNames8[language];
    rules.append_child("AutoCorrectRules");
    pugi::xml_node entries = rules.append_child("DictionaryEntries");
    for (int i = 0, n = EntriesOf(language); i < n; ++i) {
      words.Next(word);
      // pugixml copies the value, so word can be reused for the next entry. The separate text
      // child gives two nodes per entry, as in BuildDocument, so kNodes fits here too.
      entries.append_child("DictionaryEntry").append_child(pugi::node_pcdata).set_value(word.c_str());
    }
  }
  return doc;
}

void BM_PugixmlBuildMemory(benchmark::State& state) {
  for (auto _ : state) {
    double peak_before = StatusBytes("VmHWM:");
    pugi::xml_document doc = BuildPugixmlDocument();
    state.counters["peak_bytes_per_node"] = (StatusBytes("VmHWM:") - peak_before) / kNodes;
    benchmark::DoNotOptimize(doc.first_child());
  }
}
BENCHMARK(BM_PugixmlBuildMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PugixmlBuildAndSave(benchmark::State& state) {
  std::string path = TempPath("hv_bench_pugixml");
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Lives to the end of the loop body, after ResumeTiming, so freeing the tree is timed here as
    // well.
    pugi::xml_document doc = BuildPugixmlDocument();
    doc.save_file(path.c_str(), "  ", pugi::format_indent, pugi::encoding_utf8);
    state.PauseTiming();
    bytes += FileSize(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  RemoveOutput(path);
}
BENCHMARK(BM_PugixmlBuildAndSave)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The floor: the same bytes appended once each and written in large pieces.
void BM_OnePassSave(benchmark::State& state) {
  std::string path = TempPath("hv_bench_one_pass");
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<CodeProofreader>";
    WordSource words;
    std::string word;
    auto drain = [&] {
      std::fwrite(out.data(), 1, out.size(), file);
      out.clear();
    };
    for (int language = 0; language < kLanguages; ++language) {
      out += "\r\n  <Rules Language=\"";
      out += kLanguageNames8[language];
      out += "\">\r\n    <AutoCorrectRules />\r\n    <DictionaryEntries>";
      for (int i = 0, n = EntriesOf(language); i < n; ++i) {
        words.Next(word);
        out += "\r\n      <DictionaryEntry>";
        // A word such as abcd"fgh grows from 8 to 13 characters, as its quote becomes &quot;.
        for (char c : word) {
          switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
          }
        }
        out += "</DictionaryEntry>";
        // Checked after whole entries, so the buffer passes 1,048,576 bytes by little: an entry
        // adds at most 25 + 25 + 18 = 68 bytes, the middle figure being 19 letters and a
        // six-character entity.
        if (out.size() > (1 << 20)) drain();
      }
      out += "\r\n    </DictionaryEntries>\r\n  </Rules>";
    }
    out += "\r\n</CodeProofreader>";
    // Writes what is left below the threshold, together with the closing tags.
    drain();
    // stdio may still hold buffered bytes, so the file is closed before its size is taken.
    std::fclose(file);
    state.PauseTiming();
    bytes += FileSize(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  RemoveOutput(path);
}
BENCHMARK(BM_OnePassSave)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
