#pragma once
// The pages of one source as a worker holds them between its steps. The read step fills the
// list (a decoded page, or a file whose pages load on first use), the edit step changes pages
// in place, the convert step and the thumbnails take them. A page is a bitmap (alpha in its
// alpha channel) with the parameter record it was read with.
//
// Pages held in memory count against a budget per worker; a page that would exceed it goes to
// the list's intermediate TIFF instead and loads from there when asked for: the file holds the
// pixels losslessly as decoded, the parameters stay in memory, so a page comes back the same. Budget 0 keeps every
// page in a file, which is also the form outside tools need (as_file()).
//
//   TPavPageList pages(budget);
//   pages.open_file(source, count, options);   // or pages.add(std::move(decoded_page))
//   for (int i = 0; i < pages.size(); ++i) {
//     TPavPage p = pages.take(i);                // loaded now if it lives in a file
//     ... write p.bitmap with p.params ...
//   }
#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/io_params.h"

namespace pav {

struct TPavPage {
  TPavPage();
  TPavPage(TPavPage&&) noexcept;
  TPavPage& operator=(TPavPage&&) noexcept;
  ~TPavPage();

  std::unique_ptr<TPxBitmap> bitmap;
  std::unique_ptr<TPxIOParams> params;
  // The upright size of the source's page when it was decoded smaller for a first action that
  // shrinks it (TPavShrinkHint); 0 x 0: the bitmap is the page at its own size.
  int full_width = 0, full_height = 0;

  bool empty() const { return !bitmap || bitmap->IsEmpty(); }
  // Bytes of pixels and alpha the page holds in memory.
  std::int64_t bytes() const;
};

// Page 1 of a JPEG whose first action shrinks it need not be decoded at full size: the decoder
// takes the smallest DCT scale that keeps it at least min_width x min_height (the axes as stored,
// before the orientation tag turns them). full_width x full_height is the page's upright full
// size, by which the action still sizes its result. Empty: a full decode.
struct TPavShrinkHint {
  int min_width = 0, min_height = 0;
  int full_width = 0, full_height = 0;
  bool empty() const { return min_width <= 0 || min_height <= 0 || full_width <= 0 || full_height <= 0; }
};

// How pages that live in a file are loaded (the same for every page of a list).
struct TPavLoadOptions {
  bool adjust_orientation = true;  // JPEG and TIFF pages turned upright by their orientation tag
  bool bmp_transparency = true;    // 32-bit BMP alpha kept
  bool colour_managed = false;     // embedded profiles applied on load
  bool native_pixel_format = false;  // grey, palette and CMYK pages stay as stored (the edit step's loads)
  TPavShrinkHint shrink{};           // page 1 of a JPEG file only
};

// What one look at a file's header tells: format, size, depth and page count.
struct TPavHeader {
  int file_type = 0;  // 0: not an image the hub reads
  int width = 0, height = 0, dpi_x = 0;
  int bits_per_sample = 8, samples_per_pixel = 3;
  int pages = 1;  // images of a TIFF or GIF; 1 for other formats
  int tiff_compression = 0;
  int content_type = 0;  // the format by content as a load would take it (0: unknown)
  bool density_unset = false;  // byte 13 of the file, a JFIF header's density units, is 0
  int jfif_units = -1;          // that byte when the file starts with a JFIF header, else -1
  int orientation = 1;          // the EXIF orientation tag of the first image (1: upright)
  std::string lead;             // the file's first bytes (up to 256), for probes by content
  bool known() const { return file_type != 0; }
};
// One open of `file`: its first bytes, its format by content and name (as strict as the hub's
// own loads), the parameters of its first image and, for TIFF and GIF, the number of images.
TPavHeader read_header(const std::string& file);
// The same from a stream open on `file` (read from its start).
TPavHeader read_header(TStream& stream, const std::string& file);

// The default budget of one worker: a share of the machine's available memory.
std::int64_t default_page_budget(int workers);

// The far end of a list's pages still being made by a thread of their own (a document whose
// interpreter is still drawing): the producer hands pages over in order, a few at most waiting
// for the list to take them, and says at the end whether every page it promised came.
class TPavPageFeed {
 public:
  TPavPageFeed() = default;
  ~TPavPageFeed() { stop(); }
  TPavPageFeed(const TPavPageFeed&) = delete;
  TPavPageFeed& operator=(const TPavPageFeed&) = delete;
  // False once the list no longer wants pages (cleared, destroyed): the producer stops.
  bool deliver(TPavPage page);
  // Set when the list no longer wants pages; for a producer to hand to what it waits on.
  const std::atomic<bool>& stopped() const { return stop_; }

 private:
  friend class TPavPageList;
  static constexpr std::size_t kWaiting = 3;  // pages decoded ahead of the list at most
  // The next page, waiting for it; false at the end (error_ then says why, when it does).
  bool next(TPavPage& page);
  void finish(std::string error);
  void stop();

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TPavPage> queue_;
  std::atomic<bool> stop_{false};
  bool done_ = false;
  std::string error_;
  std::thread thread_;
};

class TPavPageList {
 public:
  explicit TPavPageList(std::int64_t budget_bytes = 0);
  ~TPavPageList();
  TPavPageList(const TPavPageList&) = delete;
  TPavPageList& operator=(const TPavPageList&) = delete;

  void set_budget(std::int64_t bytes) { budget_ = bytes; }
  // Exchanges every page, the intermediate file and the budget with `other`.
  void swap(TPavPageList& other) noexcept;
  std::int64_t budget() const { return budget_; }

  // Forgets every page and removes the list's own intermediate file.
  void clear();
  // `count` pages of `file` (page i is image i of the file), loaded when first asked for.
  // `file_type`, when known (TPavHeader::content_type), spares each load its own look at the
  // file's format.
  void open_file(const std::string& file, int count, const TPavLoadOptions& options = {}, int file_type = 0);
  // Appends a decoded page: in memory within the budget, else into the intermediate file.
  // False when the intermediate file could not take it (the reason in error()).
  bool add(TPavPage page);
  // `count` pages that `producer` makes on a thread of its own, handing each to the feed as it
  // is ready; `first` (when not empty) is page 1, made already. The list counts every page from
  // now on; asking for one not yet made waits for it. The producer returns "" when it delivered
  // all of them, else the reason, which asking for a page it did not deliver throws. Clearing
  // or destroying the list stops the producer and waits for it.
  // False (the reason in error(), no producer started) when `first` could not be kept.
  bool feed(int count, TPavPage first, std::function<std::string(TPavPageFeed&)> producer);

  int size() const { return std::max(expected_, static_cast<int>(slots_.size())); }
  bool empty() const { return size() == 0; }
  // True when page i is in memory now.
  bool in_memory(int i) const;
  // True when a file holds page i, so that it can be loaded again once taken or released.
  bool reloadable(int i) const;
  // Page i; a page in a file is loaded and kept. Throws with the reason when it cannot be read.
  TPavPage& at(int i);
  // Page i handed over: its memory leaves the list (a page with a file behind it can be asked for
  // again). Throws like at().
  TPavPage take(int i);
  // Replaces page i (the edit step): in memory within the budget, else into the intermediate file.
  bool put(int i, TPavPage page);
  // Frees page i's memory where a file still holds it.
  void release(int i);
  // Pages load at full size from now on; a page decoded smaller is freed (its file holds it).
  void drop_shrink_hint();
  // Decodes every page once, which proves the source readable. The pages stay decoded for the
  // steps that follow as far as the budget holds them; pages beyond it are freed again where
  // their file still holds them. False with error() at the first page that cannot be read.
  bool decode_all();

  // One file that holds every page in order, for outside tools and the file path: the file the
  // pages came from when they all still live there unchanged, else the list's intermediate TIFF
  // (pages in memory are written to it). "" with error() when it cannot be written.
  std::string as_file();
  // The file every page came from ("" for decoded pages).
  const std::string& source_file() const { return file_; }
  // Bytes held in memory.
  std::int64_t held() const { return held_; }
  const std::string& error() const { return error_; }

 private:
  struct Slot {
    TPavPage page;           // empty when not in memory
    std::string file;        // file holding the page ("" for a page only in memory)
    int index = 0;           // image index in that file
    // A page in the list's own file: its parameters as they were (the file holds only pixels).
    std::unique_ptr<TPxIOParams> kept;
  };
  bool keep_or_spill(Slot& slot, TPavPage page);
  // Takes fed pages until page i is in the list; throws the feed's reason when it ends first.
  void pull(int i);
  void pull_all() { pull(size() - 1); }
  void end_feed();
  bool spill(Slot& slot, TPavPage& page);
  void load(Slot& slot);

  std::vector<Slot> slots_;
  std::unique_ptr<TPavPageFeed> feed_;
  // While pages are fed: the pages of the list once the feed is through. A feed that ended
  // short leaves it, and its reason, until the list is cleared: those pages cannot be had.
  int expected_ = 0;
  std::string feed_error_;
  std::string file_;
  // Open on file_ from its first load on: the pages of one source are read through one open.
  std::unique_ptr<TStream> stream_;
  int file_type_ = 0;
  std::string spill_file_;  // the list's own intermediate TIFF
  int spill_pages_ = 0;
  TPavLoadOptions options_;
  std::int64_t budget_ = 0;
  std::int64_t held_ = 0;
  std::string error_;
};

}  // namespace pav
