// Creating many snippet files through the storage interface, in the order the snippet
// conversion uses, against SQLite storing the same rows in one transaction. The storage
// is made as the conversion makes it: in a new file that is flushed and renamed into
// place when it is finished, as SQLite (by default) syncs at its commit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "platform/stream.h"
#include "storage/structured_storage.h"

namespace {

using hv::storage::IRvStructuredStorage;
using hv::storage::RvStructuredStorage;

const std::string& Code() {
  static const std::string code = [] {
    std::string c(1024, '\0');
    for (int i = 0; i < 1024; ++i) c[i] = static_cast<char>('a' + i % 26);
    return c;
  }();
  return code;
}

std::string TempPath(const char* suffix) {
  std::string path = hv::RealFileSystem().MakeTempFile("hvb");
  std::remove(path.c_str());
  return path + suffix;
}

// The folder of snippet n: one folder for all, or a tree of 10 x 10 folders.
std::vector<std::string> FolderNamesOf(int n, bool tree) {
  if (!tree) return {"Snippets"};
  return {"Topic" + std::to_string(n % 10), "Sub" + std::to_string((n / 10) % 10)};
}

// What the conversion does for one snippet: the folders of its path (each with its
// Topic), the file with Topic and Language, then the code.
void AddSnippet(RvStructuredStorage& s, int n, bool tree) {
  std::string path;
  for (const std::string& name : FolderNamesOf(n, tree)) {
    path += "\\" + name;
    if (s.FileExists(path) || s.FolderExists(path)) continue;
    s.CreateFolder(path);
    s.FileInfo(path)->SetAttribute("Topic", name);
  }
  std::string name = "Snippet" + std::to_string(n);
  path += "\\" + name;
  if (s.FileExists(path) || s.FolderExists(path)) return;
  s.OpenFile(path, hv::kCreate).reset();
  {
    auto info = s.FileInfo(path);
    info->SetAttribute("Topic", name);
    info->SetAttribute("Language", "Pascal");
  }
  std::unique_ptr<hv::Stream> file = s.OpenFile(path, hv::kCreate);
  hv::MemoryStream code(Code());
  file->SetSize(static_cast<std::int64_t>(Code().size()));
  file->SetPosition(0);
  file->CopyFrom(code, 0);
}

void ReportMemory(benchmark::State& state) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void RunStorage(benchmark::State& state, bool tree) {
  int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string path = TempPath(".fs");
    {
      auto s = hv::storage::CreateStructuredStorage(hv::RealFileSystem(), hv::storage::SaveMode::kReplaceWhole);
      s->Initialize(path, hv::kCreate);
      for (int n = 0; n < count; ++n) AddSnippet(*s, n, tree);
      s->Finish();  // tidies, writes the rest, flushes and puts the file in place
    }
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  ReportMemory(state);
}

void BM_StorageOneFolder(benchmark::State& state) { RunStorage(state, false); }
void BM_StorageTree10x10(benchmark::State& state) { RunStorage(state, true); }

void BM_SqliteRows(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string path = TempPath(".db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE snippets (path TEXT PRIMARY KEY, topic TEXT, language TEXT, code BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO snippets VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int n = 0; n < count; ++n) {
      std::string name = "Snippet" + std::to_string(n);
      std::string p = "\\Snippets\\" + name;
      sqlite3_bind_text(insert, 1, p.c_str(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, "Pascal", 6, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 4, Code().data(), static_cast<int>(Code().size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  ReportMemory(state);
}

BENCHMARK(BM_StorageOneFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StorageTree10x10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SqliteRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
