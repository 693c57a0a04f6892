// The peers of the XML conversions, each a whole process doing the same work by
// another means, for scripts/measure-conversions.sh to time beside hvconvert:
//
//   xml_peers libxml2|pugixml|one-pass DATA_DIR   the proofreader document from
//       Dictionary.cds and Replacement.cds (read as the conversion reads them), written
//       to DATA_DIR/peer-MODE.xml: by libxml2's xmlTextWriter, by a pugixml tree saved
//       indented, or by one pass of hand-written appends (the floor);
//   xml_peers copy DATA_DIR   the favorites floor: Fave.fav read once and as many bytes
//       as FavoriteFiles.xml written once, to DATA_DIR/peer-copy.xml.
//
// Each gives hvconvert's bytes exactly (scripts/measure-conversions.sh fails when one
// does not). pugixml builds the same tree and saves it indented; its line breaks are
// made CR LF on the way out and the one it puts after the root is dropped, and the text
// goes into the tree escaped as hvconvert escapes it (quotes too), saved without
// pugixml's own escaping. Every output takes the file-system steps hvconvert's takes
// (PutInPlace): written under another name, flushed to the disk, the old file kept as
// NAME.bak by a second link, renamed into place, the folder flushed.
#include <fcntl.h>
#include <libxml/xmlwriter.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "cds/client_dataset.h"
#include "core/ascii.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace {

constexpr const char* kLanguageNames[] = {"Pascal", "C++", "CPreProcessor", "SQL", "Assembler", "Strings", "Comments"};
constexpr const char* kPlaceNames[] = {"Anywhere", "At the begining of a word", "At the end of a word",
                                       "Whole word only"};
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// 8-bit text to UTF-8: ASCII as it is, the rest through the code page.
std::string_view ToUtf8(std::string_view ansi, const hv::CodePage& code_page, std::string& scratch) {
  if (hv::IsAscii(ansi)) return ansi;
  scratch = hv::Utf16ToUtf8(code_page.Decode(ansi));
  return scratch;
}

void Filter(hv::cds::TClientDataSet& table, int language) {
  table.SetFilter("Language=" + std::to_string(language));
  table.SetFiltered(true);
  table.First();
}

// Reads the tables as the conversion does and tells `writer` the document in order.
template <class Writer>
void Convert(const std::string& dir, const hv::CodePage& code_page, Writer& writer) {
  hv::cds::TClientDataSet dictionary(hv::RealFileSystem(), code_page);
  hv::cds::TClientDataSet replacement(hv::RealFileSystem(), code_page);
  dictionary.LoadFromFile(dir + "Dictionary.cds");
  replacement.LoadFromFile(dir + "Replacement.cds");
  writer.Begin();
  for (int language = 0; language < 7; ++language) {
    writer.StartRules(kLanguageNames[language]);
    Filter(replacement, language);
    writer.StartAutoCorrectRules(replacement.Eof());
    for (; !replacement.Eof(); replacement.Next()) {
      int place = replacement.FieldAsInteger("WhereReplace");
      writer.Rule(kPlaceNames[place & 3], replacement.FieldAsView("Typed"), replacement.FieldAsView("Replace"));
    }
    writer.EndAutoCorrectRules();
    Filter(dictionary, language);
    writer.StartEntries(dictionary.Eof());
    for (; !dictionary.Eof(); dictionary.Next()) writer.Entry(dictionary.FieldAsView("Word"));
    writer.EndEntries();
    writer.EndRules();
  }
  writer.End();
}

// The name a peer writes its output under before PutInPlace.
std::string Staged(const std::string& target) { return target + ".peer-tmp"; }

// What hvconvert does once a new file is written: the file flushed to the disk; an old
// target passes on its permission bits and stays as target.bak through a second link;
// the new file renamed over the target; the folder flushed.
void PutInPlace(const std::string& target) {
  std::string written = Staged(target);
  int fd = ::open(written.c_str(), O_WRONLY);
  if (fd < 0 || ::fsync(fd) != 0) std::perror(written.c_str());
  ::close(fd);
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    ::chmod(written.c_str(), old.st_mode & 07777);
    std::string backup = target + ".bak", staged_backup = Staged(backup);
    ::unlink(staged_backup.c_str());
    if (::link(target.c_str(), staged_backup.c_str()) != 0 || ::rename(staged_backup.c_str(), backup.c_str()) != 0)
      std::perror(backup.c_str());
  }
  if (::rename(written.c_str(), target.c_str()) != 0) std::perror(target.c_str());
  std::string folder = target.substr(0, target.rfind('/') + 1);
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0) std::perror(folder.c_str());
  ::close(dir);
}

// Output to a file descriptor in large writes, put in place at the end.
class FileOut {
 public:
  explicit FileOut(const std::string& path)
      : path_(path), fd_(::open(Staged(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) std::perror(path.c_str());
    buffer_.reserve(kChunk + 4096);
  }
  void Append(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kChunk) Drain();
  }
  void Close() {
    Drain();
    ::close(fd_);
    PutInPlace(path_);
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  void Drain() {
    if (::write(fd_, buffer_.data(), buffer_.size()) != static_cast<ssize_t>(buffer_.size())) std::perror("write");
    buffer_.clear();
  }
  std::string path_;
  int fd_;
  std::string buffer_;
};

// What each 8-bit byte becomes in the text: escaped as hvconvert escapes it, encoded
// through the code page.
class TextTable {
 public:
  explicit TextTable(const hv::CodePage& code_page) {
    for (int b = 0; b < 256; ++b) {
      char byte = static_cast<char>(b);
      switch (byte) {
        case '&': table_[b] = "&amp;"; break;
        case '<': table_[b] = "&lt;"; break;
        case '>': table_[b] = "&gt;"; break;
        case '"': table_[b] = "&quot;"; break;
        case '\'': table_[b] = "&apos;"; break;
        default: table_[b] = hv::Utf16ToUtf8(code_page.Decode(std::string_view(&byte, 1)));
      }
    }
  }
  const std::string& operator[](unsigned char byte) const { return table_[byte]; }

 private:
  std::string table_[256];
};

// libxml2's writer with the conversion's bytes: line starts and the empty-element form
// written raw, the quote its text escaping leaves alone given as a reference.
class LibXml2Writer {
 public:
  explicit LibXml2Writer(const std::string& path, const hv::CodePage& code_page)
      : path_(path), code_page_(code_page), writer_(xmlNewTextWriterFilename(Staged(path).c_str(), 0)) {}
  void Begin() {
    Raw(kDeclaration);
    Line(0);
    xmlTextWriterStartElement(writer_, X("CodeProofreader"));
  }
  void StartRules(const char* language) {
    Line(1);
    xmlTextWriterStartElement(writer_, X("Rules"));
    xmlTextWriterWriteAttribute(writer_, X("Language"), X(language));
  }
  void StartAutoCorrectRules(bool empty) { StartList("AutoCorrectRules", empty); }
  void Rule(const char* where, std::string_view what, std::string_view with) {
    Line(3);
    xmlTextWriterStartElement(writer_, X("AutoCorrectRule"));
    xmlTextWriterWriteAttribute(writer_, X("Where"), X(where));
    TextElement(4, "ReplaceWhat", what);
    TextElement(4, "ReplaceWith", with);
    Line(3);
    xmlTextWriterEndElement(writer_);
  }
  void EndAutoCorrectRules() { EndList(); }
  void StartEntries(bool empty) { StartList("DictionaryEntries", empty); }
  void Entry(std::string_view word) { TextElement(3, "DictionaryEntry", word); }
  void EndEntries() { EndList(); }
  void EndRules() {
    Line(1);
    xmlTextWriterEndElement(writer_);
  }
  void End() {
    Raw("\r\n");
    xmlTextWriterEndElement(writer_);
    xmlFreeTextWriter(writer_);
    PutInPlace(path_);
  }

 private:
  static const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
  void Raw(const char* s) { xmlTextWriterWriteRaw(writer_, X(s)); }
  void Line(int level) {
    static const std::string kSpaces(64, ' ');
    std::string line = "\r\n" + kSpaces.substr(0, 2 * static_cast<std::size_t>(level));
    Raw(line.c_str());
  }
  void StartList(const char* tag, bool empty) {
    Line(2);
    empty_ = empty;
    if (empty) {
      Raw(("<" + std::string(tag) + " />").c_str());
    } else {
      xmlTextWriterStartElement(writer_, X(tag));
    }
  }
  void EndList() {
    if (empty_) return;
    Line(2);
    xmlTextWriterEndElement(writer_);
  }
  void TextElement(int level, const char* tag, std::string_view ansi) {
    Line(level);
    xmlTextWriterStartElement(writer_, X(tag));
    std::string_view text = ToUtf8(ansi, code_page_, scratch_);
    for (std::size_t at; (at = text.find('\'')) != std::string_view::npos; text.remove_prefix(at + 1)) {
      piece_.assign(text.substr(0, at));
      xmlTextWriterWriteString(writer_, X(piece_.c_str()));
      Raw("&apos;");
    }
    piece_.assign(text);
    xmlTextWriterWriteString(writer_, X(piece_.c_str()));
    xmlTextWriterEndElement(writer_);
  }

  std::string path_;
  const hv::CodePage& code_page_;
  xmlTextWriterPtr writer_;
  bool empty_ = false;
  std::string scratch_, piece_;
};

// pugixml's tree, saved indented through a writer that makes its line breaks CR LF
// and drops the one after the root; the text goes in escaped already.
class PugiWriter {
 public:
  PugiWriter(const std::string& path, const hv::CodePage& code_page) : out_(path), text_(code_page) {}
  void Begin() {
    pugi::xml_node declaration = doc_.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    root_ = doc_.append_child("CodeProofreader");
  }
  void StartRules(const char* language) {
    rules_ = root_.append_child("Rules");
    rules_.append_attribute("Language") = language;
  }
  void StartAutoCorrectRules(bool) { list_ = rules_.append_child("AutoCorrectRules"); }
  void Rule(const char* where, std::string_view what, std::string_view with) {
    pugi::xml_node rule = list_.append_child("AutoCorrectRule");
    rule.append_attribute("Where") = where;
    Text(rule.append_child("ReplaceWhat"), what);
    Text(rule.append_child("ReplaceWith"), with);
  }
  void EndAutoCorrectRules() {}
  void StartEntries(bool) { list_ = rules_.append_child("DictionaryEntries"); }
  void Entry(std::string_view word) { Text(list_.append_child("DictionaryEntry"), word); }
  void EndEntries() {}
  void EndRules() {}
  void End() {
    CrLfWriter writer{out_};
    doc_.save(writer, "  ", pugi::format_indent | pugi::format_no_escapes, pugi::encoding_utf8);
    out_.Close();
  }

 private:
  // A line break goes out only when more follows it.
  struct CrLfWriter : pugi::xml_writer {
    explicit CrLfWriter(FileOut& out) : out(out) {}
    void write(const void* data, size_t size) override {
      std::string_view bytes(static_cast<const char*>(data), size);
      for (std::size_t at; (at = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(at + 1)) {
        Pending();
        out.Append(bytes.substr(0, at));
        line_break = true;
      }
      if (!bytes.empty()) Pending();
      out.Append(bytes);
    }
    void Pending() {
      if (line_break) out.Append("\r\n");
      line_break = false;
    }
    FileOut& out;
    bool line_break = false;
  };
  void Text(pugi::xml_node element, std::string_view ansi) {
    scratch_.clear();
    for (char c : ansi) scratch_ += text_[static_cast<unsigned char>(c)];
    element.append_child(pugi::node_pcdata).set_value(scratch_.c_str());
  }

  FileOut out_;
  TextTable text_;
  pugi::xml_document doc_;
  pugi::xml_node root_, rules_, list_;
  std::string scratch_;
};

// The floor: every piece appended once, the 8-bit text escaped and encoded through a
// table of what each byte becomes.
class OnePassWriter {
 public:
  OnePassWriter(const std::string& path, const hv::CodePage& code_page) : out_(path), table_(code_page) {}
  void Begin() { out_.Append(std::string(kDeclaration) + "\r\n<CodeProofreader>"); }
  void StartRules(const char* language) {
    out_.Append("\r\n  <Rules Language=\"");
    out_.Append(language);
    out_.Append("\">");
  }
  void StartAutoCorrectRules(bool empty) {
    empty_ = empty;
    out_.Append(empty ? "\r\n    <AutoCorrectRules />" : "\r\n    <AutoCorrectRules>");
  }
  void Rule(const char* where, std::string_view what, std::string_view with) {
    out_.Append("\r\n      <AutoCorrectRule Where=\"");
    out_.Append(where);
    out_.Append("\">\r\n        <ReplaceWhat>");
    Text(what);
    out_.Append("</ReplaceWhat>\r\n        <ReplaceWith>");
    Text(with);
    out_.Append("</ReplaceWith>\r\n      </AutoCorrectRule>");
  }
  void EndAutoCorrectRules() {
    if (!empty_) out_.Append("\r\n    </AutoCorrectRules>");
  }
  void StartEntries(bool empty) {
    empty_ = empty;
    out_.Append(empty ? "\r\n    <DictionaryEntries />" : "\r\n    <DictionaryEntries>");
  }
  void Entry(std::string_view word) {
    out_.Append("\r\n      <DictionaryEntry>");
    Text(word);
    out_.Append("</DictionaryEntry>");
  }
  void EndEntries() {
    if (!empty_) out_.Append("\r\n    </DictionaryEntries>");
  }
  void EndRules() { out_.Append("\r\n  </Rules>"); }
  void End() {
    out_.Append("\r\n</CodeProofreader>");
    out_.Close();
  }

 private:
  void Text(std::string_view ansi) {
    for (char c : ansi) out_.Append(table_[static_cast<unsigned char>(c)]);
  }
  FileOut out_;
  TextTable table_;
  bool empty_ = false;
};

int CopyFloor(const std::string& dir) {
  std::string input;
  int fd = ::open((dir + "Fave.fav").c_str(), O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return 1;
  input.resize(static_cast<std::size_t>(info.st_size));
  if (::read(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return 1;
  ::close(fd);
  struct stat output {};
  if (::stat((dir + "FavoriteFiles.xml").c_str(), &output) != 0) return 1;
  FileOut out(dir + "peer-copy.xml");
  for (off_t left = output.st_size; left > 0;) {
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(left), input.size());
    out.Append(std::string_view(input).substr(0, n));
    left -= static_cast<off_t>(n);
  }
  out.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xml_peers libxml2|pugixml|one-pass|copy DATA_DIR\n");
    return 2;
  }
  std::string mode = argv[1];
  std::string dir = std::string(argv[2]) + "/";
  if (mode == "copy") return CopyFloor(dir);
  const hv::CodePage& code_page = hv::AnsiCodePage();
  std::string path = dir + "peer-" + mode + ".xml";
  if (mode == "libxml2") {
    LibXml2Writer writer(path, code_page);
    Convert(dir, code_page, writer);
  } else if (mode == "pugixml") {
    PugiWriter writer(path, code_page);
    Convert(dir, code_page, writer);
  } else if (mode == "one-pass") {
    OnePassWriter writer(path, code_page);
    Convert(dir, code_page, writer);
  } else {
    std::fprintf(stderr, "unknown peer %s\n", mode.c_str());
    return 2;
  }
  return 0;
}
