/*
 * Keeps the pages of a document in slots that hold a decoded page, the place in a file to decode
 * it from, or both. Slots come from open_file, from add, or from a producer thread through a
 * TPavPageFeed, whose pages pull takes in order as an index is asked for. held_ counts the decoded
 * bytes, and a page given to the list beyond its budget goes to a temporary TIFF and is decoded
 * again on demand. A failed load throws from at and take, while feed, add and decode_all return
 * false with the reason in error_. read_header stands apart and gathers a file's basic figures
 * without building a list.
 */
#include "engine/services/page_list.h"

#include <algorithm>
#include <stdexcept>

#include "engine/services/file_utils.h"
#include "engine/services/incomplete_source.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "platform/sysinfo.h"

namespace pav {

TPavPage::TPavPage() = default;
TPavPage::TPavPage(TPavPage&&) noexcept = default;
TPavPage& TPavPage::operator=(TPavPage&&) noexcept = default;
TPavPage::~TPavPage() = default;

// Rows of the bitmap plus one byte per pixel of alpha: rows of 300 bytes, 100 x 50 pixels and an
// alpha channel make 15000 + 5000 = 20000. held_ is raised and lowered by this figure, so a page
// must measure the same when it leaves as when it was counted.
std::int64_t TPavPage::bytes() const {
  if (empty()) return 0;
  std::int64_t n = bitmap->GetRowLen() * bitmap->GetHeight();
  if (bitmap->GetHasAlphaChannel()) n += std::int64_t(bitmap->GetWidth()) * bitmap->GetHeight();
  return n;
}

TPavHeader read_header(const std::string& file) {
  try {
    TPxWideFileStream f(file, fmOpenRead | fmShareDenyWrite);
    return read_header(f, file);
  } catch (...) {
    return {};
  }
}

TPavHeader read_header(TStream& f, const std::string& file) {
  TPavHeader h;
  try {
    f.SetPosition(0);
    h.lead.resize(256);
    h.lead.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, f.Read(h.lead.data(), 256))));
    std::uint8_t lead[14] = {};
    // The array starts zeroed, so byte 13 can be tested even when the file has fewer than 14
    // bytes.
    std::copy_n(h.lead.begin(), std::min<std::size_t>(14, h.lead.size()), lead);
    h.density_unset = lead[13] == 0;
    // A JPEG start followed by an APP0 segment tagged JFIF; byte 13 is then the unit of its
    // density.
    if (lead[0] == 0xFF && lead[1] == 0xD8 && lead[2] == 0xFF && lead[3] == 0xE0 && std::equal(lead + 6, lead + 10, "JFIF"))
      h.jfif_units = lead[13];
    f.SetPosition(0);
    h.content_type = DetectFormatOfFileStream(f, file, false);
    const int id = DetectFormatOfFileStream(f, file, true);
    if (id == iofUnknown) return h;
    TImageIO io;
    io.ParamsFromStreamFormat(f, id);
    const TPxIOParams& p = io.Params();
    if (p.FileType == iofUnknown) return h;
    h.file_type = p.FileType;
    h.width = p.Width;
    h.height = p.Height;
    h.dpi_x = p.DpiX();
    h.bits_per_sample = p.BitsPerSample;
    h.samples_per_pixel = p.SamplesPerPixel;
    h.tiff_compression = static_cast<int>(p.TIFF_Compression);
    h.orientation = p.EXIF_Orientation();
    if (id == iofTIFF || id == iofGIF) {
      if (const TPxCodec* c = PxFindCodec(id); c && c->Count) {
        f.SetPosition(0);
        h.pages = c->Count(f);
      }
    }
  } catch (...) {
    // A throw part way keeps what was already filled in, such as lead and content_type; only
    // file_type is reset.
    h.file_type = 0;
  }
  return h;
}

std::int64_t default_page_budget(int workers) {
  // Half of what is free now, shared by the workers; a quarter of the total when the free
  // figure is unknown. Each worker may hold a decoded page, a page being written and the
  // encoder's buffers at once, so the share is kept well below the memory itself.
  std::uint64_t mem = platform::available_memory();
  if (mem == 0) mem = platform::total_memory() / 2;
  if (mem == 0) mem = std::uint64_t(1) << 30;
  // With 8 GiB free and 4 workers each gets 8 / 2 / 4 = 1 GiB. A worker count below 1 is taken as
  // 1, which also rules out a division by zero.
  return static_cast<std::int64_t>(mem / 2 / std::uint64_t(std::max(1, workers)));
}

// Runs on the producer's thread and blocks while kWaiting pages are queued, so decoding cannot run
// far ahead of the reader. False means the feed was stopped: the page is dropped and the producer
// should return.
bool TPavPageFeed::deliver(TPavPage page) {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [&] { return stop_ || queue_.size() < kWaiting; });
  if (stop_) return false;
  queue_.push_back(std::move(page));
  cv_.notify_all();
  return true;
}

// The queue is looked at rather than done_ after the wait, so pages delivered before finish are
// still handed out; false comes only once the feed is finished and drained. Taking a page wakes a
// producer waiting for room.
bool TPavPageFeed::next(TPavPage& page) {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [&] { return done_ || !queue_.empty(); });
  if (queue_.empty()) return false;
  page = std::move(queue_.front());
  queue_.pop_front();
  cv_.notify_all();
  return true;
}

void TPavPageFeed::finish(std::string error) {
  std::lock_guard<std::mutex> lock(m_);
  done_ = true;
  error_ = std::move(error);
  cv_.notify_all();
}

void TPavPageFeed::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
    cv_.notify_all();
  }
  // Joined with the mutex free, because a producer blocked in deliver needs it to wake, see stop_
  // and leave.
  if (thread_.joinable()) thread_.join();
}

TPavPageList::TPavPageList(std::int64_t budget_bytes) : budget_(budget_bytes) {}

TPavPageList::~TPavPageList() { clear(); }

// The count includes `first`: with 2 slots and a count of 5 the total is 7, `first` becomes the
// third page and the producer owes 4. Pages still due from an earlier feed are brought in
// beforehand, since the list has room for one feed and one expected_ at a time.
bool TPavPageList::feed(int count, TPavPage first, std::function<std::string(TPavPageFeed&)> producer) {
  try {
    pull_all();
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  const int total = static_cast<int>(slots_.size()) + std::max(count, 0);
  if (!first.empty() && !add(std::move(first))) return false;
  if (static_cast<int>(slots_.size()) >= total) return true;
  expected_ = total;
  feed_ = std::make_unique<TPavPageFeed>();
  TPavPageFeed* f = feed_.get();
  // The thread works on the raw pointer, so the feed must not be destroyed before the thread is
  // joined. finish is called after a caught exception too; without it next would wait for ever.
  f->thread_ = std::thread([f, producer = std::move(producer)] {
    std::string why;
    try {
      why = producer(*f);
    } catch (const std::exception& e) {
      why = e.what();
    }
    f->finish(std::move(why));
  });
  return true;
}

void TPavPageList::end_feed() { feed_.reset(); }

// Takes fed pages until slot i exists: with 3 slots, asking for index 5 takes three more. An index
// at or past expected_ takes nothing, and the caller's slots_.at then throws if there is no such
// slot.
void TPavPageList::pull(int i) {
  while (static_cast<int>(slots_.size()) <= i && i < expected_) {
    // After a failure expected_ keeps its value while the feed is gone, so each later request for
    // an undelivered page throws the same reason again.
    if (!feed_) throw std::runtime_error(feed_error_);
    TPavPage page;
    if (!feed_->next(page)) {
      feed_error_ = feed_->error_.empty() ? "the pages ended after " + std::to_string(slots_.size()) + " of " +
                                                std::to_string(expected_)
                                          : feed_->error_;
      end_feed();
      throw std::runtime_error(feed_error_);
    }
    slots_.emplace_back();
    if (!keep_or_spill(slots_.back(), std::move(page))) {
      // The slot made for this page is withdrawn, so the number of slots stays the number of pages
      // received.
      slots_.pop_back();
      feed_error_ = error_;
      end_feed();
      throw std::runtime_error(feed_error_);
    }
    if (static_cast<int>(slots_.size()) >= expected_) {
      end_feed();
      expected_ = 0;
    }
  }
}

// The feed ends before the slots and files go. Only the list's temporary file is deleted, never
// the source in file_; the budget and the load options stay.
void TPavPageList::clear() {
  end_feed();
  expected_ = 0;
  feed_error_.clear();
  slots_.clear();
  stream_.reset();
  file_.clear();
  file_type_ = 0;
  if (!spill_file_.empty()) remove_quiet(spill_file_);
  spill_file_.clear();
  spill_pages_ = 0;
  held_ = 0;
  error_.clear();
}

// No page is read here: a slot just notes the file and its image index for load. A count below 1
// still gives one slot, and a file_type of 0 leaves the format to be detected at the first load.
void TPavPageList::open_file(const std::string& file, int count, const TPavLoadOptions& options, int file_type) {
  clear();
  file_ = file;
  file_type_ = file_type;
  options_ = options;
  slots_.resize(static_cast<std::size_t>(std::max(1, count)));
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slots_[i].file = file;
    slots_[i].index = static_cast<int>(i);
  }
}

void TPavPageList::swap(TPavPageList& o) noexcept {
  std::swap(slots_, o.slots_);
  std::swap(feed_, o.feed_);
  std::swap(expected_, o.expected_);
  std::swap(feed_error_, o.feed_error_);
  std::swap(file_, o.file_);
  std::swap(file_type_, o.file_type_);
  std::swap(spill_file_, o.spill_file_);
  std::swap(spill_pages_, o.spill_pages_);
  std::swap(options_, o.options_);
  std::swap(budget_, o.budget_);
  std::swap(held_, o.held_);
  std::swap(error_, o.error_);
}

bool TPavPageList::add(TPavPage page) {
  // A page added after fed ones comes after all of them.
  try {
    pull_all();
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  slots_.emplace_back();
  if (keep_or_spill(slots_.back(), std::move(page))) return true;
  slots_.pop_back();
  return false;
}

bool TPavPageList::in_memory(int i) const {
  if (i >= static_cast<int>(slots_.size()) && i < expected_) return false;  // not made yet
  return !slots_.at(static_cast<std::size_t>(i)).page.empty();
}

bool TPavPageList::reloadable(int i) const {
  if (i >= static_cast<int>(slots_.size())) return false;
  return !slots_.at(static_cast<std::size_t>(i)).file.empty();
}

// The slot's old page is uncounted before the new one is measured: with a budget of 100, 90 held
// and 40 of that in this slot, a new page of 50 just fits. A budget of 0 sends every page to the
// temporary file, which as_file uses.
bool TPavPageList::keep_or_spill(Slot& slot, TPavPage page) {
  held_ -= slot.page.bytes();
  slot.page = {};
  const std::int64_t n = page.bytes();
  if (budget_ > 0 && held_ + n <= budget_) {
    slot.page = std::move(page);
    // An earlier copy in a file is out of date now; with no file named, release leaves this page
    // alone.
    slot.file.clear();
    slot.kept.reset();
    held_ += n;
    return true;
  }
  return spill(slot, page);
}

bool TPavPageList::spill(Slot& slot, TPavPage& page) {
  // Pages go to the list's own TIFF, one after the other; a page changed by the edit step is a
  // new page of that file, the old one is simply no longer referred to.
  try {
    if (page.empty()) throw std::runtime_error("there is no image to keep");
    TImageIO io(page.bitmap.get());
    io.AssignParams(*page.params);
    // The samples exactly as the bitmap holds them: uncompressed, LZW for pages of 20000 pixels
    // or more on a side.
    TPxIOParams& p = io.Params();
    TPxBitmap& b = *page.bitmap;
    p.TIFF_Compression = b.GetWidth() >= 20000 || b.GetHeight() >= 20000 ? ioTIFF_LZW : ioTIFF_UNCOMPRESSED;
    p.TIFF_PhotometInterpret = ioTIFF_RGB;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    switch (page.bitmap->GetPixelFormat()) {
      case px1g: p.BitsPerSample = 1, p.SamplesPerPixel = 1; break;
      case px8g: case px8p: p.SamplesPerPixel = 1; break;
      case px16g: p.BitsPerSample = 16, p.SamplesPerPixel = 1; break;
      case px48RGB: p.BitsPerSample = 16; break;
      case pxCMYK: p.SamplesPerPixel = 4, p.TIFF_PhotometInterpret = ioTIFF_CMYK; break;
      default: if (page.bitmap->GetHasAlphaChannel()) p.SamplesPerPixel = 4; break;
    }
    if (spill_file_.empty()) {
      spill_file_ = make_temp_name() + ".tif";
      io.SaveToFile(spill_file_);
    } else {
      io.Params().SetImageIndex(spill_pages_);
      io.InsertToFileTIFF(spill_file_);
    }
    if (io.Aborting()) throw std::runtime_error(io.ErrorText().empty() ? "the page could not be kept" : io.ErrorText());
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  slot.file = spill_file_;
  // Counted only after the write succeeded, so a slot's index matches its image in the TIFF,
  // starting at 0.
  slot.index = spill_pages_++;
  // A non-null kept is how load recognises a page of the list's own file.
  slot.kept = std::move(page.params);
  return true;
}

void TPavPageList::load(Slot& slot) {
  if (slot.file.empty()) throw std::runtime_error("the page is no longer held");
  TPavPage page;
  page.bitmap = std::make_unique<TPxBitmap>();
  TImageIO io(page.bitmap.get());
  TPxIOParams& p = io.Params();
  // Pages of the list's own file are stored as decoded: nothing is turned or converted again.
  const bool own = slot.kept != nullptr;
  p.JPEG_EnableAdjustOrientation = options_.adjust_orientation && !own;
  p.TIFF_EnableAdjustOrientation = options_.adjust_orientation && !own;
  p.BMP_HandleTransparency = options_.bmp_transparency;
  io.SetNativePixelFormat(options_.native_pixel_format);
  p.SetImageIndex(slot.index);
  const bool shrink = !own && slot.index == 0 && !options_.shrink.empty();
  {
    TPxCMSScope cms(options_.colour_managed && !own);
    // One open stream serves all pages of the source, and its format is detected once.
    if (!own && slot.file == file_) {
      if (!stream_) stream_ = std::make_unique<TPxWideFileStream>(file_, fmOpenRead | fmShareDenyWrite);
      if (file_type_ == 0) file_type_ = DetectFormatOfFileStream(*stream_, file_, false);
    }
    const bool jpeg = !own && slot.file == file_ && file_type_ == iofJPEG;
    if (shrink && jpeg) {
      p.JPEG_Scale = ioJPEG_ATLEAST;
      p.Width = options_.shrink.min_width;
      p.Height = options_.shrink.min_height;
    }
    if (!own && slot.file == file_ && file_type_ != 0) io.LoadFromOpenFileFormat(*stream_, file_, file_type_);
    else io.LoadFromFileAuto(slot.file);
  }
  if (io.Aborting()) throw std::runtime_error(io.ErrorText().empty() ? "reading the page failed" : io.ErrorText());
  // A source page cut short fails; the list's own pages were whole when they were kept.
  if (const std::string cut = incomplete_source_reason(io); !cut.empty() && !own) throw std::runtime_error(cut);
  if (page.bitmap->IsEmpty())
    throw std::runtime_error("page " + std::to_string(slot.index + 1) + " holds no image");
  page.params = std::make_unique<TPxIOParams>();
  page.params->Assign(own ? *slot.kept : io.Params());
  // A bitmap that came out at another size than the full one carries the full size along;
  // drop_shrink_hint finds such pages by full_width > 0.
  if (shrink && (page.bitmap->GetWidth() != options_.shrink.full_width ||
                 page.bitmap->GetHeight() != options_.shrink.full_height)) {
    page.full_width = options_.shrink.full_width;
    page.full_height = options_.shrink.full_height;
  }
  held_ += page.bytes();
  slot.page = std::move(page);
}

// A page loaded here is counted but not checked against the budget, so a caller that walks many
// pages should release them. The reference is good only until the page is released, taken or
// replaced.
TPavPage& TPavPageList::at(int i) {
  pull(i);
  Slot& slot = slots_.at(static_cast<std::size_t>(i));
  if (slot.page.empty()) load(slot);
  return slot.page;
}

// The page now belongs to the caller. A slot with a file can be decoded again later; one that
// lived only in memory is left empty, and asking for it again throws.
TPavPage TPavPageList::take(int i) {
  pull(i);
  Slot& slot = slots_.at(static_cast<std::size_t>(i));
  if (slot.page.empty()) load(slot);
  held_ -= slot.page.bytes();
  return std::move(slot.page);
}

bool TPavPageList::put(int i, TPavPage page) {
  try {
    pull(i);
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  return keep_or_spill(slots_.at(static_cast<std::size_t>(i)), std::move(page));
}

void TPavPageList::release(int i) {
  if (i >= static_cast<int>(slots_.size()) && i < expected_) return;  // not made yet: nothing held
  Slot& slot = slots_.at(static_cast<std::size_t>(i));
  // Without a file this is the only copy, so it stays.
  if (slot.file.empty()) return;
  held_ -= slot.page.bytes();
  slot.page = {};
}

// Pages decoded at a reduced size are dropped, so the next at decodes them in full; other decoded
// pages stay.
void TPavPageList::drop_shrink_hint() {
  options_.shrink = {};
  for (Slot& slot : slots_)
    if (!slot.file.empty() && slot.page.full_width > 0) {
      held_ -= slot.page.bytes();
      slot.page = {};
    }
}

bool TPavPageList::decode_all() {
  for (int i = 0; i < size(); ++i) {
    const bool had = in_memory(i);
    try {
      at(i);
    } catch (const std::exception& e) {
      error_ = e.what();
      return false;
    }
    // Pages that were in memory before the call are left there; one decoded just for this check
    // goes again once the budget is passed.
    if (!had && held_ > budget_) release(i);
  }
  return true;
}

std::string TPavPageList::as_file() {
  try {
    pull_all();
  } catch (const std::exception& e) {
    error_ = e.what();
    return {};
  }
  // Unchanged pages of one file in their order: that file serves as it is.
  bool whole = !file_.empty();
  for (std::size_t i = 0; i < slots_.size() && whole; ++i)
    whole = slots_[i].file == file_ && slots_[i].index == static_cast<int>(i);
  if (whole) return file_;
  bool spilled = !spill_file_.empty();
  for (std::size_t i = 0; i < slots_.size() && spilled; ++i)
    spilled = slots_[i].file == spill_file_ && slots_[i].index == static_cast<int>(i) && i < std::size_t(spill_pages_);
  // The file must hold no leftover images: if the second of three spilled pages was replaced by
  // another spilled one, the file has 4 images and that slot has index 3, so a fresh file is
  // written.
  if (spilled && spill_pages_ == size()) return spill_file_;
  // Otherwise a fresh intermediate file with every page in order.
  TPavPageList copy(0);
  for (int i = 0; i < size(); ++i) {
    TPavPage p;
    Slot& slot = slots_[static_cast<std::size_t>(i)];
    const bool had = !slot.page.empty();
    TPavPage& src = at(i);
    p.bitmap = std::make_unique<TPxBitmap>();
    p.bitmap->Assign(src.bitmap.get());
    p.params = std::make_unique<TPxIOParams>();
    p.params->Assign(*src.params);
    // A page decoded only for copying is let go before the next one, which limits the extra
    // memory.
    if (!had) release(i);
    if (!copy.add(std::move(p))) {
      error_ = copy.error();
      return {};
    }
  }
  // The new file becomes this list's intermediate file; its pages now live there.
  if (!spill_file_.empty()) remove_quiet(spill_file_);
  spill_file_ = copy.spill_file_;
  spill_pages_ = copy.spill_pages_;
  // The copy deletes the file it names when it is destroyed; clearing the name hands the file over
  // to this list.
  copy.spill_file_.clear();
  // The kept parameters move along with the new places: without them load would treat these as
  // source pages and could apply orientation and colour management a second time.
  for (int i = 0; i < size(); ++i) {
    slots_[static_cast<std::size_t>(i)].file = spill_file_;
    slots_[static_cast<std::size_t>(i)].index = i;
    slots_[static_cast<std::size_t>(i)].kept = std::move(copy.slots_[static_cast<std::size_t>(i)].kept);
  }
  return spill_file_;
}

}  // namespace pav
