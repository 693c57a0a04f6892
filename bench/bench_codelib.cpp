// Snippet library: CodeDB.cds converted into a new CodeLibrarian.fs, the same table
// converted a second time into the result (nothing is added), and SQLite storing the
// same rows (path, topic, language, code) in one transaction into a file as the yardstick.
//
//   build-bench/bench/bench_codelib --benchmark_filter=BM_CodeLibFirst/100000
//
// Every measured run happens in a fresh child process, as the program converts once
// per run: a warm allocator and a table that stays in the processor's cache would
// flatter the small size. The time is taken inside the child around the work alone;
// peak_rss_MB is the child's ru_maxrss (the largest over the iterations). The input
// is written by another child beforehand.
//
// The input: N snippets with code of 200 bytes to 4 KB (or, where the benchmark says
// so, of exactly 1 KB), under N/25 topics 1 to 4 levels deep, one fifth of the snippets
// in one large topic; records in shuffled order.
//
// BM_ProcessCodeLib and BM_ProcessSqlite time whole processes, as a user meets them:
// `hvconvert --only codelib DIR` over a prepared CodeDB.cds, and this binary started as
// the SQLite peer (--sqlite-peer), which reads the same rows from a flat file and
// stores them. Each reports the wall time, cpu_s (user and system time of the child)
// and peak_rss_MiB; rss_per_input is the peak over the size of CodeDB.cds. With
// idle = 1 every process starts after an idle second, as a user's single conversion
// does; with idle = 0 they run back to back. HV_BENCH_HVCONVERT names another hvconvert
// to time (an older build, for before and after figures). Repetitions interleave with
//
//   bench_codelib --benchmark_filter=Process --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/codelib_conversion.h"
#include "convert/history.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/message_boxes.h"
#include "platform/replacement_file.h"
#include "platform/stream.h"
#include "support/cds_writer.h"
#include "support/recording_boxes.h"
#include "sqlite_rows.h"

namespace hv {
namespace {

using bench::ParseRowsFile;
using bench::RowsFile;
using bench::SqlRow;
using bench::StoreRows;

// The backups and the history a conversion leaves beside `output`, so that every run
// meets the directory as the first one did.
void RemoveBackupsAndHistory(const std::string& output) {
  const std::filesystem::path path(output);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error))
    if (IsBackupName(entry.path().filename().string(), path.filename().string()))
      std::filesystem::remove(entry.path(), error);
  std::filesystem::remove(path.parent_path() / kHistoryFileName, error);
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

constexpr std::size_t kMinCode = 200;
constexpr std::size_t kMaxCode = 4096;

// Code texts are slices of one pool of source-like text.
const std::string& CodePool() {
  static const std::string pool = [] {
    static const char* const kWords[] = {"begin", "end;", "if", "then", "x", ":=", "for", "i", "to", "do",
                                         "Result", "(", ")", "+", "1;", "while", "not", "Assigned", "var"};
    Rng rng(7);
    std::string text;
    while (text.size() < 64 * 1024) {
      text += kWords[rng.Below(std::size(kWords))];
      text += rng.Below(8) == 0 ? "\r\n  " : " ";
    }
    return text;
  }();
  return pool;
}

struct Row {
  std::int32_t key;
  std::int32_t parent;
  bool snippet;
  std::string topic;
  std::string language;
  std::size_t code_offset;
  std::size_t code_size;
  std::string_view Code() const { return std::string_view(CodePool()).substr(code_offset, code_size); }
};

// `code_size` 0 gives codes of kMinCode to kMaxCode bytes.
std::vector<Row> MakeRows(std::size_t snippets, const std::string& prefix = "", std::size_t code_size = 0) {
  static const char* const kLanguages[] = {"Pascal", "C++", "SQL", "JavaScript", "Python", "C#", "XML", ""};
  Rng rng(snippets);
  const std::size_t topics = std::max<std::size_t>(snippets / 25, 10);
  // Keys are handed out in a shuffled order, so the table's order is not the tree's.
  std::vector<std::int32_t> keys(topics + snippets);
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::int32_t>(i + 1);
  for (std::size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[rng.Below(i)]);

  std::vector<Row> rows;
  rows.reserve(keys.size());
  // Topics by level: a tenth at the top, then two, three and four tenths below.
  std::vector<std::vector<std::size_t>> levels(4);
  const std::size_t shares[] = {1, 2, 3, 4};
  std::size_t made = 0;
  for (int level = 0; level < 4; ++level) {
    std::size_t count = level == 3 ? topics - made : topics * shares[level] / 10;
    for (std::size_t i = 0; i < count; ++i, ++made) {
      std::int32_t parent = level == 0 ? 0 : rows[levels[level - 1][rng.Below(levels[level - 1].size())]].key;
      levels[level].push_back(rows.size());
      rows.push_back({keys[made], parent, false,
                      prefix + "Topic " + std::to_string(made) + (made % 40 == 0 ? " a/b" : ""), "", 0, 0});
    }
  }
  const std::int32_t large_topic = rows[levels[1][0]].key;
  for (std::size_t s = 0; s < snippets; ++s) {
    std::int32_t parent = s % 5 == 0 ? large_topic : rows[rng.Below(topics)].key;
    std::size_t size = code_size != 0 ? code_size : kMinCode + rng.Below(kMaxCode - kMinCode + 1);
    std::size_t offset = rng.Below(CodePool().size() - size);
    rows.push_back({keys[topics + s], parent, true,
                    prefix + "Snippet " + std::to_string(s) + (s % 50 == 0 ? " in\\out" : ""),
                    kLanguages[rng.Below(std::size(kLanguages))], offset, size});
  }
  for (std::size_t i = rows.size(); i > 1; --i) std::swap(rows[i - 1], rows[rng.Below(i)]);
  return rows;
}

std::string CodeDb(const std::vector<Row>& rows) {
  using test::CdsField;
  using test::CdsValue;
  test::CdsTableSpec table_spec;
  table_spec.fields = {{"Key", CdsField::kInteger},       {"Parent", CdsField::kInteger},
                 {"Type", CdsField::kString, 2},      {"Topic", CdsField::kString, 100},
                 {"Language", CdsField::kString, 30}, {"Code", CdsField::kMemo}};
  table_spec.rows.reserve(rows.size());
  for (const Row& r : rows)
    table_spec.rows.push_back({CdsValue::Int(r.key), CdsValue::Int(r.parent), CdsValue::Str(r.snippet ? "C" : "T"),
                         CdsValue::Str(r.topic), CdsValue::Str(r.language),
                         r.snippet ? CdsValue::Str(std::string(r.Code())) : CdsValue::Null()});
  return test::WriteBinaryDatapacket(table_spec);
}

// Removed at exit; never destroyed itself, so the exit handler can still read it.
const std::string& ScratchRoot() {
  static const std::string* root = [] {
    auto* dir = new std::string(std::filesystem::temp_directory_path().string() + "/bench_codelib_" +
                                std::to_string(getpid()));
    std::filesystem::create_directories(*dir);
    std::atexit([] { std::filesystem::remove_all(ScratchRoot()); });
    return dir;
  }();
  return *root;
}

std::vector<SqlRow> SqlRows(const std::vector<Row>& rows);

// The data directory holding CodeDB.cds for `snippets` (their names after `prefix`),
// and beside it rows.bin, the same rows for the SQLite peer process; written once by a
// child process.
std::string DataDirectory(std::size_t snippets, const std::string& prefix = "", std::size_t code_size = 0) {
  std::string dir = ScratchRoot() + "/" + prefix + std::to_string(snippets) +
                    (code_size != 0 ? "x" + std::to_string(code_size) : std::string()) + "/";
  if (std::filesystem::exists(dir + "CodeDB.cds")) return dir;
  std::filesystem::create_directories(dir);
  pid_t child = fork();
  if (child == 0) {
    try {
      std::vector<Row> rows = MakeRows(snippets, prefix, code_size);
      RealFileSystem().OpenFile(dir + "rows.bin", kCreate)->WriteString(RowsFile(SqlRows(rows)));
      std::unique_ptr<Stream> out = RealFileSystem().OpenFile(dir + "CodeDB.cds", kCreate);
      out->WriteString(CodeDb(rows));
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("writing CodeDB.cds failed");
  return dir;
}

struct ChildRun {
  double seconds = -1;  // negative when the work failed
  double peak_mb = 0;
  std::string error;
};

// Runs `work` in a forked child; the child reports the time the work took and any error
// through a pipe, and its peak memory comes with its exit status.
template <class Work>
ChildRun RunInChild(Work&& work) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, 0, "pipe failed"};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    double seconds = -1;
    std::string error;
    try {
      auto start = std::chrono::steady_clock::now();
      work();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::string message(reinterpret_cast<const char*>(&seconds), sizeof seconds);
    message += error;
    ssize_t ignored = write(fds[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  ChildRun run;
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (message.size() >= sizeof run.seconds) {
    std::memcpy(&run.seconds, message.data(), sizeof run.seconds);
    run.error = message.substr(sizeof run.seconds);
  }
  if (run.seconds < 0 && run.error.empty()) run.error = "the child failed";
  return run;
}

// Times one child run as the iteration's time; false (and the benchmark skipped) on failure.
bool TimeChild(benchmark::State& state, const ChildRun& run, double& peak_mb) {
  if (run.seconds < 0) {
    state.SkipWithError(run.error.c_str());
    return false;
  }
  state.SetIterationTime(run.seconds);
  peak_mb = std::max(peak_mb, run.peak_mb);
  return true;
}

void ReportOutput(benchmark::State& state, const std::string& output, double peak_mb) {
  state.counters["peak_rss_MB"] = peak_mb;
  if (std::filesystem::exists(output))
    state.counters["output_MB"] = static_cast<double>(std::filesystem::file_size(output)) / (1024.0 * 1024.0);
}

std::uint64_t FileHash(const std::string& path) {
  std::unique_ptr<Stream> in = RealFileSystem().OpenFile(path, kOpenRead);
  std::vector<char> buffer(1 << 20);
  std::uint64_t hash = 14695981039346656037ull;
  for (std::int64_t n; (n = in->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()))) > 0;)
    for (std::int64_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
  return hash;
}

// One conversion as the program runs it: the storage is released (and tidied) at the end.
void ConvertOnce(const std::string& dir) {
  test::RecordingBoxes boxes;
  ProgramState state{CodePage::Get(1252)};
  ConversionServices services{RealFileSystem(), boxes, state};
  ConvertCodeLibrarian(dir, services);
  state.FinishLibrary();
  if (!boxes.shown.empty()) throw std::runtime_error(boxes.shown.back().text);
}

void BM_CodeLibFirst(benchmark::State& state) {
  const std::string dir = DataDirectory(static_cast<std::size_t>(state.range(0)));
  const std::string output = dir + "CodeLibrarian.fs";
  double peak_mb = 0;
  for (auto _ : state) {
    std::filesystem::remove(output);
    if (!TimeChild(state, RunInChild([&] { ConvertOnce(dir); }), peak_mb)) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ReportOutput(state, output, peak_mb);
}
BENCHMARK(BM_CodeLibFirst)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CodeLibSecond(benchmark::State& state) {
  const std::string dir = DataDirectory(static_cast<std::size_t>(state.range(0)));
  const std::string output = dir + "CodeLibrarian.fs";
  std::filesystem::remove(output);
  ChildRun first = RunInChild([&] { ConvertOnce(dir); });
  if (first.seconds < 0) {
    state.SkipWithError(first.error.c_str());
    return;
  }
  const std::uint64_t hash = FileHash(output);
  double peak_mb = 0;
  for (auto _ : state)
    if (!TimeChild(state, RunInChild([&] { ConvertOnce(dir); }), peak_mb)) break;
  if (FileHash(output) != hash) state.SkipWithError("the second conversion changed the library");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ReportOutput(state, output, peak_mb);
}
BENCHMARK(BM_CodeLibSecond)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The library of BM_CodeLibFirst/N extended by N/100 new snippets: what converting a
// second table into an existing library costs, the copy of the library (made at its
// first change, so that a failure leaves the old one) and the flushes included.
// copy_ms is what copying the library file alone and flushing it takes, for scale.
void BM_CodeLibExtend(benchmark::State& state) {
  const std::size_t snippets = static_cast<std::size_t>(state.range(0));
  const std::string base = DataDirectory(snippets);
  const std::string dir = DataDirectory(snippets / 100, "Extend ");
  const std::string output = dir + "CodeLibrarian.fs";
  const std::string library = dir + "library.orig";
  if (!std::filesystem::exists(library)) {
    std::filesystem::remove(base + "CodeLibrarian.fs");
    ChildRun first = RunInChild([&] { ConvertOnce(base); });
    if (first.seconds < 0) {
      state.SkipWithError(first.error.c_str());
      return;
    }
    std::filesystem::copy_file(base + "CodeLibrarian.fs", library, std::filesystem::copy_options::overwrite_existing);
  }
  double peak_mb = 0;
  double copy_seconds = 0;
  for (auto _ : state) {
    std::filesystem::copy_file(library, output, std::filesystem::copy_options::overwrite_existing);
    RemoveBackupsAndHistory(output);
    if (!TimeChild(state, RunInChild([&] { ConvertOnce(dir); }), peak_mb)) break;
    ChildRun copy = RunInChild([&] {
      std::unique_ptr<Stream> in = RealFileSystem().OpenFile(library, kOpenRead);
      std::string copy_name = dir + "copy.tmp";
      std::filesystem::remove(copy_name);
      std::unique_ptr<Stream> out = RealFileSystem().CreateNewFile(copy_name, copy_name);
      out->CopyFrom(*in, 0);
      out->Sync();
    });
    copy_seconds += copy.seconds;
  }
  state.counters["copy_ms"] = 1000.0 * copy_seconds / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.SetItemsProcessed(state.iterations() * (state.range(0) / 100));
  ReportOutput(state, output, peak_mb);
}
BENCHMARK(BM_CodeLibExtend)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The rows the conversion stores, with their storage paths, made outside the timing.
std::vector<SqlRow> SqlRows(const std::vector<Row>& rows) {
  std::unordered_map<std::int32_t, const Row*> by_key;
  for (const Row& r : rows) by_key.emplace(r.key, &r);
  std::vector<SqlRow> out;
  for (const Row& r : rows) {
    if (!r.snippet) continue;
    std::string path = "\\" + r.topic;
    for (auto it = by_key.find(r.parent); it != by_key.end(); it = by_key.find(it->second->parent))
      path = "\\" + it->second->topic + path;
    out.push_back({std::move(path), r.topic, r.language, r.Code()});
  }
  return out;
}

// SQLite's defaults (rollback journal, synchronous FULL) with range(1) == 0; synchronous
// OFF with range(1) == 1, for comparison with a storage that never syncs. The rows are
// made in the parent, so the child's peak memory includes them.
void BM_SqliteSameRows(benchmark::State& state) {
  const std::vector<Row> rows = MakeRows(static_cast<std::size_t>(state.range(0)));
  const std::vector<SqlRow> sql_rows = SqlRows(rows);
  const std::string dir = ScratchRoot() + "/sqlite/";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "library.db";
  double peak_mb = 0;
  for (auto _ : state) {
    std::filesystem::remove(file);
    if (!TimeChild(state, RunInChild([&] { StoreRows(file, sql_rows, state.range(1) == 0); }), peak_mb)) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ReportOutput(state, file, peak_mb);
}
BENCHMARK(BM_SqliteSameRows)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A whole process: what it took, from fork to exit.
struct ProcessRun {
  double wall_seconds = -1;  // negative when the process failed
  double cpu_seconds = 0;
  double peak_mib = 0;
};

ProcessRun RunProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  ProcessRun run;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string HvconvertPath() {
  const char* other = std::getenv("HV_BENCH_HVCONVERT");
  return other != nullptr && *other != '\0' ? other : HV_HVCONVERT_PATH;
}

// Times `argv` once per iteration, after `before` (untimed) and, with `idle`, an idle
// second; false when a run failed.
template <class Before>
void TimeProcesses(benchmark::State& state, const std::vector<std::string>& argv, bool idle, Before before,
                   double input_bytes, const std::string& output) {
  double cpu = 0, peak = 0;
  for (auto _ : state) {
    before();
    if (idle) sleep(1);
    ProcessRun run = RunProcess(argv);
    if (run.wall_seconds < 0) {
      state.SkipWithError(("failed: " + argv[0]).c_str());
      return;
    }
    state.SetIterationTime(run.wall_seconds);
    cpu += run.cpu_seconds;
    peak = std::max(peak, run.peak_mib);
  }
  double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["cpu_s"] = cpu / n;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["rss_per_input"] = peak * 1024 * 1024 / input_bytes;
  if (std::filesystem::exists(output))
    state.counters["output_MiB"] = static_cast<double>(std::filesystem::file_size(output)) / (1024.0 * 1024.0);
}

// range(0) snippets of range(1) bytes of code (0: 200 bytes to 4 KB); range(2) idle.
void BM_ProcessCodeLib(benchmark::State& state) {
  const std::string dir = DataDirectory(static_cast<std::size_t>(state.range(0)), "", static_cast<std::size_t>(state.range(1)));
  const std::string output = dir + "CodeLibrarian.fs";
  TimeProcesses(state, {HvconvertPath(), "--only", "codelib", dir}, state.range(2) != 0,
                [&] {
                  std::filesystem::remove(output);
                  RemoveBackupsAndHistory(output);
                },
                static_cast<double>(std::filesystem::file_size(dir + "CodeDB.cds")), output);
}

// hvconvert verify of the library BM_ProcessCodeLib makes, beside it: the table read
// again, every snippet read back through the storage and compared.
void BM_ProcessVerifyCodeLib(benchmark::State& state) {
  const std::string dir = DataDirectory(static_cast<std::size_t>(state.range(0)), "", static_cast<std::size_t>(state.range(1)));
  const std::string output = dir + "CodeLibrarian.fs";
  if (!std::filesystem::exists(output) && RunProcess({HvconvertPath(), "--only", "codelib", dir}).wall_seconds < 0) {
    state.SkipWithError("the conversion failed");
    return;
  }
  TimeProcesses(state, {HvconvertPath(), "verify", "--only", "codelib", dir}, state.range(2) != 0, [] {},
                static_cast<double>(std::filesystem::file_size(dir + "CodeDB.cds")), output);
}

// The same rows stored by SQLite in its own process; range(3) 1 for syncing off.
void BM_ProcessSqlite(benchmark::State& state) {
  const std::string dir = DataDirectory(static_cast<std::size_t>(state.range(0)), "", static_cast<std::size_t>(state.range(1)));
  const std::string file = dir + "library.db";
  TimeProcesses(state, {SelfPath(), "--sqlite-peer", dir + "rows.bin", file, state.range(3) != 0 ? "off" : "full"},
                state.range(2) != 0, [&] { std::filesystem::remove(file); },
                static_cast<double>(std::filesystem::file_size(dir + "CodeDB.cds")), file);
}

void ProcessArgs(benchmark::internal::Benchmark* b, bool sqlite) {
  for (std::int64_t idle : {0, 1})
    for (std::int64_t snippets : {10000, 100000}) {
      if (sqlite) {
        for (std::int64_t off : {0, 1}) b->Args({snippets, 1024, idle, off});
      } else {
        b->Args({snippets, 1024, idle});
      }
    }
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}
BENCHMARK(BM_ProcessCodeLib)->Apply([](benchmark::internal::Benchmark* b) { ProcessArgs(b, false); });
BENCHMARK(BM_ProcessVerifyCodeLib)->Apply([](benchmark::internal::Benchmark* b) { ProcessArgs(b, false); });
BENCHMARK(BM_ProcessSqlite)->Apply([](benchmark::internal::Benchmark* b) { ProcessArgs(b, true); });

// The table's bytes as the table reader gets them, in a fresh child: range(0) 0 read
// into memory as TClientDataSet::LoadFromFile once read them (a string of the file's
// size, large pages asked for, one read), 1 through FileSystem::MapFile, as it reads
// them now. Every 4 KB page
// is then touched once in file order (the reader's first pass) and once in a shuffled
// order (the conversion's walk in Parent order), so both pay for every page they use.
void BM_TableBytes(benchmark::State& state) {
  const std::string table = DataDirectory(100000, "", 1024) + "CodeDB.cds";
  const bool mapped = state.range(0) == 1;
  double peak_mb = 0;
  for (auto _ : state) {
    ChildRun run = RunInChild([&] {
      std::unique_ptr<FileMapping> mapping;
      std::string copy;
      std::string_view bytes;
      if (mapped) {
        mapping = RealFileSystem().MapFile(table, kOpenRead | kShareDenyWrite);
        bytes = mapping->Bytes();
      } else {
        std::unique_ptr<Stream> in = RealFileSystem().OpenFile(table, kOpenRead | kShareDenyWrite);
        std::int64_t size = in->Size();
        copy.reserve(static_cast<std::size_t>(size));
        constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
        std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(copy.data()) + kLargePage - 1) & ~(kLargePage - 1);
        std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(copy.data()) + copy.capacity()) & ~(kLargePage - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        copy.resize(static_cast<std::size_t>(size));
        in->ReadBuffer(copy.data(), size);
        bytes = copy;
      }
      std::vector<std::size_t> pages(bytes.size() / 4096);
      for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
      Rng rng(3);
      for (std::size_t i = pages.size(); i > 1; --i) std::swap(pages[i - 1], pages[rng.Below(i)]);
      unsigned sum = 0;
      for (std::size_t i = 0; i < pages.size(); ++i) sum += static_cast<unsigned char>(bytes[i * 4096]);
      for (std::size_t p : pages) sum += static_cast<unsigned char>(bytes[p * 4096 + 17]);
      benchmark::DoNotOptimize(sum);
    });
    if (!TimeChild(state, run, peak_mb)) break;
  }
  state.counters["peak_rss_MB"] = peak_mb;
}
BENCHMARK(BM_TableBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The SQLite peer process: reads rows.bin whole, as the conversion reads its table,
// and stores the rows.
int SqlitePeer(const std::string& rows_file, const std::string& db_file, bool synchronous) {
  try {
    std::unique_ptr<Stream> in = RealFileSystem().OpenFile(rows_file, kOpenRead);
    std::string bytes(static_cast<std::size_t>(in->Size()), '\0');
    in->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    StoreRows(db_file, ParseRowsFile(bytes), synchronous);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

// --write-input DIR N CODE_SIZE: a data directory to convert by hand (for a profiler,
// say): CodeDB.cds and rows.bin of N snippets, CODE_SIZE 0 for mixed sizes.
int WriteInput(const std::string& dir, const std::string& snippets, const std::string& code_size) {
  try {
    std::vector<Row> rows = MakeRows(std::stoul(snippets), "", std::stoul(code_size));
    std::filesystem::create_directories(dir);
    RealFileSystem().OpenFile(dir + "/rows.bin", kCreate)->WriteString(RowsFile(SqlRows(rows)));
    RealFileSystem().OpenFile(dir + "/CodeDB.cds", kCreate)->WriteString(CodeDb(rows));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace hv

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--sqlite-peer")
    return hv::SqlitePeer(argv[2], argv[3], std::string_view(argv[4]) != "off");
  if (argc == 5 && std::string_view(argv[1]) == "--write-input") return hv::WriteInput(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
