#include "engine/core/road_choice.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/direct/route_table.h"
#include "engine/readers/source_probes.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/text_utils.h"
#include "imagecore/io/detect.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// Source lists of the road flags; the routing lists are the route table's (road_rows()).
constexpr std::string_view RAWDOC =
    ";heic;cr3;ai;eps;ps;pdf;ari;obm;3fr;cap;dcs;drf;eip;iiq;ptx;pxn;r3d;rwl;rwz;srw;cine;mef;nrw;qtk;rw2;arw;bay;"
    "bmq;cr2;crw;cs1;dc2;dcr;dng;erf;ia;k25;kc2;kdc;mdc;mos;mrw;nef;orf;pef;pxn;raf;raw;rdc;sr2;srf;x3f;sti;fff;";
constexpr std::string_view RAW16 =
    ";ari;obm;3fr;cap;dcs;drf;eip;iiq;ptx;pxn;r3d;rwl;rwz;srw;cine;mef;nrw;qtk;rw2;arw;bay;bmq;cr2;crw;cs1;dc2;dcr;"
    "dng;erf;ia;k25;kc2;kdc;mdc;mos;mrw;nef;orf;pef;pxn;raf;raw;rdc;sr2;srf;x3f;sti;fff;tif;";
const std::string_view MODEL1 = kModelSourcesA, MODEL2 = kModelSourcesB;

// A probe whose read error counts as "no".
template <class F>
bool probe(F f) {
  try {
    return f();
  } catch (...) {
    return false;
  }
}

}  // namespace

TRoad choose_road(const std::string& prepared, const std::string& entry, const TMainSettings& s, bool has_actions,
                  const std::function<int()>& content_type) {
  TRoad r;
  std::string E = extension_key(prepared);
  const std::string D = ";" + lower_ascii(s.dest_ext) + ";";
  // The empty key ";;" must not match the list separators of VEC.
  auto in = [&](std::string_view list) { return E != ";;" && list.find(E) != std::string_view::npos; };
  auto din = [&](std::string_view list) { return list.find(D) != std::string_view::npos; };
  auto not_sms = [&] { return !probe([&] { return is_sms_001_file(prepared); }); };

  r.from_raw = in(RAWDOC);
  if (E == ";dat;" && probe([&] { return is_postscript_file(prepared); })) E = ";ps;";
  if (s.raw_16bit && in(RAW16)) r.read_16_bit = true;

  // A plain raster under a name that does not say so (a JPEG named ".dat") takes the raster road.
  bool plain = false;
  if (!r.from_raw && !in(MODEL1) && !in(MODEL2) && E != ";scn;" && E != ";xps;" && E != ";svs;" && E != ";vsi;" &&
      E != ";cbr;" && !names_plain_raster(prepared))
    plain = is_plain_raster(content_type ? content_type() : DetectFormatOfFile(prepared, false));

  // Each row's own condition.
  auto holds = [&](TRoadTest t) {
    switch (t) {
      case TRoadTest::None: return true;
      case TRoadTest::NotSms: return not_sms();
      case TRoadTest::AdobeToJpeg:
        return !s.adobe_extract_images && !(s.v2r_improve && in(s.v2r_formats)) &&
               (E != ";ai;" || probe([&] { return is_pdf_text(prepared); }));
      case TRoadTest::Stp2d: return s.stp_2d;
      case TRoadTest::ScnLevel: return s.scn_level <= 4;
      case TRoadTest::VsiStack: {
        const std::filesystem::path p(prepared);
        const std::string folder = p.parent_path().string() + "/";
        const std::string name = p.filename().string();
        const std::string base =
            folder + "_" + (name.size() > 4 ? name.substr(0, name.size() - 4) : std::string()) + "_/";
        return exists_file(base + "stack10001/frame_t.ets") || exists_file(base + "stack1/frame_t.ets");
      }
      case TRoadTest::PsdLayersToSvg: return s.svg_raster && s.psd_load_layers;
      case TRoadTest::Sms001: return probe([&] { return is_sms_001_file(prepared); });
      case TRoadTest::ElecbyteSff: return probe([&] { return is_elecbyte_sff(prepared); });
      case TRoadTest::DwgEntry: return probe([&] { return is_dwg_file(entry); });
      case TRoadTest::StillWebpEntry: return !probe([&] { return is_animated_webp(entry); });
    }
    return false;
  };
  auto apply = [&](TRoadEffect e) {
    r.direct = true;
    switch (e) {
      case TRoadEffect::Direct: break;
      case TRoadEffect::Vector: r.vector2vector = true; break;
      case TRoadEffect::DirectNotRaw: r.from_raw = false; break;
      case TRoadEffect::DirectUnlessMime:
        if (probe([&] { return is_mime_file(prepared); })) r.direct = false;
        break;
      case TRoadEffect::DirectOnly: r.vector2vector = false; break;
    }
  };

  if (!plain) {
    bool first_match_done = false;
    for (const TRoadRow& row : road_rows()) {
      if (row.group == TRoadGroup::FirstMatch && first_match_done) continue;
      if (!(in(row.src) || (!row.src2.empty() && in(row.src2))) || !din(row.dst)) continue;
      const bool ok = holds(row.test);
      if (row.group == TRoadGroup::FirstMatch && (ok || !row.ends_only_when_taken)) first_match_done = true;
      if (ok) apply(row.effect);
    }
  }

  // Final rules.
  if (r.direct) {
    if (D == ";pcl;") r.direct = false;
    if (r.direct && E == ";pdf;" && !din(";ai;pdf;eps;ps;epi;jpg;dwf;svg;plt;") &&
        probe([&] { return pdf_has_images(prepared); }))
      r.direct = false;
    if (r.direct && s.gbr_raster && D == ";gbr;") {
      r.direct = false;
      r.reset_vector_zoom = true;
    }
    if (r.direct && s.create_searchable_pdf && E != ";pdf;" && D == ";pdf;") r.direct = false;
  }
  if (r.direct && E != ";psd;" && D == ";svg;" && s.svg_raster) r.direct = false;
  if (s.rasterize_vector && !(E == ";dwf;" && D == ";pdf;")) r.direct = r.vector2vector = false;
  if (s.gbr_type == 1 && D == ";gbr;") r.direct = false;
  if (has_actions) r.direct = false;
  if (s.copy_if_same && E == D) r.direct = r.copy_same = true;
  return r;
}

}  // namespace pav
