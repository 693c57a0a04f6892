// Favorites: reading a large Fave.fav, building the XML document, and the whole
// conversion next to the XML writer alone on the same output.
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
#include "xml/xml_dom.h"
#include "process_memory.h"
#include "support/fav_writer.h"
#include "support/recording_boxes.h"

namespace hv {
namespace {

using favorites::TExecType;
using favorites::THVFile;
using favorites::THVFiles;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

void Prepare() {
  static bool done = [] {
    SetAnsiCodePageForTesting(1252);
    return true;
  }();
  (void)done;
}

// The program's favorites state the benchmarks read into.
favorites::FavoritesState& Favorites() {
  static favorites::FavoritesState* state = new favorites::FavoritesState;
  return *state;
}

std::unique_ptr<THVFiles> MakeTree() {
  favorites::NameCounter& counter = Favorites().Counter();
  auto root = std::make_unique<THVFiles>(nullptr, counter);
  root->SetFolder("Favorites");
  THVFiles* previous = nullptr;
  for (int f = 0; f < kFolders; ++f) {
    THVFiles* owner = (f % 10 != 0 && previous != nullptr && f % 10 == 5) ? previous : root.get();
    auto* folder = new THVFiles(owner, counter);
    folder->SetFolder("Project " + std::to_string(f) + " sources");
    folder->SetFolderType(static_cast<favorites::TFolderType>(f % 5));
    for (int i = 0; i < kFilesPerFolder; ++i) {
      auto* file = new THVFile(folder, counter);
      std::string unit = "Unit" + std::to_string(i);
      file->SetDName(unit);
      file->SetFileName("C:\\Projects\\Project" + std::to_string(f) + "\\Source\\" + unit + ".pas");
      if (i % 4 == 0) file->SetDescription("Helpers for <" + unit + "> & friends, r\xE9vision " + std::to_string(i));
      file->SetExecType(static_cast<TExecType>(i % 4));
      if (i % 4 == 2) file->SetExecProg("C:\\Tools\\Editor.exe");
    }
    previous = folder;
  }
  return root;
}

const std::string& FaveBytes() {
  static const std::string bytes = [] {
    Prepare();
    return test::WriteFavoritesStream(*MakeTree());
  }();
  return bytes;
}

xml::IXMLDocument BuildDocument(const THVFiles& root) {
  xml::IXMLDocument document = xml::CreateXMLDoc();
  document->AppendChild(document->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\""));
  xml::IXMLElement top = document->CreateElement(u"FavoriteFiles");
  document->SetDocumentElement(top);
  test::RecordingBoxes boxes;
  ProgramState program_state{CodePage::Get(1252)};
  ConversionServices services{RealFileSystem(), boxes, program_state};
  AddFolderElement(root, *document, top, services);
  return document;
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

void BM_BuildDocument(benchmark::State& state) {
  THVFiles root(nullptr, Favorites().Counter());
  MemoryStream stream(FaveBytes());
  favorites::ReadFavoritesStream(stream, root, Favorites(), CodePage::Get(1252));
  ResetPeak();
  for (auto _ : state) benchmark::DoNotOptimize(BuildDocument(root));
  ReportPeak(state);
}
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond);

// The XML writer alone: the built document saved to a file, as the conversion saves it.
void BM_XmlWriterAlone(benchmark::State& state) {
  THVFiles root(nullptr, Favorites().Counter());
  MemoryStream stream(FaveBytes());
  favorites::ReadFavoritesStream(stream, root, Favorites(), CodePage::Get(1252));
  xml::IXMLDocument document = BuildDocument(root);
  std::string path = ScratchDirectory() + "FavoriteFiles.xml";
  ResetPeak();
  for (auto _ : state) document->SaveToFile(path, xml::OutputLayout::Indented, RealFileSystem());
  ReportPeak(state);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.counters["xml_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_XmlWriterAlone)->Unit(benchmark::kMillisecond);

// ConvertFavorites on a data directory: Fave.fav read from disk, FavoriteFiles.xml saved.
void BM_WholeConversion(benchmark::State& state) {
  std::string dir = ScratchDirectory();
  {
    std::unique_ptr<Stream> out = RealFileSystem().OpenFile(dir + "Fave.fav", kCreate);
    out->WriteString(FaveBytes());
  }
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

}  // namespace
}  // namespace hv

BENCHMARK_MAIN();
