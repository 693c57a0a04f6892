// Bad files and bad requests: each fails with its own clear message, never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "cds/cds_errors.h"
#include "cds/client_dataset.h"
#include "cds_test_tables.h"
#include "core/errors.h"
#include "core/little_endian.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "support/memory_file_system.h"
#include "support/fixtures.h"

namespace hv::cds::testing {
namespace {

// Runs `load` and returns the EDatabaseError's message ("" and a failure if none).
std::string LoadError(const std::string& bytes) {
  TestTable table;
  // Only EDatabaseError is caught. Anything else a load throws escapes to the test framework and
  // fails the test, so a wrong exception type cannot pass as a message.
  try {
    Load(table, bytes);
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  // ADD_FAILURE records the failure and carries on, which a function returning a string needs: the
  // fatal FAIL compiles only where the return type is void.
  ADD_FAILURE() << "loaded without an error";
  return "";
}

// Overwrites four bytes in place, low byte first, so the file keeps its length and the later
// offsets stay true. The string must hold at least four bytes from `at` on.
void Patch32(std::string& s, std::size_t at, std::uint32_t v) { WriteLE<std::uint32_t>(&s[at], v); }

// Offsets in the worked example (see reader_test.cpp).
constexpr std::size_t kRowCountAt = 14;
constexpr std::size_t kPropertiesAt = 18;
// A 16-bit number, the last field of the 24-byte header. The example holds A2 00 here, which is
// kFirstRowAt.
constexpr std::size_t kDataOffsetAt = 22;
// The first descriptor starts at 24 with a length byte and the name (02 49 64), so its type word
// follows at 24 + 3 = 27.
constexpr std::size_t kIdTypeWordAt = 27;
// The parameters start at 0x5C with a 2-byte count. CHANGE_LOG and its length byte take 11 bytes
// and its type word 4, so the element count is at 0x5E + 15 = 0x6D.
constexpr std::size_t kChangeLogCountAt = 0x6D;
// The log is a run of 32-bit numbers, three to an entry: a row, its previous version (0 for none)
// and a status. Entries are therefore 12 bytes apart; the example holds (3, 1, 8), (4, 0, 4) and
// (2, 0, 2).
constexpr std::size_t kChangeLogAt = 0x71;
// Row 1 has its status byte at +0, the field states at +1, Id at +2, the length byte of Word at +6
// with its text at +7, and the 32-bit length of Note at +9.
constexpr std::size_t kFirstRowAt = 0xA2;

TEST(CdsFailures, NotADatapacket) {
  // The third input is the four-byte binary signature cut one byte short, so a partial match must
  // not count as binary. Markup such as <html/> is not taken for a datapacket either, while the
  // <?xml opening below gets as far as the check of the root element.
  for (std::string bytes : {std::string(), std::string("hello"), std::string("\x96\x19\xE0"), std::string("<html/>")})
    EXPECT_EQ(LoadError(bytes), "test.cds is not a client-dataset table (neither a binary nor an XML datapacket)");
  EXPECT_EQ(LoadError("<?xml version=\"1.0\"?><TABLE/>"),
            "test.cds is not a valid XML datapacket: the root element is <TABLE>, not <DATAPACKET>");
}

TEST(CdsFailures, TruncatedBinaryFileNamesWhereItEnds) {
  const std::string full = Write(WorkedExample(), Form::kBinary);
  // Each length cuts a different part of the file. 10 lies within the 24-byte header, 30 within
  // the type word of Id at 27 to 30, 0x65 within the name CHANGE_LOG, and 0x70 leaves three of the
  // four bytes of its element count. kFirstRowAt + 12 likewise leaves three bytes of the memo
  // length in row 1.
  struct {
    std::size_t length;
    const char* message;
  } cases[] = {
      {10, "test.cds is damaged: the file ends inside the header"},
      {30, "test.cds is damaged: the file ends inside the field descriptors"},
      {0x65, "test.cds is damaged: the file ends inside the dataset parameters"},
      {0x70, "test.cds is damaged: the file ends inside a dataset parameter"},
      {kFirstRowAt + 12, "test.cds is damaged: the file ends inside row 1"},
      {full.size() - 1, "test.cds is damaged: the file ends inside row 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadError(full.substr(0, c.length)), c.message) << c.length;
  // Every other cut fails too, with the file named.
  for (std::size_t n = 4; n < full.size(); ++n)
    EXPECT_NE(LoadError(full.substr(0, n)).find("test.cds"), std::string::npos) << n;
}

TEST(CdsFailures, TruncatedXmlFileIsNotWellFormed) {
  const std::string full = Write(WorkedExample(), Form::kXmlAnsi);
  // The last length drops only the final byte, so a document that is complete but for its closing
  // bracket must fail as well.
  for (std::size_t n : {std::size_t{80}, full.size() / 2, full.size() - 1}) {
    std::string message = LoadError(full.substr(0, n));
    // Only the start of the message is compared, since the rest depends on where the parser
    // stopped. rfind with position 0 can match only at the very beginning, which makes it a
    // starts-with test.
    EXPECT_EQ(message.rfind("test.cds is not a well-formed XML datapacket: ", 0), 0u) << n << ": " << message;
  }
}

TEST(CdsFailures, CountsAndLengthsBeyondTheData) {
  const std::string base = Write(WorkedExample(), Form::kBinary);
  // Each patch damages one thing in an otherwise good file, so the expected message shows which
  // check must catch it. The numbers follow from the example: its rows take 15 + 9 + 9 + 8 = 41
  // bytes, and its metadata ends at 0xA2 = 162. Field count bytes FF 7F make 32767 fields. In the
  // unfetched blob the length 2 stays in the low bits and only the top bit is added. Field states
  // are two bits each with the first field lowest, so 0x03 gives Id state 3.
  struct {
    const char* what;
    std::function<void(std::string&)> patch;
    const char* message;
  } cases[] = {
      {"row count", [](std::string& s) { Patch32(s, kRowCountAt, 1000000); },
       "test.cds is damaged: the header counts 1000000 rows, more than the 41 bytes after the metadata can hold"},
      {"field count", [](std::string& s) { s[12] = '\xFF'; s[13] = '\x7F'; },
       "test.cds is damaged: the file ends inside the field descriptors"},
      {"change-log count", [](std::string& s) { Patch32(s, kChangeLogCountAt, 0x7FFFFFFF); },
       "test.cds is damaged: the file ends inside a dataset parameter"},
      {"memo length", [](std::string& s) { Patch32(s, kFirstRowAt + 9, 0x7FFFFFF0); },
       "test.cds is damaged: the file ends inside row 1"},
      {"unfetched blob", [](std::string& s) { Patch32(s, kFirstRowAt + 9, 0x80000002); },
       "test.cds is damaged: row 1 holds a blob in field 'Note' that was never fetched from its server"},
      {"trailing bytes", [](std::string& s) { s += "xyz"; },
       "test.cds is damaged: 3 bytes follow the last of the 4 rows the header counts"},
      {"data offset", [](std::string& s) { s[kDataOffsetAt] = '\x10'; },
       "test.cds is damaged: the rows should start at offset 16, but the metadata ends at 162"},
      {"no metadata", [](std::string& s) { s[kPropertiesAt] = 0; },
       "test.cds cannot be loaded as a table: the datapacket holds no metadata"},
      {"field state 3", [](std::string& s) { s[kFirstRowAt + 1] = 0x03; },
       "test.cds is damaged: row 1 gives field 'Id' an invalid state"},
      {"log beyond rows", [](std::string& s) { Patch32(s, kChangeLogAt, 9); },
       "test.cds is damaged: the change log names row 9 after row 1, but the file holds 4 rows"},
      {"own predecessor", [](std::string& s) { Patch32(s, kChangeLogAt + 4, 3); },
       "test.cds is damaged: the change log makes row 3 its own previous version"},
      {"version cycle", [](std::string& s) {
         // (3, 1, 8) and (1, 3, 8): two rows each replacing the other.
         Patch32(s, kChangeLogAt + 12, 1);
         // This overwrites the second entry, formerly (4, 0, 4). The first entry stays as it was,
         // so following previous versions from row 3 leads to row 1 and back again without end
         // unless the reader notices.
         Patch32(s, kChangeLogAt + 16, 3);
         Patch32(s, kChangeLogAt + 20, 8);
       },
       "test.cds is damaged: the change log links versions in a cycle"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh copy, so one patch never adds to the damage of another.
    std::string bytes = base;
    c.patch(bytes);
    EXPECT_EQ(LoadError(bytes), c.message) << c.what;
  }
}

// The type word has the type code in its high half and the size in its low half: Id is normally
// 0x00010004, a signed integer of 4 bytes. 0x00010003 keeps the code but gives a size no integer
// has. For a string the low half is the width of the length prefix, 1 for Word, so 0x00490008 is
// refused for its prefix of 8.
TEST(CdsFailures, UnreadableFieldTypesAreRefusedByName) {
  const std::string base = Write(WorkedExample(), Form::kBinary);
  struct {
    std::uint32_t type_word;
    const char* type;
  } cases[] = {
      {0x050E0002, "nested table"}, {0x018D0004, "array"}, {0x010F0004, "reference"},
      {0x00500004, "big decimal"}, {0x00000004, "unknown (0)"}, {0x00010003, "signed integer of size 3"}, {0x00490008, "string with a length prefix of 8"},
  };
  for (const auto& c : cases) {
    std::string bytes = base;
    Patch32(bytes, kIdTypeWordAt, c.type_word);
    std::string message = LoadError(bytes);
    // Only the beginning is compared, up to the type's name; the XML cases below pin the whole
    // sentence.
    EXPECT_EQ(message.rfind(std::string("test.cds: field 'Id' has type ") + c.type, 0), 0u) << message;
  }
  // The head stops inside the fieldtype attribute, so each case supplies the type name and closes
  // the document. An unrecognised name is quoted as written, while ADT is recognised and refused
  // because its XML form is not known.
  const std::string head =
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"Rows\" fieldtype=\"";
  EXPECT_EQ(LoadError(head + "nested\"/></FIELDS></METADATA><ROWDATA/></DATAPACKET>"),
            "test.cds: field 'Rows' has type 'nested', which this reader cannot read");
  EXPECT_EQ(LoadError(head + "ADT\"/></FIELDS></METADATA><ROWDATA/></DATAPACKET>"),
            "test.cds: field 'Rows' has type ADT (its XML form is not known), which this reader cannot read");
}

TEST(CdsFailures, BadXmlDatapackets) {
  std::string good = Write(WorkedExample(), Form::kXmlAnsi);
  // Changes the first occurrence only, so Id="1" means row 1 although row 3 has the same text. If
  // `from` is missing, find returns npos and replace throws std::out_of_range, so a changed writer
  // layout fails the test rather than loading an undamaged file.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // XML 1.0 does not allow the character 01 in a document. The letter after it must not be a hex
  // digit, or the compiler would read it as part of the escape: "\x01b" would be the single byte
  // 1B.
  EXPECT_EQ(LoadError(replaced("Word=\"ab\"", "Word=\"a\x01z\"")).rfind("test.cds is not a well-formed XML datapacket: ", 0), 0u);
  // The declared entity is never used; the declaration alone is enough for the refusal, so no
  // entity is ever expanded.
  EXPECT_EQ(LoadError(replaced("  <DATAPACKET", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><DATAPACKET")),
            "test.cds is not a valid XML datapacket: it holds a document type declaration, which a datapacket never has");
  EXPECT_EQ(LoadError(replaced("Id=\"1\"", "Id=\"x1\"")),
            "test.cds: row 1 holds 'x1' for field 'Id', which is not a valid i4 value");
  // The value is well formed but exceeds 2147483647, the largest 32-bit integer. It must be
  // refused, not cut to its low bits.
  EXPECT_EQ(LoadError(replaced("Id=\"2\"", "Id=\"99999999999\"")),
            "test.cds: row 2 holds '99999999999' for field 'Id', which is not a valid i4 value");
  // A conversion that skips a leading plus and parses the rest would accept this as -2.
  EXPECT_EQ(LoadError(replaced("Id=\"2\"", "Id=\"+-2\"")),
            "test.cds: row 2 holds '+-2' for field 'Id', which is not a valid i4 value");
  // The binary form keeps this status in one byte. Narrowed to a byte, 300 would quietly become
  // 44.
  EXPECT_EQ(LoadError(replaced("RowState=\"8\"", "RowState=\"300\"")),
            "test.cds is not a valid XML datapacket: row 3 has RowState=\"300\"");
  // The new row goes in ahead of the existing ones, so it is the one the message calls row 1.
  EXPECT_EQ(LoadError(replaced("<ROWDATA>", "<ROWDATA><ROW Id=\"1\"><X/></ROW>")),
            "test.cds is not a valid XML datapacket: row 1 holds an element <X>; this reader reads no nested rows");
  // The root element is closed again so that the document stays well formed and only the missing
  // ROWDATA can be at fault.
  std::string no_rows = good.substr(0, good.find("<ROWDATA>")) + "</DATAPACKET>";
  EXPECT_EQ(LoadError(no_rows), "test.cds is not a valid XML datapacket: the ROWDATA element is missing");
  // The same broken link as the "own predecessor" case of the binary form, with the same message.
  EXPECT_EQ(LoadError(replaced("3 1 8", "3 3 8")), "test.cds is damaged: the change log makes row 3 its own previous version");
}

// A key element names a field of the table. A 32-bit one holds nothing else: where it
// would keep the flags of the 16-bit form is not known, so nothing is guessed.
TEST(CdsFailures, KeyElementsThatNameNoFieldAreRefused) {
  // With two fields, 1 and 2 are the only valid field numbers in a key.
  CdsTableSpec two_fields;
  two_fields.fields = {{"Id", CdsField::kInteger}, {"Word", CdsField::kString, 10}};
  two_fields.rows = {{CdsValue::Int(1), CdsValue::Str("a")}};
  const std::vector<Form> every_form = {Form::kBinary, Form::kXmlAnsi, Form::kXmlUtf8};
  const std::string unknown_bits = ", a 32-bit element with bits set beyond a field number, whose meaning is not known";
  const std::string no_field = "test.cds is damaged: the ";
  struct {
    const char* what;
    std::vector<int> default_order, primary_key;
    int element_size;
    // XML writes the elements as plain decimal numbers without a width, so 0x8002 there reads as
    // field 2 with the 16-bit descending flag. That case is therefore binary only. 0x10001 does
    // not fit 16 bits and fails in every form.
    std::vector<Form> forms;
    std::string message;
  } cases[] = {
      {"bits above the field number", {0x10001}, {}, 4, every_form,
       "test.cds cannot be loaded: the DEFAULT_ORDER parameter holds 65537 (0x10001)" + unknown_bits},
      {"the descending flag of the 16-bit form", {0x8002}, {}, 4, {Form::kBinary},
       "test.cds cannot be loaded: the DEFAULT_ORDER parameter holds 32770 (0x8002)" + unknown_bits},
      {"a field beyond the table", {2}, {3}, 4, every_form,
       no_field + "PRIMARY_KEY parameter holds 3, but the table has no field 3 (its fields are numbered 1 to 2)"},
      {"a flagged field beyond the table", {0x8003}, {}, 2, every_form,
       no_field + "DEFAULT_ORDER parameter holds 32771, but the table has no field 3 (its fields are numbered 1 to 2)"},
      {"field 0", {}, {0}, 2, every_form,
       no_field + "PRIMARY_KEY parameter holds 0, but the table has no field 0 (its fields are numbered 1 to 2)"},
  };
  for (const auto& c : cases) {
    // In the flagged case 0x8003 is 32771: the message shows the whole element, but the field it
    // names is 3, with the flag taken off. Where both keys are set, the default order 2 is valid,
    // so the primary key is what fails.
    CdsTableSpec table_spec = two_fields;
    table_spec.default_order = c.default_order;
    table_spec.primary_key = c.primary_key;
    table_spec.key_element_size = c.element_size;
    for (Form form : c.forms)
      EXPECT_EQ(LoadError(Write(table_spec, form)), c.message) << c.what << ", " << FormName(form);
  }
  std::string xml = Write(two_fields, Form::kXmlAnsi);
  // A replacement of length 0 inserts the text. Element 1 is valid, so the check has to go past
  // the first element to find 7.
  xml.replace(xml.find("LCID="), 0, "UNIQUE_KEY=\"1 7\" ");
  EXPECT_EQ(LoadError(xml),
            no_field + "UNIQUE_KEY parameter holds 7, but the table has no field 7 (its fields are numbered 1 to 2)");
  CdsTableSpec byte_keys = two_fields;
  byte_keys.default_order = {1};
  std::string binary = Write(byte_keys, Form::kBinary);
  // 0D is the length of the name, and the literal is split so that the D of DEFAULT is not read as
  // part of the escape. Skipping 1 + 13 bytes reaches the low byte of the type word, which holds
  // the element size.
  binary[binary.find("\x0D" "DEFAULT_ORDER") + 14] = 1;  // elements of one byte
  EXPECT_EQ(LoadError(binary), no_field + "DEFAULT_ORDER parameter is not an array of 16-bit or 32-bit numbers");
}

// Names and values taken from the file reach a message escaped, never raw.
TEST(CdsFailures, FileBytesInMessagesAreEscaped) {
  CdsTableSpec table_spec;
  // The name holds the escape sequence that clears a terminal, then E9, an accented letter in code
  // page 1252. The control character must come out as \x1B, while the letter is printed as UTF-8.
  table_spec.fields = {{"N\x1B[2J\xE9", CdsField::kInteger}};
  table_spec.rows = {{CdsValue::Int(1)}};
  std::string binary = Write(table_spec, Form::kBinary);
  binary[ReadLE<std::uint16_t>(binary.data() + kDataOffsetAt) + 1] = 0x03;  // an invalid field state
  EXPECT_EQ(LoadError(binary), "test.cds is damaged: row 1 gives field 'N\\x1B[2J\xC3\xA9' an invalid state");
  std::string xml = Write(WorkedExample(), Form::kXmlUtf8);
  // The line feed is written as a character reference because a raw one in an attribute would be
  // normalised to a space. C2 9B is the control character U+009B, so controls above 7F must be
  // escaped too.
  xml.replace(xml.find("Id=\"1\""), 6, "Id=\"1&#10;\xC2\x9B\"");
  EXPECT_EQ(LoadError(xml), "test.cds: row 1 holds '1\\x0A\\u009B' for field 'Id', which is not a valid i4 value");
}

// Empty rows of a very wide XML table would take far more memory than the file.
TEST(CdsFailures, WideEmptyXmlRowsAreRefusedBeforeTheyExhaustMemory) {
  std::string xml = "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  for (int i = 0; i < 2000; ++i) xml += "<FIELD attrname=\"f" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
  xml += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  // Each row costs 6 bytes in the file but stands for 2000 values: about 1.2 MB of rows would
  // become 400 million values in memory.
  for (int i = 0; i < 200000; ++i) xml += "<ROW/>";
  xml += "</ROWDATA></DATAPACKET>";
  std::string message = LoadError(xml);
  // The limit itself is left out of the comparison, so it can change without breaking this test.
  EXPECT_EQ(message.rfind("test.cds cannot be loaded: its rows would need more than ", 0), 0u) << message;
  EXPECT_NE(message.find("(2000 fields, most of them without a value)"), std::string::npos) << message;
}

TEST(CdsFailures, AFailedLoadKeepsTheTableHeld) {
  TestTable table;
  Load(table, Write(DictionaryTable(), Form::kBinary));
  // The second load fails on a table that already holds data. The record count and the current
  // record must be those of the first load, so a load may replace the held table only once it has
  // succeeded.
  EXPECT_THROW(Load(table, "junk"), EDatabaseError);
  EXPECT_EQ(table.VisibleRecordCount(), 8u);
  EXPECT_EQ(table.FieldAsString("Word"), "begin");
}

// A file system that hands out one file, recording how it was opened; its stream can
// be made to fail.
class OneFileSystem : public test::ForwardingFileSystem {
 public:
  OneFileSystem(std::string path, std::string bytes, bool failing)
      : ForwardingFileSystem(RealFileSystem()), path_(std::move(path)), bytes_(std::move(bytes)), failing_(failing) {}
  bool FileExists(const std::string& path) override { return path == path_; }
  bool DirectoryExists(const std::string&) override { return false; }
  // The path and mode are recorded before the path is checked, so a refused open leaves its trace
  // as well.
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
    opened_path = path;
    opened_mode = mode;
    if (path != path_) throw EFOpenError("Cannot open file " + FullPath(path));
    if (failing_) return std::make_unique<FailingStream>();
    return std::make_unique<MemoryStream>(bytes_);
  }
  std::string MakeTempFile(const std::string&) override { return ""; }
  bool DeleteFile(const std::string&) override { return false; }
  std::string opened_path;
  std::uint16_t opened_mode = 0xFFFF;

 private:
  class FailingStream : public MemoryStream {
   public:
    // The stream holds 100 bytes but Read delivers none, as when a file opens and its contents
    // then cannot be read.
    FailingStream() : MemoryStream(std::string(100, 'x')) {}
    std::int64_t Read(void*, std::int64_t) override { return 0; }
  };
  std::string path_, bytes_;
  bool failing_;
};

TEST(CdsFailures, OpensThroughTheFileSystemForReadingDenyingWrites) {
  OneFileSystem fs("data/Dictionary.cds", Write(DictionaryTable(), Form::kBinary), false);
  TClientDataSet table(fs, CodePage::Get(1252));
  table.LoadFromFile("data/Dictionary.cds");
  EXPECT_EQ(fs.opened_path, "data/Dictionary.cds");
  EXPECT_EQ(fs.opened_mode, kOpenRead | kShareDenyWrite);
  EXPECT_EQ(table.VisibleRecordCount(), 8u);
  // Here the open succeeds and the read fails. The caller still gets EFOpenError, with the same
  // words as for a file that cannot be opened.
  OneFileSystem broken("data/Dictionary.cds", "", true);
  TClientDataSet unreadable(broken, CodePage::Get(1252));
  try {
    unreadable.LoadFromFile("data/Dictionary.cds");
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + FullPath("data/Dictionary.cds"));
  }
}

TEST(CdsFailures, MissingOrUnreadableFile) {
  hv::test::ScratchDir dir;
  TestTable table;
  const std::string missing = dir.File("Dictionary.cds");
  try {
    table.LoadFromFile(missing);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + FullPath(missing));
  }
  EXPECT_THROW(table.LoadFromFile(dir.Path()), EFOpenError);  // a directory
  // This file exists and can be read, so the error changes from EFOpenError to EDatabaseError: the
  // first is about reaching the file, the second about its contents.
  const std::string bad = dir.File("Bad.cds");
  hv::test::WriteFileBytes(bad, "not a table");
  try {
    table.LoadFromFile(bad);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), FullPath(bad) + " is not a client-dataset table (neither a binary nor an XML datapacket)");
  }
}

TEST(CdsFailures, FieldsAndConversions) {
  CdsTableSpec table_spec = DictionaryTable();
  table_spec.fields.push_back({"Number", CdsField::kString, 20});
  const char* numbers[] = {"abc", " 42", "-7", "$1F", "", "2147483648", "12 ", "0x10"};
  // Each row gets a value for the added field, taken by row index, so the array must have at least
  // as many entries as the table has rows.
  for (std::size_t i = 0; i < table_spec.rows.size(); ++i) table_spec.rows[i].push_back(CdsValue::Str(numbers[i]));
  TestTable table;
  Load(table, Write(table_spec, Form::kBinary));
  try {
    table.FieldAsString("Nope");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Nope' not found");
  }
  EXPECT_THROW(table.FieldAsInteger("Nope"), EDatabaseError);
  EXPECT_EQ(table.FieldAsString("language"), "0");  // integer as text; names without regard to case
  // An empty value means the conversion must throw. A leading blank is accepted but a trailing one
  // is not, hexadecimal may start with $ or 0x ($1F is 31), and 2147483648 is one more than a
  // 32-bit integer can hold.
  struct {
    const char* text;
    std::optional<std::int32_t> value;
  } expected[] = {{"abc", {}}, {" 42", 42}, {"-7", -7}, {"$1F", 31}, {"", {}}, {"2147483648", {}}, {"12 ", {}}, {"0x10", 16}};
  // The loop below moves the cursor once per entry, so the entries must stand in record order and
  // the cursor must start on the first record.
  table.First();
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    if (e.value) {
      EXPECT_EQ(table.FieldAsInteger("Number"), *e.value);
    } else {
      try {
        table.FieldAsInteger("Number");
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& error) {
        // The message quotes the text as stored, so an empty string shows as a pair of quotes with
        // nothing between them.
        EXPECT_EQ(error.Message(), std::string("'") + e.text + "' is not a valid integer value");
      }
    }
    table.Next();
  }
}

}  // namespace
}  // namespace hv::cds::testing
