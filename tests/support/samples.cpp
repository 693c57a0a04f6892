/*
 * Builds the sample input files in memory, as a map from file name to bytes. The favorites are
 * made as a tree of folder and file objects and then written as one stream. The three tables are
 * each filled row by row from literal lists and written as binary datapackets. Tests of the real
 * conversions count these entries, so adding or removing one changes the totals they expect.
 */
#include "support/samples.h"

#include "favorites/favorites_model.h"
#include "support/cds_writer.h"
#include "support/fav_writer.h"

namespace hv::test {

std::map<std::string, std::string> SampleFiles() {
  using favorites::TExecType;
  using favorites::TFolderType;
  std::map<std::string, std::string> files;

  // The names come from a program's counter as it stands after its start (the first
  // root took Folder1).
  favorites::FavoritesState state;
  // A reference, not a copy: the root, the folders and the files all draw on this one counter, so
  // the order in which they are created matters to the names they get.
  favorites::NameCounter& counter = state.Counter();
  favorites::THVFiles root(nullptr, counter);
  root.SetFolder("Favorites");
  // The new file is tied to its folder through the constructor. The description and the program
  // are optional and are set to empty text when left out.
  auto add_file = [&counter](favorites::THVFiles* folder, const char* name, const char* path, TExecType type,
                     const char* description = "", const char* program = "") {
    auto* file = new favorites::THVFile(folder, counter);
    file->SetDName(name);
    file->SetFileName(path);
    file->SetExecType(type);
    file->SetDescription(description);
    file->SetExecProg(program);
  };
  add_file(&root, "Main unit", "C:\\Projects\\Shop\\MainUnit.pas", TExecType::etDelphi);
  // The description holds <, > and &, characters that must be escaped once the favorites are
  // written as XML.
  add_file(&root, "Shop project", "C:\\Projects\\Shop\\Shop.dpr", TExecType::etProject, "The whole <shop> & more");
  auto* sources = new favorites::THVFiles(&root, counter);
  sources->SetFolder("Sources");
  sources->SetFolderType(TFolderType::ftDelphi);
  // Byte E9 is an accented e in code page 1252. It stands in both the caption and the path, so
  // both have to be decoded.
  add_file(sources, "Caf\xE9 routines", "C:\\Projects\\Caf\xE9\\Routines.pas", TExecType::etDelphi);
  // This folder lies in Sources, not in the root, which gives the tree a third level.
  auto* docs = new favorites::THVFiles(sources, counter);
  docs->SetFolder("Help & manuals");
  docs->SetFolderType(TFolderType::ftHelp);
  add_file(docs, "Read me", "C:\\Projects\\Shop\\ReadMe.txt", TExecType::etShell, "Opened with its program");
  add_file(docs, "Change log", "C:\\Projects\\Shop\\Changes.log", TExecType::etCustom, "", "notepad.exe");
  // Bitmaps gets no files, so the samples include an empty folder.
  auto* bitmaps = new favorites::THVFiles(&root, counter);
  bitmaps->SetFolder("Bitmaps");
  bitmaps->SetFolderType(TFolderType::ftBitmap);
  auto* glyphs = new favorites::THVFiles(&root, counter);
  glyphs->SetFolder("Glyphs");
  glyphs->SetFolderType(TFolderType::ftGlyph);
  add_file(glyphs, "Toolbar", "C:\\Projects\\Shop\\Toolbar.bmp", TExecType::etShell);
  files["Fave.fav"] = WriteFavoritesStream(root);

  CdsTableSpec dictionary;
  dictionary.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 50}};
  // The counts per language differ: three words for 0, two each for 1 and 3, one each for 2, 5 and
  // 6, ten in all. Language 4 has no words, though a replacement rule below uses it.
  for (auto [language, word] : std::vector<std::pair<int, const char*>>{
           {0, "begin"}, {0, "end"}, {0, "procedure"}, {1, "template"}, {1, "namespace"}, {2, "#ifdef"},
           {3, "SELECT"}, {3, "WHERE"}, {5, "na\xEFve"}, {6, "TODO"}})
    dictionary.rows.push_back({CdsValue::Int(language), CdsValue::Str(word)});
  files["Dictionary.cds"] = WriteBinaryDatapacket(dictionary);

  CdsTableSpec replacement;
  replacement.fields = {{"Language", CdsField::kInteger},
                        {"WhereReplace", CdsField::kInteger},
                        {"Typed", CdsField::kString, 30},
                        {"Replace", CdsField::kString, 100}};
  struct Rule {
    int language, where;
    const char* typed;
    const char* replace;
  };
  // Each value of WhereReplace from 0 to 3 occurs at least once. The blank at the end of "nil; "
  // is part of the replacement, and byte 97 is a dash outside ASCII.
  for (const Rule& r : std::vector<Rule>{{0, 0, "teh", "the"},
                                         {0, 1, "beign", "begin"},
                                         {0, 2, "nil;", "nil; "},
                                         {1, 3, "->", "\x97>"},
                                         {3, 3, "selct", "SELECT"},
                                         {4, 1, "mvo", "mov"}})
    replacement.rows.push_back({CdsValue::Int(r.language), CdsValue::Int(r.where), CdsValue::Str(r.typed),
                                CdsValue::Str(r.replace)});
  files["Replacement.cds"] = WriteBinaryDatapacket(replacement);

  CdsTableSpec code;
  code.fields = {{"Key", CdsField::kInteger},       {"Parent", CdsField::kInteger},
                 {"Type", CdsField::kString, 1},      {"Topic", CdsField::kString, 100},
                 {"Language", CdsField::kString, 30}, {"Code", CdsField::kMemo}};
  struct Record {
    int key, parent;
    const char* type;
    const char* topic;
    const char* language;
    const char* text;
  };
  // Parent holds the key of another row, or 0 at the top level: row 3 lies in 2, which lies in 1.
  // A parent's row comes before its children. Two topics contain a slash or a backslash, the
  // characters that could be taken for path separators. Empty text is stored as null, not as an
  // empty string, which covers the folders and the empty snippet in row 8.
  for (const Record& r : std::vector<Record>{
           {1, 0, "F", "Strings", "", ""},
           {2, 1, "F", "Search", "", ""},
           {3, 2, "C", "Boyer\\Moore", "Pascal", "function BMSearch(const S, Pattern: string): Integer;\r\nbegin\r\n  Result := 0;\r\nend;"},
           {4, 1, "C", "Pos/Len", "Pascal", "Copy(S, Pos(Sub, S), Length(Sub))"},
           {5, 0, "F", "SQL", "", ""},
           {6, 5, "C", "Top rows", "SQL", "SELECT TOP 10 * FROM Orders ORDER BY Total DESC"},
           {7, 0, "C", "Caf\xE9 helper", "C++", "// na\xEFve but fine\r\nint cafe() { return 1; }"},
           {8, 5, "c", "Empty snippet", "SQL", ""}})
    code.rows.push_back({CdsValue::Int(r.key), CdsValue::Int(r.parent), CdsValue::Str(r.type), CdsValue::Str(r.topic),
                         CdsValue::Str(r.language), *r.text ? CdsValue::Str(r.text) : CdsValue::Null()});
  files["CodeDB.cds"] = WriteBinaryDatapacket(code);
  return files;
}

}  // namespace hv::test
