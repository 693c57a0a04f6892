// The SQLite peer of the snippet conversion, shared by its native run (bench_codelib
// --sqlite-peer) and its Windows build (windows_peers, scripts/measure-windows.sh): the
// rows file it reads and the one transaction it stores them in. Headers only: the
// Windows peer is built outside the project's build, with nothing but SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hv::bench {

// A row as the library stores it: the storage path, and the fields of the table.
struct SqlRow {
  std::string path;
  std::string_view topic;
  std::string_view language;
  std::string_view code;
};

// rows.bin: the rows one after the other, each field a 32-bit length and its bytes.
inline void AppendField(std::string& out, std::string_view field) {
  std::uint32_t length = static_cast<std::uint32_t>(field.size());
  out.append(reinterpret_cast<const char*>(&length), sizeof length);
  out.append(field);
}

inline std::string RowsFile(const std::vector<SqlRow>& sql_rows) {
  std::string out;
  for (const SqlRow& r : sql_rows) {
    AppendField(out, r.path);
    AppendField(out, r.topic);
    AppendField(out, r.language);
    AppendField(out, r.code);
  }
  return out;
}

// The rows of rows.bin, as views of `bytes`.
inline std::vector<SqlRow> ParseRowsFile(const std::string& bytes) {
  std::vector<SqlRow> rows;
  std::size_t at = 0;
  auto field = [&] {
    std::uint32_t length;
    if (bytes.size() - at < sizeof length) throw std::runtime_error("rows.bin is cut short");
    std::memcpy(&length, bytes.data() + at, sizeof length);
    at += sizeof length;
    if (bytes.size() - at < length) throw std::runtime_error("rows.bin is cut short");
    std::string_view text(bytes.data() + at, length);
    at += length;
    return text;
  };
  while (at < bytes.size()) {
    SqlRow r;
    r.path = std::string(field());
    r.topic = field();
    r.language = field();
    r.code = field();
    rows.push_back(std::move(r));
  }
  return rows;
}

inline void CheckSqlite(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// The rows in a new database `file`, in one transaction; SQLite's defaults (rollback
// journal, synchronous FULL), or synchronous OFF.
inline void StoreRows(const std::string& file, const std::vector<SqlRow>& sql_rows, bool synchronous) {
  sqlite3* db = nullptr;
  CheckSqlite(sqlite3_open(file.c_str(), &db), db);
  if (!synchronous) CheckSqlite(sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db);
  CheckSqlite(sqlite3_exec(db, "CREATE TABLE snippet(path TEXT, topic TEXT, language TEXT, code BLOB)", nullptr,
                           nullptr, nullptr),
              db);
  CheckSqlite(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* insert = nullptr;
  CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO snippet VALUES(?,?,?,?)", -1, &insert, nullptr), db);
  for (const SqlRow& r : sql_rows) {
    sqlite3_bind_text(insert, 1, r.path.data(), static_cast<int>(r.path.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, r.topic.data(), static_cast<int>(r.topic.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, r.language.data(), static_cast<int>(r.language.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, r.code.data(), static_cast<int>(r.code.size()), SQLITE_STATIC);
    CheckSqlite(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

}  // namespace hv::bench
