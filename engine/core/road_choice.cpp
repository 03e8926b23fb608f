#include "engine/core/road_choice.h"

#include <string_view>

#include "engine/direct/route_table.h"
#include "engine/services/hub_formats.h"
#include "engine/services/text_utils.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"
#include "settings/road_switches.h"

namespace pav {

namespace {

// Camera RAW files, and HEIC pictures and the PostScript/PDF family, which share their metadata
// copy rules.
bool raw_or_document(const TSourceKind& k) {
  return k.in_family(formats::TFamily::CameraRaw) || k.key_in(formats::set_list(formats::TFormatSet::RawLikeSources));
}
// The camera data a 16-bit read takes: every camera format but CR3 (its reader has 8 bits), and TIFF.
bool reads_16_bit(const TSourceKind& k) {
  return (k.in_family(formats::TFamily::CameraRaw) && k.key() != ";cr3;") || k.key() == ";tif;";
}
const std::string_view MODEL1 = kModelSourcesA, MODEL2 = kModelSourcesB;

}  // namespace

TRoad choose_road(const std::string& prepared, const std::string& entry, const TMainSettings& s, bool has_actions,
                  const std::function<int()>& content_type) {
  return choose_road(TSourceKind::of_file(prepared, entry, content_type), s, has_actions);
}

TRoad choose_road(const TSourceKind& kind, const TMainSettings& s, bool has_actions) {
  using F = TSourceFact;
  TRoad r;
  const std::string& E = kind.key();
  const std::string D = ";" + lower_ascii(s.dest_ext) + ";";
  // The empty key ";;" must not match the list separators of VEC.
  auto in = [&](std::string_view list) { return E != ";;" && list.find(E) != std::string_view::npos; };
  auto din = [&](std::string_view list) { return list.find(D) != std::string_view::npos; };
  auto not_sms = [&] { return !kind.fact(F::Sms001); };

  r.from_raw = raw_or_document(kind);
  if (s.raw_16bit && reads_16_bit(kind)) r.read_16_bit = true;

  // A plain raster under a name that does not say so (a JPEG named ".dat") takes the raster road.
  bool plain = false;
  if (!r.from_raw && !in(MODEL1) && !in(MODEL2) && !in(formats::set_list(formats::TFormatSet::ContainerSources)) && !kind.path().empty() && !names_plain_raster(kind.path()))
    plain = kind.fact(F::PlainRaster);

  // Each row's own condition.
  auto holds = [&](TRoadTest t) {
    switch (t) {
      case TRoadTest::None: return true;
      case TRoadTest::NotSms: return not_sms();
      case TRoadTest::AdobeToJpeg:
        return !s.adobe_extract_images && !(s.v2r_improve && in(s.v2r_formats)) && (E != ";ai;" || kind.fact(F::PdfText));
      case TRoadTest::Stp2d: return s.stp_2d;
      case TRoadTest::ScnLevel: return s.scn_level <= 4;
      case TRoadTest::VsiStack: return kind.fact(F::VsiStack);
      case TRoadTest::PsdLayersToSvg: return s.svg_raster && s.psd_load_layers;
      case TRoadTest::Sms001: return kind.fact(F::Sms001);
      case TRoadTest::ElecbyteSff: return kind.fact(F::ElecbyteSff);
      case TRoadTest::DwgEntry: return kind.fact(F::EntryDwg);
      case TRoadTest::StillWebpEntry: return !kind.fact(F::EntryAnimatedWebp);
    }
    return false;
  };
  auto apply = [&](TRoadEffect e) {
    r.direct = true;
    switch (e) {
      case TRoadEffect::Raster:
      case TRoadEffect::Direct: break;
      case TRoadEffect::Vector: r.vector2vector = true; break;
      case TRoadEffect::DirectNotRaw: r.from_raw = false; break;
      case TRoadEffect::DirectUnlessMime:
        if (kind.fact(F::Mime)) r.direct = false;
        break;
      case TRoadEffect::DirectOnly: r.vector2vector = false; break;
    }
  };

  // The routing table's row for the pair says whether the road goes direct; an extensionless
  // source never does.
  if (!plain && E != ";;")
    if (const TRoute* row = route_of(E, D, s); row && row->road != TRoadEffect::Raster && holds(row->test)) apply(row->road);

  // The rules that keep a pair the row sends direct on the raster road: a PDF with pictures to
  // most outputs, and the job's switches (the output picker asks the same).
  const bool pdf_images = r.direct && E == ";pdf;" && D != ";pcl;" &&
                          !din(formats::set_list(formats::TFormatSet::PdfDirectOutputs)) && kind.fact(F::PdfImages);
  if (r.direct && !pdf_images && s.gbr_raster && D == ";gbr;") r.reset_vector_zoom = true;
  if (pdf_images || formats::road_bars_direct(E, D, road_switches(s, has_actions))) r.direct = false;
  if (s.rasterize_vector && !(E == ";dwf;" && D == ";pdf;")) r.vector2vector = false;
  if (s.copy_if_same && E == D) r.direct = r.copy_same = true;
  return r;
}

std::string road_refusal(const TSourceKind& kind, const TMainSettings& s, const std::string& dest_unavailable) {
  if (!formats::written_only_direct(s.dest_ext)) return dest_unavailable;
  const std::string_view key = kind.key();
  return no_route_reason(key.size() > 2 ? "." + std::string(key.substr(1, key.size() - 2)) : std::string(),
                         "." + lower_ascii(s.dest_ext)) +
         ": " + dest_unavailable;
}

}  // namespace pav
