#pragma once
// The reader chain's rows, beside the format catalogue that owns every extension list: for each
// extension list, in order, the condition and the call of a reader named as the engine's reader
// units register (engine/readers/reader_chain.h holds the readers and runs the chain).
#include <cstdint>
#include <vector>

namespace pav::formats {

// What a row needs besides the extension key.
enum class TChainRule : std::uint8_t {
  Always,
  Sms001,            // the source starts with 01 00 73 6D 73 3A
  LargerThan1MiB,    // source over 1 048 576 bytes; an o_file under 102 400 bytes counts as failure
  FitOption1,        // settings.fit_option == 1
  FitOptionOther,    // settings.fit_option != 1
  PsdLayers,         // settings.psd_load_layers
  SvgNotImproved,    // not (settings.v2r_improve and ";svg;" in settings.v2r_formats)
  Exactly153600,     // source exactly 153 600 bytes
  Stp2d,             // not SketchUp, settings.stp_2d
  NotStp2d,          // not SketchUp, !settings.stp_2d
  SketchUp,          // ";skp;skb;": needs the direct converter to make an STL first
};

// How the row calls its reader.
enum class TChainCall : std::uint8_t {
  Once,              // reader(arg)
  VectorZoom,        // reader(settings.vector_zoom)
  SwfSetting,        // reader(settings.swf_extract_images)
  LevelsSid,         // reader(level) for level = settings.sid_level down to 0, until one succeeds
  LevelsScn,         // the same from settings.scn_level down to -1
  LevelsSvs,         // the same from settings.svs_level down to -1
  PdfFamily,         // read_temp := false, improve_temp_pdf cleared, reader(vector_zoom), temp PDF deleted
  RawClearsSimple,   // reader(arg); on 0 simple_tif := false
};

struct TReaderRow {
  int number;         // the row's place in the reader chain (several rows may share one)
  const char* list;   // ";ext;ext;" searched for the key as a plain substring
  TChainRule rule;
  TChainCall call;
  const char* reader;
  int arg;
};

// The whole chain in order.
const std::vector<TReaderRow>& reader_chain();

}  // namespace pav::formats
