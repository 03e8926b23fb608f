/*
 * Answers what the image hub can do by joining two sources: the registry row of a format and the
 * codec found for its id. Names are first reduced to an id, which the other questions take.
 */
#include "engine/services/hub_formats.h"

#include "engine/services/text_utils.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/registry.h"

namespace pav {

int hub_format_of_ext(std::string_view ext) { return RegistryFormatIdOfExt(std::string(ext)); }

int hub_format_of_file(std::string_view path) {
  const std::string e = own_extension(path);
  // A name without an extension is unknown without asking the registry.
  return e.empty() ? iofUnknown : hub_format_of_ext(e);
}

bool hub_reads(int id) {
  const TPxFileFormatInfo* row = RegistryFindFormat(id);
  const TPxCodec* codec = PxFindCodec(id);
  // Both halves must agree; an id with no row or no codec gives false.
  return row && row->ReadFunction && codec && codec->Read;
}

bool hub_writes(int id) {
  const TPxFileFormatInfo* row = RegistryFindFormat(id);
  const TPxCodec* codec = PxFindCodec(id);
  return row && row->WriteFunction && codec && codec->Write;
}

bool hub_writes_raster(int id) {
  switch (id) {
    // Containers are refused here even if the hub has a writer for them.
    case iofPS: case iofPDF: case iofVOB: case iofLYR: case iofALL: return false;
    default: return hub_writes(id);
  }
}

bool is_plain_raster(int id) {
  switch (id) {
    case iofTIFF: case iofGIF: case iofJPEG: case iofPCX: case iofBMP:
    case iofICO: case iofPNG: case iofTGA: case iofPXM: return true;
    default: return false;
  }
}

bool names_plain_raster(std::string_view path) {
  const int id = hub_format_of_file(path);
  return is_plain_raster(id) && hub_reads(id);
}

}  // namespace pav
