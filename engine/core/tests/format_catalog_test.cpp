// The format catalogue held against the engine's own tables: writer set, second-stage writers,
// image core registry, reader chain and route table. A writer, reader or codec that lands or
// leaves without its catalogue row fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/job.h"
#include "engine/core/second_stage.h"
#include "engine/direct/route_table.h"
#include "engine/readers/reader_chain.h"
#include "engine/services/hub_formats.h"
#include "engine/services/text_utils.h"
#include "engine/writers/pav_convert.h"
#include "formats/format_catalog.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/registry.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

using formats::TFormat;
using formats::TWriterKey;

// Writer keys the catalogue names whose writers have not landed yet; this list shrinks to empty
// as they do (and the test then says which entry to drop).
const std::set<std::string> kPendingWriters = {};
const std::set<std::string> kPendingSecondStage = {};

template <class Set>
void expect_same_keys(const std::vector<TWriterKey>& listed, const Set& registered, const char* what) {
  std::set<std::string> in_list;
  for (const TWriterKey& k : listed) {
    in_list.insert(std::string(k.key));
    // A key without a standing reason is one the engine registers.
    if (k.reason.empty()) EXPECT_TRUE(registered.count(std::string(k.key))) << what << " " << k.key << " is not registered";
  }
  for (const auto& [key, fn] : registered) EXPECT_TRUE(in_list.count(key)) << what << " " << key << " has no catalogue entry";
}

TEST(FormatCatalogAgainstEngine, WriterKeysAreRegistered) {
  expect_same_keys(formats::writer_keys(), writer_set(), "writer");
  expect_same_keys(formats::second_stage_keys(), second_stage_writers(), "second-stage writer");

  std::set<std::string> missing, missing_stage;
  for (const TFormat& f : formats::catalogue())
    for (std::string_view key : {f.writer, f.writer_alt})
      if (!key.empty() && key != "common_raster" && key != "simple_write" && !writer_set().count(key))
        missing.insert(std::string(key));
  EXPECT_EQ(missing, kPendingWriters);

  // Every second-stage key the job can ask for, under the settings that pick it.
  TMainSettings s;
  s.SetDefault();
  std::set<std::string> asked;
  for (const TFormat& f : formats::catalogue())
    if (!f.finish.empty()) asked.insert(std::string(f.finish));
  s.multipage_option = 2;
  s.merge_to_one = 1;
  asked.insert(second_stage_key(s, ".jpg"));
  s.merge_to_one = 0;
  for (const char* e : {".ico", ".pdf", ".swf", ".pcl", ".png", ".psd"}) asked.insert(second_stage_key(s, e));
  s.png_optimized = true;
  asked.insert(second_stage_key(s, ".png"));
  s.png_animated = true;
  asked.insert(second_stage_key(s, ".apng"));
  for (const std::string& k : asked)
    if (!second_stage_writers().count(k) && !formats::find_second_stage_key(k)) missing_stage.insert(k);
  EXPECT_EQ(missing_stage, kPendingSecondStage);
}

TEST(FormatCatalogAgainstEngine, DispatchFollowsTheCatalogue) {
  PxInitialize();
  TMainSettings s;
  s.SetDefault();
  s.create_searchable_pdf = s.svg_raster = false;
  s.gbr_type = 0;
  // Every raster format the image core writes reaches its writer under each of its names.
  std::string filter = RegistryExtensionsFilter(false, true, false);
  for (std::size_t at = 0; at < filter.size();) {
    std::size_t end = filter.find(';', at);
    if (end == std::string::npos) end = filter.size();
    std::string ext = filter.substr(at, end - at);
    at = end + 1;
    if (ext.rfind("*.", 0) == 0) ext = ext.substr(2);
    if (ext.empty() || !hub_writes_raster(hub_format_of_ext(ext))) continue;
    // A name the image core reads but does not save under (its descriptor's save names).
    if (const TPxFormatDescriptor* d = PxFindFormat(hub_format_of_ext(ext)); d && d->SaveExtensions &&
        !key_in_list(";" + ext + ";", ";" + lower_ascii(d->SaveExtensions) + ";"))
      continue;
    const TFormat* f = formats::find_format(ext);
    EXPECT_NE(f, nullptr) << ext << ": the image core writes it, the catalogue has no row";
    if (f && f->writer != "webp_write") EXPECT_EQ(f->writer, "common_raster") << ext;
  }
  for (const TFormat& f : formats::catalogue()) {
    if (f.writer == "common_raster") EXPECT_TRUE(hub_writes_raster(hub_format_of_ext(f.ext))) << f.ext << ": no codec writes it";
    EXPECT_EQ(dispatch_writer(";" + std::string(f.ext) + ";", s), f.writer) << f.ext;
  }
}

// The road the engine reads an extension by: a chain row whose reader this build holds, the
// image core, a direct route that takes it as source, or none.
std::string read_road(std::string_view ext) {
  const std::string key = ";" + std::string(ext) + ";";
  for (const TReaderRow& r : reader_chain())
    if (std::string_view(r.list).find(key) != std::string_view::npos && built_in_readers().count(r.reader)) return "chain";
  if (hub_reads(hub_format_of_ext(ext))) return "hub";
  for (const TRoute& r : routes())
    if (r.src.find(key) != std::string_view::npos || r.src2.find(key) != std::string_view::npos) return "direct";
  return "";
}

TEST(FormatCatalogAgainstEngine, ReadRoadsMatchTheReaders) {
  PxInitialize();
  for (const TFormat& f : formats::catalogue()) EXPECT_EQ(f.reader, read_road(f.ext)) << f.ext;
}

TEST(FormatCatalogAgainstEngine, UnavailableOutputsSayWhy) {
  TMainSettings s;
  s.SetDefault();
  EXPECT_EQ(output_unavailable("png", s), "");
  EXPECT_EQ(output_unavailable("unknownext", s), "UNKNOWNEXT is not an output format");
  EXPECT_NE(output_unavailable("bpg", s).find("bpgenc"), std::string::npos);
  EXPECT_NE(output_unavailable("gltf", s).find("written only from"), std::string::npos);
  s.multipage_option = 3;  // SWF pages are not redirected, and still refused
  EXPECT_EQ(output_unavailable("swf", s), "SWF output is not available: Debian has no SWF writer");
  s.multipage_option = 1;
  for (const std::string& k : kPendingWriters) {
    for (const TFormat& f : formats::catalogue())
      if (f.writer == k) EXPECT_NE(output_unavailable(std::string(f.ext), s).find("its writer " + k + " is missing"), std::string::npos);
  }
  // The job goes through TIFF only towards a second-stage writer it has.
  s.dest_ext = "qoi";
  EXPECT_EQ(TPavProcess::normalise_destination(s), "");
  EXPECT_EQ(s.dest_ext, "qoi");
  EXPECT_FALSE(s.dest_png_psd_webp);
  s.SetDefault();
  s.dest_ext = "pcl";
  EXPECT_EQ(TPavProcess::normalise_destination(s), "");
  EXPECT_EQ(s.dest_ext, "tif");
  for (const std::string& k : kPendingSecondStage) {
    // A missing second stage keeps the destination and gives the reason instead.
    s.SetDefault();
    s.dest_ext = k == "ico_all" ? "ico" : k == "montage" ? "jpg" : "png";
    s.multipage_option = k == "ico_all" || k == "montage" ? 2 : 1;
    s.merge_to_one = k == "montage" ? 1 : 0;
    s.copy_if_same = false;
    s.png_animated = k == "apng";
    s.png_optimized = k == "png_optimized";
    EXPECT_NE(TPavProcess::normalise_destination(s).find("second-stage writer " + k + " is missing"), std::string::npos) << k;
    EXPECT_FALSE(s.dest_png_psd_webp) << k;
  }
}

}  // namespace
}  // namespace pav
