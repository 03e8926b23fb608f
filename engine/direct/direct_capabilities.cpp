#include "engine/direct/direct_capabilities.h"

namespace pav {

const std::vector<TRoutineAbsence>& routines_not_here() {
  // Routes of later units add their lines here when they find no Debian program for the job.
  static const std::vector<TRoutineAbsence> table = {
      {"skp2dxf", "skp", "no SketchUp reader is packaged for Linux"},
      {"frep2pdf", "fpx_report", "no FlashPix report tool is packaged for Linux"},
      {"raw2dng", "dnglab", "no camera-raw to DNG converter is packaged for Debian 12"},
      {"x3f2dng", "x3f_extract", "no Sigma X3F extractor is packaged for Debian 12"},
      {"xisf2fits", "xisfits", "no XISF reader is packaged for Debian 12"},
      {"pdf2swf", "pdf2swf", "no SWF writer is packaged for Debian"},
      {"vec2swf", "pdf2swf", "no SWF writer is packaged for Debian"},
      {"svg2swf", "pdf2swf", "no SWF writer is packaged for Debian"},
      {"nva2pdf", "nva2pdf", "no converter for this format is known"},
      {"ofx2pdf", "ofx2pdf", "no bank-statement renderer is packaged for Linux"},
      {"convert_pcl_pdf", "pcl6", "the PCL interpreter is not packaged for Debian"},
      {"cal2pdf", "dwg2pdf", "the DWG drawing converter has no Linux build"},
      {"convert_dwg2dwf", "dwf", "no DWF writer is packaged for Debian"},
      {"skp2dxf_dwg", "skp", "no SketchUp reader is packaged for Linux"},
      {"convert_dxf2wpg", "wpg", "no WPG, PCT or DRW writer is packaged for Debian"},
      {"CRDConverter", "CRDConverter", "no CRD converter is packaged for Debian"},
      {"dgn_v8", "DGN v8 reader", "GDAL reads and writes DGN v7 drawings only"},
      {"convert_3d_dwg", "DWG writer", "no DWG writer for 3D models is packaged for Debian"},
  };
  return table;
}

std::string routine_unavailable_reason(std::string_view routine) {
  for (const TRoutineAbsence& a : routines_not_here())
    if (a.routine == routine)
      return "missing module: " + std::string(a.program) + " (" + std::string(a.why) + ")";
  return std::string(routine) + " is not part of this build";
}

}  // namespace pav
