// Client-dataset reader: load a Dictionary-shaped table of 1,000,000 records (Language
// i4, Word string(50) of 8-20 letters) and walk it with the Language=n filter for n = 0
// to 6, reading Word, as the proofreader conversion does; binary and XML datapackets.
// Counters: bytes_per_second over the file's size; peak_x_file (the cold runs) = peak
// resident memory added by one load and walk, divided by the file's size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "cds/client_dataset.h"
#include "process_memory.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "support/cds_writer.h"

namespace {

constexpr int kRecords = 1000000;

hv::test::CdsTableSpec Dictionary() {
  hv::test::CdsTableSpec table_spec;
  table_spec.fields = {{"Language", hv::test::CdsField::kInteger}, {"Word", hv::test::CdsField::kString, 50}};
  std::mt19937 random(42);
  table_spec.rows.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    std::string word(8 + random() % 13, 'a');
    for (char& c : word) c = static_cast<char>('a' + random() % 26);
    table_spec.rows.push_back({hv::test::CdsValue::Int(static_cast<std::int32_t>(random() % 7)), hv::test::CdsValue::Str(word)});
  }
  return table_spec;
}

struct Files {
  std::string binary, xml;
  Files() {
    std::string dir = std::filesystem::temp_directory_path().string();
    binary = dir + "/hv_bench_dictionary.cds";
    xml = dir + "/hv_bench_dictionary.xml";
    hv::test::CdsTableSpec table_spec = Dictionary();
    std::ofstream(binary, std::ios::binary) << hv::test::WriteBinaryDatapacket(table_spec);
    std::ofstream(xml, std::ios::binary) << hv::test::WriteXmlDatapacket(table_spec);
    table_spec = hv::test::CdsTableSpec();
    malloc_trim(0);  // so that the resident size before a load is the program's own
  }
  ~Files() {
    std::remove(binary.c_str());
    std::remove(xml.c_str());
  }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

using hv::bench::ResetPeakResidentSize;
using hv::bench::StatusKb;

// One load of the table, and the conversion's walk over it.
std::size_t LoadAndWalkOnce(const std::string& file, bool walk) {
  std::size_t words = 0;
  hv::cds::TClientDataSet table(hv::RealFileSystem(), hv::CodePage::Get(1252));
  table.LoadFromFile(file);
  if (walk) {
    for (int n = 0; n <= 6; ++n) {
      table.SetFilter("Language=" + std::to_string(n));
      table.SetFiltered(true);
      for (table.First(); !table.Eof(); table.Next()) {
        std::string word = table.FieldAsString("Word");
        words += word.size();
        benchmark::DoNotOptimize(word);
      }
    }
  }
  return words;
}

// Speed in the steady state of a process that loads tables one after another.
void Speed(benchmark::State& state, const std::string& file, bool walk) {
  const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(file));
  for (auto _ : state) benchmark::DoNotOptimize(LoadAndWalkOnce(file, walk));
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

// One load and walk with the memory handed back to the system before it, as in a fresh
// converter run: the time includes faulting in every page, and peak_x_file is the peak
// resident memory added, over the file's size.
void Cold(benchmark::State& state, const std::string& file) {
  const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(file));
  double peak_ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    ResetPeakResidentSize();
    double base_kb = StatusKb("VmRSS:");
    state.ResumeTiming();
    benchmark::DoNotOptimize(LoadAndWalkOnce(file, true));
    state.PauseTiming();
    peak_ratio = std::max(peak_ratio, static_cast<double>(StatusKb("VmHWM:") - base_kb) * 1024.0 /
                                          static_cast<double>(size));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["peak_x_file"] = peak_ratio;
}

void BM_BinaryLoadAndWalk(benchmark::State& state) { Speed(state, TheFiles().binary, true); }
void BM_XmlLoadAndWalk(benchmark::State& state) { Speed(state, TheFiles().xml, true); }
void BM_BinaryLoad(benchmark::State& state) { Speed(state, TheFiles().binary, false); }
void BM_XmlLoad(benchmark::State& state) { Speed(state, TheFiles().xml, false); }
void BM_BinaryColdLoadAndWalk(benchmark::State& state) { Cold(state, TheFiles().binary); }
void BM_XmlColdLoadAndWalk(benchmark::State& state) { Cold(state, TheFiles().xml); }

BENCHMARK(BM_BinaryLoadAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLoadAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryColdLoadAndWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XmlColdLoadAndWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
