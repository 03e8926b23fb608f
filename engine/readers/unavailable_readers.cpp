#include "engine/readers/unavailable_readers.h"

#include <string>

#include "engine/readers/pav_read.h"

namespace pav {

void add_unavailable_readers(TReaderSet& set) {
  struct Row {
    const char* reader;
    const char* reason;
  };
  static const Row rows[] = {
      {"bpg_read", "BPG files need bpgdec, which Debian 12 does not package"},
      {"flif_read", "FLIF files need flif, which Debian 12 does not package"},
      {"pdn_read", "Paint.NET files need pdn2bmp, which Debian 12 does not package"},
      {"mix_fpx", "FlashPix files need mix_fpx, which Debian 12 does not package"},
      {"cpc_read", "CPC files need cpc_read, which Debian 12 does not package"},
      {"vtf_read", "VTF files need VTFCmd, which Debian 12 does not package"},
      {"svga_read", "SVGA files need svga_extractor, which Debian 12 does not package"},
      {"sid_read", "MrSID files need sid_read, which Debian 12 does not package"},
      {"hpi_read", "HPI files need hpi_read, which Debian 12 does not package"},
      {"spp_read", ".spp needs FlatExtractor, which Debian 12 does not package"},
      {"cmp_read", "print and fax streams (AFP, IOCA, CMP, AWD and the like) need a converter that is not available on this system"},
      {"cmp_read_1b", "print and fax streams (AFP, IOCA, CMP, AWD and the like) need a converter that is not available on this system"},
  };
  for (const Row& row : rows) {
    // The lambda owns a copy of the text and ignores both arguments, so the source is not opened
    // and no page is made.
    const std::string reason = row.reason;
    set.emplace(row.reader, [reason](TPavRead&, int) { return TResult::fail(reason); });
  }
}

}  // namespace pav
