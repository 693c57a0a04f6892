// Shared body of the client-dataset fuzzers: load the bytes as a table and use it the
// way the conversions and the dump do. Only the reader's own errors are expected.
#pragma once

#include <cstdint>
#include <string>

#include "cds/client_dataset.h"
#include "cds/value_format.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

// Loads the bytes as a table, formats up to 2000 visible records, then moves a cursor under two
// indexes and a filter on the first field. A load that throws hv::Exception ends the run quietly.
// The cursor part needs at least one field, and with exactly one field both indexes use it.
inline void ExerciseCdsTable(std::string bytes) {
  const hv::CodePage& cp = hv::AnsiCodePage();
  hv::cds::TClientDataSet table(hv::RealFileSystem(), cp);
  try {
    table.LoadFromBytes(std::move(bytes), "fuzz.cds");
  } catch (const hv::Exception&) {
    return;
  }
  const auto& fields = table.Fields();
  std::size_t records = table.VisibleRecordCount();
  for (std::size_t r = 0; r < records && r < 2000; ++r) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      // An empty optional marks a null, so the flag keeps null apart from an empty value, which
      // gives the same view.
      auto raw = table.RecordValue(r, f);
      (void)hv::cds::DumpValue(fields[f], raw.value_or(std::string_view()), !raw, cp);
    }
  }
  if (fields.empty()) return;
  const std::string& first = fields[0].name;
  const std::string& last = fields.back().name;
  try {
    table.ClearIndexDefs();
    table.AddIndexDef("A", last);
    table.AddIndexDef("B", first);
    table.SetIndexName("A");
    table.SetFilter(first + "=1");
    table.SetFiltered(true);
    table.First();
    for (int i = 0; i < 50 && !table.Eof(); ++i) {
      (void)table.FieldAsString(last);
      auto mark = table.GetBookmark();
      (void)table.LocateInteger(first, i);
      // Next has to go on from the marked record, wherever LocateInteger left the cursor.
      table.GotoBookmark(mark);
      // Caught here because the outer handler would end the whole walk at the first value that is
      // no integer.
      try {
        (void)table.FieldAsInteger(first);
      } catch (const hv::Exception&) {
      }
      table.Next();
    }
    table.SetFiltered(false);
    table.SetIndexName("B");
    for (table.First(); !table.Eof(); table.Next()) (void)table.FieldAsString(first);
  } catch (const hv::Exception&) {
  }
}
