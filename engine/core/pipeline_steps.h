#pragma once
// The engine's per-file steps (TPavSteps): read, edit, convert, direct conversion, save and
// thumbnails, over the worker's step objects TPavRead, TPavEdit, TPavConvert and TPavDirect.
// Split by step: pav_steps.cpp (read, edit, convert, direct), save_step.cpp (one save),
// thumbnails.cpp (thumbnails and second-stage writers).
#include <memory>
#include <string>

#include "engine/actions/pav_edit.h"
#include "engine/core/worker.h"
#include "engine/direct/pav_direct.h"
#include "engine/readers/pav_read.h"
#include "engine/services/warm_exiftool.h"
#include "engine/writers/pav_convert.h"

namespace pav {

class TPavSteps : public TConversionSteps {
 public:
  TPavSteps();
  void set_file_info(TPThread& w, const std::string& file) override;
  void Read(TPThread& w) override;
  void Edit(TPThread& w) override;
  void Convert(TPThread& w) override;
  void Direct_convert(TPThread& w) override;
  void Save(TPThread& w, std::string temp, std::string& result, bool thumb, bool first, bool last) override;
  int create_thumb(TPThread& w, int slot, const std::string& file, const std::string& thumb) override;
  bool image_size(const std::string& file, int& width, int& height) override;

  // The second-stage writer: a multi-page TIFF made for a destination the job writes through
  // TIFF first (settings.dest_png_psd_webp) becomes the destination file. 0 when written.
  int convert_tif_to_psd_png_webp(TPThread& w, const std::string& tif, const std::string& out);

  TPavRead read1;
  TPavEdit edit1;
  TPavConvert convert1;
  TPavDirect direct1;

 private:
  // Thumbnails of the outputs, one per output and slot: from each output's first page as the
  // writer put it into the file, or, for writers that hand no pages, from the files.
  void page_thumbnails(TPThread& w, int output, TPxBitmap& page, const TPxIOParams& params);
  void convert_thumbnails(TPThread& w);
  // One copy attempt of the save step; false with its Fail line (and the reason) when R cannot
  // be written. `move` lets the finished file be renamed rather than copied (its last save).
  bool try_to_copy(TPThread& w, const std::string& temp, const std::string& result, int attempt, bool move);
  void finish_pdf(TPThread& w, std::string& temp);
  void copy_metadata(TPThread& w, const std::string& temp);
  // Starts the tag copy's tool for `output` of the current source when the copy will be wanted.
  void warm_up_tag_copy(TPThread& w, const std::string& output);
  // The tag copy's tool, started with the conversion (warm_up_tag_copy) and taken by copy_metadata.
  std::unique_ptr<WarmExiftool> warm_tags_;
};

// True for a file that is no TIFF, or a TIFF the steps take as it is (no JPEG-in-TIFF, fewer
// than 48 bits a pixel); false for any other TIFF or one whose parameters cannot be read.
bool valid_tif(const std::string& file);
// The same from a header already read (`file` names it, for its extension).
bool valid_tif(const TPavHeader& header, const std::string& file);

// The target size of a thumbnail: `mode` 1 width follows the height, 2 height follows the width,
// 3 fits both into the box keeping proportions, other values the box itself. With `no_enlarge`
// an image smaller than the box in both directions keeps its size. False for an empty image.
bool thumb_target_size(int w, int h, int mode, bool no_enlarge, int& tw, int& th);

}  // namespace pav
