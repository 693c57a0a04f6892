// `hvconvert dump FILE.cds`: the table as JSON, one field or record per line: field
// definitions, then the visible records in the default order, every value a string.
#include <ostream>
#include <string>

#include "cds/client_dataset.h"
#include "cds/value_format.h"
#include "cli/commands.h"
#include "cli/file_failure.h"
#include "cli/json.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace hv::cli {

int DumpTable(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const CodePage& code_page = CodePage::Get(options.code_page);
    cds::TClientDataSet table(RealFileSystem(), code_page);
    // Loading comes before the first write, so a file that can't be loaded leaves `out` untouched.
    table.LoadFromFile(options.file);
    const auto& fields = table.Fields();
    std::string text;
    out << "{\n  \"fields\": [\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const cds::FieldDef& f = fields[i];
      out << "    {\"name\": ";
      // Field names and subtypes are 8-bit text and need the code page; type_name goes to
      // JsonString as it is.
      out << JsonString(Utf16ToUtf8(code_page.Decode(f.name)));
      out << ", \"type\": ";
      out << JsonString(f.type_name);
      if (!f.subtype.empty()) {
        out << ", \"subtype\": ";
        out << JsonString(Utf16ToUtf8(code_page.Decode(f.subtype)));
      }
      // Width and decimals are left out when the field has none, so a width of 0 that is present
      // still prints.
      if (f.width) out << ", \"width\": " << *f.width;
      if (f.decimals) out << ", \"decimals\": " << *f.decimals;
      out << "}" << (i + 1 < fields.size() ? "," : "") << "\n";
    }
    out << "  ],\n  \"records\": [\n";
    // `r` below counts visible records only.
    const std::size_t records = table.VisibleRecordCount();
    for (std::size_t r = 0; r < records; ++r) {
      out << "    [";
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out << ", ";
        auto raw = table.RecordValue(r, i);
        // A missing value is passed as an empty string with the null flag set, which keeps it
        // apart from a stored empty string. When DumpValue returns nothing, the cell is a bare
        // null.
        auto value = cds::DumpValue(fields[i], raw.value_or(std::string_view()), !raw, code_page);
        if (value)
          out << JsonString(*value);
        else
          out << "null";
      }
      // With three records, rows 0 and 1 get a comma and row 2 none.
      out << "]" << (r + 1 < records ? "," : "") << "\n";
    }
    out << "  ]\n}\n";
    return 0;
  } catch (const std::exception& e) {
    return ReportFileFailure(err, options.file, e.what());
  }
}

}  // namespace hv::cli
