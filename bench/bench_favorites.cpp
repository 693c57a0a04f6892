// Favorites: reading a large Fave.fav, writing its XML, the whole conversion, and the
// check of what it wrote beside it (which should take no longer).
//
//   build-bench/bench/bench_favorites --benchmark_filter=...
//
// The input: 100,000 file entries in 1,000 folders (100 entries each, every tenth
// folder nested in the one before it).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "convert/favorites_conversion.h"
#include "favorites/favorites_model.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "xml/xml_stream_writer.h"
#include "inputs.h"
#include "process_memory.h"
#include "support/fav_writer.h"
#include "support/recording_boxes.h"
#include "verify/checks.h"

namespace hv {
namespace {

using favorites::THVFiles;

constexpr int kFolders = 1000;

// The program's favorites state the benchmarks read into.
favorites::FavoritesState& Favorites() {
  static favorites::FavoritesState* state = new favorites::FavoritesState;
  return *state;
}

const std::string& FaveBytes() {
  static const std::string bytes = [] {
    return test::WriteFavoritesStream(*bench::FavoritesTree(Favorites().Counter(), kFolders));
  }();
  return bytes;
}

// The export's walk and writer, into memory.
std::int64_t WriteDocument(const THVFiles& root) {
  MemoryStream output;
  xml::XmlStreamWriter out(output, xml::kCodePageUtf8, xml::OutputLayout::Indented);
  out.ProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  out.StartElement(out.Name(u"FavoriteFiles"));
  test::RecordingBoxes boxes;
  ProgramState program_state{CodePage::Get(1252)};
  ConversionServices services{RealFileSystem(), boxes, program_state};
  WriteFolderElement(root, out, services);
  out.EndElement();
  out.Finish();
  return output.Size();
}

double StatusMB(const char* field) { return bench::StatusKb(field) / 1024.0; }

// Peak memory of the timed part: the kernel's high-water mark is reset before the loop
// (Linux: "5" to /proc/self/clear_refs) and read after it; the resident size at the
// reset (the input bytes and whatever the set-up still holds) is reported beside it.
double rss_at_reset = 0;
void ResetPeak() {
  malloc_trim(0);  // hand back what earlier set-up freed, so it does not count
  bench::ResetPeakResidentSize();
  rss_at_reset = StatusMB("VmRSS:");
}

void ReportPeak(benchmark::State& state) {
  state.counters["rss_before_MB"] = rss_at_reset;
  state.counters["peak_rss_MB"] = StatusMB("VmHWM:");
}

std::string ScratchDirectory() {
  std::string dir = std::filesystem::temp_directory_path().string() + "/bench_favorites_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir + "/";
}

void BM_ReadFavorites(benchmark::State& state) {
  const std::string& bytes = FaveBytes();
  ResetPeak();
  for (auto _ : state) {
    THVFiles root(nullptr, Favorites().Counter());
    MemoryStream stream(bytes);
    favorites::ReadFavoritesStream(stream, root, Favorites(), CodePage::Get(1252));
    benchmark::DoNotOptimize(root.Children().size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  ReportPeak(state);
}
BENCHMARK(BM_ReadFavorites)->Unit(benchmark::kMillisecond);

void BM_WriteDocument(benchmark::State& state) {
  THVFiles root(nullptr, Favorites().Counter());
  MemoryStream stream(FaveBytes());
  favorites::ReadFavoritesStream(stream, root, Favorites(), CodePage::Get(1252));
  ResetPeak();
  std::int64_t bytes = 0;
  for (auto _ : state) bytes += WriteDocument(root);
  ReportPeak(state);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

// ConvertFavorites on a data directory: Fave.fav read from disk, FavoriteFiles.xml saved.
// A scratch data directory holding the input.
std::string DirectoryWithFave() {
  std::string dir = ScratchDirectory();
  std::unique_ptr<Stream> out = RealFileSystem().OpenFile(dir + "Fave.fav", kCreate);
  out->WriteString(FaveBytes());
  return dir;
}

void BM_WholeConversion(benchmark::State& state) {
  std::string dir = DirectoryWithFave();
  test::RecordingBoxes boxes;
  ProgramState program_state{CodePage::Get(1252)};
  ConversionServices services{RealFileSystem(), boxes, program_state};
  ResetPeak();
  for (auto _ : state) ConvertFavorites(dir, services);
  ReportPeak(state);
  if (!boxes.shown.empty()) state.SkipWithError(boxes.shown.back().text.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FaveBytes().size()));
  state.counters["fav_bytes"] = static_cast<double>(FaveBytes().size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeConversion)->Unit(benchmark::kMillisecond);

// The check of the conversion's output, as hvconvert verify makes it: Fave.fav read
// from disk, FavoriteFiles.xml read back and compared. Wall time: it uses threads.
void BM_WholeVerify(benchmark::State& state) {
  std::string dir = DirectoryWithFave();
  {
    test::RecordingBoxes boxes;
    ProgramState program_state{CodePage::Get(1252)};
    ConversionServices services{RealFileSystem(), boxes, program_state};
    ConvertFavorites(dir, services);
  }
  ResetPeak();
  for (auto _ : state) {
    verify::ConversionCheck check = verify::CheckFavorites(RealFileSystem(), dir, CodePage::Get(1252));
    if (check.status != verify::CheckStatus::kEqual) state.SkipWithError("the output does not read back equal");
  }
  ReportPeak(state);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FaveBytes().size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace hv

BENCHMARK_MAIN();
