// PDF page work beside the tools a user would otherwise run: merging a thousand one-page PDFs
// in process beside `qpdf --empty --pages`, and removing the blank pages of a 100-page PDF (one
// interpreter run for all pages) beside one Ghostscript run per page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/tool_runs.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "imagecore/container/startup.h"
#include "platform/temp_names.h"

namespace {

namespace fs = std::filesystem;
using pav::bench::run;

constexpr int kMergeFiles = 1000;
constexpr int kBlankPages = 100;

// PostScript of N A4 pages; every page shows its number, odd pages also a large black block
// and even pages nothing when `blank_even` is set.
void write_pages_ps(const fs::path& p, int pages, bool blank_even) {
  std::ofstream f(p);
  f << "%!PS\n/Helvetica findfont 48 scalefont setfont\n";
  for (int n = 1; n <= pages; ++n) {
    f << "<< /PageSize [595 842] >> setpagedevice\n";
    if (!blank_even || n % 2 == 1) f << "100 300 moveto (" << n << ") show 100 400 395 300 rectfill\n";
    f << "showpage\n";
  }
}

struct MergeInput {
  fs::path dir;
  std::vector<std::string> files;
  bool ok = false;
  MergeInput() {
    dir = pav::bench::tool_dir("pdf_merge");
    write_pages_ps(dir / "all.ps", kMergeFiles, false);
    if (!run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", (dir / "all.pdf").string(),
              (dir / "all.ps").string()}))
      return;
    if (!run({"qpdf", "--split-pages", (dir / "all.pdf").string(), (dir / "one-%d.pdf").string()})) return;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("one-", 0) == 0) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ok = static_cast<int>(files.size()) == kMergeFiles;
  }
  ~MergeInput() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const MergeInput& merge_input() {
  static MergeInput in;
  return in;
}

void BM_MergeInProcess(benchmark::State& state) {
  const auto& in = merge_input();
  if (!in.ok) return state.SkipWithError("no input PDFs (gs or qpdf missing?)");
  const std::string out = (in.dir / "merged.pdf").string();
  for (auto _ : state) {
    if (!pav::merge_pdfs(in.files, out)) return state.SkipWithError("merge failed");
  }
  if (pav::pdf_page_count(out) != kMergeFiles) state.SkipWithError("merged page count is wrong");
}
BENCHMARK(BM_MergeInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeQpdfTool(benchmark::State& state) {
  const auto& in = merge_input();
  if (!in.ok) return state.SkipWithError("no input PDFs (gs or qpdf missing?)");
  std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
  argv.insert(argv.end(), in.files.begin(), in.files.end());
  argv.push_back("--");
  argv.push_back((in.dir / "merged_qpdf.pdf").string());
  for (auto _ : state) {
    if (!run(argv)) return state.SkipWithError("qpdf failed");
  }
}
BENCHMARK(BM_MergeQpdfTool)->Unit(benchmark::kMillisecond)->UseRealTime();

struct BlankInput {
  fs::path dir, source;
  bool ok = false;
  BlankInput() {
    dir = pav::bench::tool_dir("pdf_blank");
    source = dir / "pages.pdf";
    // The page images are read by the image core; the render goes into the job's temporary folder.
    pav::PxInitialize();
    fs::create_directories(dir / "tmp");
    pav::platform::set_engine_temp_folder((dir / "tmp").string());
    write_pages_ps(dir / "pages.ps", kBlankPages, true);
    ok = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", source.string(),
              (dir / "pages.ps").string()});
  }
  ~BlankInput() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const BlankInput& blank_input() {
  static BlankInput in;
  return in;
}

void BM_RemoveBlankPagesOneRun(benchmark::State& state) {
  const auto& in = blank_input();
  if (!in.ok) return state.SkipWithError("no input PDF (gs missing?)");
  const fs::path work = in.dir / "work.pdf";
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(in.source, work, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    pav::remove_blank_pdf_pages(work.string(), 50);
  }
  if (pav::pdf_page_count(work.string()) != kBlankPages / 2) state.SkipWithError("blank pages were not removed");
}
BENCHMARK(BM_RemoveBlankPagesOneRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one interpreter start per page, each rendering that page as a 72-dpi fax page.
void BM_RenderPagesOneRunEach(benchmark::State& state) {
  const auto& in = blank_input();
  if (!in.ok) return state.SkipWithError("no input PDF (gs missing?)");
  const std::string page = (in.dir / "page.tif").string();
  for (auto _ : state) {
    for (int n = 1; n <= kBlankPages; ++n) {
      if (!run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg4", "-r72",
                "-dFirstPage=" + std::to_string(n), "-dLastPage=" + std::to_string(n), "-o", page,
                in.source.string()}))
        return state.SkipWithError("gs failed");
    }
  }
}
BENCHMARK(BM_RenderPagesOneRunEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
