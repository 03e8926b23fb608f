/*
 * Carries pictures between QImage and the image library or the console runner, which work with
 * encoded bytes and files. Pictures go out as BMP through bitmap_to_bmp_stream. Results come back
 * through image_from_buffer, which tries plain_bmp before Qt's reader, or through map_image_file,
 * which can show a portable map directly from the mapped file. Functions with a lib parameter use
 * the shared library when it is null. What a failure leaves behind differs: the old picture, a
 * copy of the input or a null image.
 */
#include "gui/common/image_bindings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/image_tools.h"
#include "gui/logic/runners.h"

namespace pav::gui {

namespace {

ImageLibrary& library(ImageLibrary* lib) { return lib ? *lib : image_library(); }

std::string u8(const QString& s) { return s.toStdString(); }

QImage from_bytes(const std::vector<std::uint8_t>& bytes) {
  // The byte array only refers to the vector, which is enough because the picture made from it has
  // pixels of its own.
  return image_from_buffer(
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

// The top byte is widened before the shift, as shifting it as an int could reach the sign bit.
std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// An uncompressed 24-bit BMP (the console editor's full-size result) straight into the picture:
// Qt's generic reader and the format change after it took longer than the edit itself. Null for
// anything else, which goes to Qt's reader.
QImage plain_bmp(const QByteArray& data) {
  const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
  const std::size_t size = std::size_t(data.size());
  // 54 bytes are the file header of 14 and the smallest info header accepted, 40; the fields read
  // below lie within them.
  if (size < 54 || b[0] != 'B' || b[1] != 'M' || le32(b + 14) < 40) return {};
  const std::int32_t width = std::int32_t(le32(b + 18)), height = std::int32_t(le32(b + 22));
  const unsigned bits = b[28] | (b[29] << 8), compression = le32(b + 30);
  if (bits != 24 || compression != 0 || b[26] != 1 || width <= 0 || width > 65535 || height == 0 ||
      height < -65535 || height > 65535)
    return {};
  // A negative height marks a picture stored from the top row down.
  const std::size_t rows = std::size_t(height < 0 ? -std::int64_t(height) : height);
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
  const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4, offset = le32(b + 10);
  // The offset is checked first so that the subtraction cannot wrap, and dividing avoids an
  // overflow that rows * stride might have. A file cut short gives null.
  if (offset > size || (size - offset) / stride < rows) return {};
  QImage img(width, int(rows), QImage::Format_ARGB32);
  if (img.isNull()) return {};
  for (std::size_t y = 0; y < rows; ++y) {
    // With a positive height the last stored row is the top one. Pixels are stored as blue, green,
    // red and become fully opaque.
    const unsigned char* src = b + offset + stride * (height < 0 ? y : rows - 1 - y);
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
    for (std::int32_t x = 0; x < width; ++x, src += 3) dst[x] = 0xFF000000u | (src[2] << 16) | (src[1] << 8) | src[0];
  }
  return img;
}

// A read-only file mapping; a picture over it unmaps it when its last copy goes.
struct FileMapping {
  // mmap reports failure with MAP_FAILED, not null, so this is the mark for no mapping.
  void* data = MAP_FAILED;
  std::size_t size = 0;
  FileMapping() = default;
  // A copy would unmap the same range a second time.
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping() {
    if (data != MAP_FAILED) ::munmap(data, size);
  }
  static std::unique_ptr<FileMapping> of(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto m = std::make_unique<FileMapping>();
    struct stat st {};
    // mmap refuses a length of zero, so an empty file ends as no mapping, like a folder or a
    // device.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      m->size = std::size_t(st.st_size);
      // The mapping stays valid after the descriptor is closed.
      m->data = ::mmap(nullptr, m->size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (m->data == MAP_FAILED) return nullptr;
    return m;
  }
  const unsigned char* bytes() const { return static_cast<const unsigned char*>(data); }
};

// Where the rows of a binary 8-bit portable map start, with its size and samples per pixel;
// nullopt for anything else (other depths and plain maps go to Qt's reader).
struct MapHeader {
  int width = 0, height = 0, samples = 0;
  std::size_t offset = 0;
};

std::optional<MapHeader> portable_map_header(const unsigned char* b, std::size_t size) {
  if (size < 3 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return std::nullopt;
  std::size_t i = 2;
  // Whitespace and comments, then a decimal field of at most six digits.
  auto field = [&]() -> long {
    for (;;) {
      while (i < size && std::isspace(b[i])) ++i;
      // Skips to the end of the comment line and loops, since more whitespace or another comment
      // may follow.
      if (i < size && b[i] == '#') {
        while (i < size && b[i] != '\n' && b[i] != '\r') ++i;
        continue;
      }
      break;
    }
    long v = 0;
    int digits = 0;
    for (; i < size && b[i] >= '0' && b[i] <= '9'; ++i) {
      // A seventh digit fails the field, which also keeps v far from overflowing.
      if (++digits > 6) return -1;
      v = v * 10 + (b[i] - '0');
    }
    return digits > 0 ? v : -1;
  };
  // The three calls run in this order, each continuing where the one before stopped. A failed
  // field gives -1 and is refused by the range checks.
  const long w = field(), h = field(), maxval = field();
  // One whitespace byte ends the header.
  if (w < 1 || h < 1 || w > 65535 || h > 65535 || maxval != 255 || i >= size || !std::isspace(b[i])) return std::nullopt;
  // For a P6 header of "640 480" and "255" on lines of their own, the pixels start at byte 15 and
  // each row has 1920 bytes.
  MapHeader m{int(w), int(h), b[1] == '6' ? 3 : 1, i + 1};
  const std::size_t row = std::size_t(w) * std::size_t(m.samples);
  // Every row must be present, since the picture will read straight from the mapping.
  if ((size - m.offset) / row < std::size_t(h)) return std::nullopt;
  return m;
}

}  // namespace

QImage map_image_file(const QString& file) {
  std::unique_ptr<FileMapping> map = FileMapping::of(u8(file));
  if (!map) return {};
  if (const std::optional<MapHeader> h = portable_map_header(map->bytes(), map->size)) {
    const QImage::Format format = h->samples == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    // Map rows have no padding, so the row length is given; Qt would otherwise assume rows aligned
    // to four bytes.
    const qsizetype row = qsizetype(h->width) * h->samples;
    // The picture owns the mapping from here: its cleanup takes it back.
    QImage img(map->bytes() + h->offset, h->width, h->height, row, format,
               [](void* info) { const std::unique_ptr<FileMapping> owned(static_cast<FileMapping*>(info)); }, map.get());
    if (!img.isNull()) {
      // Let go only once the picture exists; if making it failed, the mapping is still owned here
      // and gets unmapped.
      map.release();
      return img;
    }
  }
  // Decoding makes its own pixels, so the mapping may end on return.
  return image_from_buffer(QByteArray::fromRawData(reinterpret_cast<const char*>(map->bytes()), qsizetype(map->size)));
}

QByteArray bitmap_to_bmp_stream(const QImage& image) {
  if (image.isNull()) return {};
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const std::vector<std::uint8_t> bmp = bgra_to_bmp(argb.constBits(), argb.width(), argb.height(), argb.bytesPerLine());
  return QByteArray(reinterpret_cast<const char*>(bmp.data()), static_cast<qsizetype>(bmp.size()));
}

QImage image_from_buffer(const QByteArray& data) {
  if (QImage plain = plain_bmp(data); !plain.isNull()) return plain;
  QImage img;
  if (data.isEmpty() || !img.loadFromData(data)) return {};
  // Gives the same format as plain_bmp, so callers get ARGB32 whichever reader was used.
  return img.convertToFormat(QImage::Format_ARGB32);
}

// The picture is replaced only when every step worked; after any failure it stays as it was.
void image_resize_and_set(QImage& bitmap, int width, int height, ImageLibrary* lib) {
  const QByteArray in = bitmap_to_bmp_stream(bitmap);
  std::vector<std::uint8_t> out;
  if (in.isEmpty() ||
      !library(lib).resize_and_set_bmp(std::vector<std::uint8_t>(in.begin(), in.end()), width, height, out))
    return;
  const QImage img = from_bytes(out);
  if (!img.isNull()) bitmap = img;
}

void image_stylize_preview(QImage& bitmap, const QString& command, ImageLibrary* lib) {
  std::vector<std::uint8_t> out;
  // Unlike the resize, a failure here clears the picture.
  bitmap = library(lib).edit_file_stylize(u8(command), out) ? from_bytes(out) : QImage();
}

void image_edit_file(const QImage& unedited, QImage& result, const QString& actions, int a, int b,
                     const QString& source_file, ImageLibrary* lib) {
  std::vector<std::uint8_t> out;
  QImage img;
  if (library(lib).edit_file_new(u8(actions), a, b, gui_paths().gui_temp_folder, u8(source_file), out))
    img = from_bytes(out);
  // A deep copy, so the result shares no pixels with the unedited picture.
  result = img.isNull() ? unedited.copy() : img;
}

void image_get_info(const QString& file_name, int& width, int& height, ImageLibrary* lib) {
  library(lib).get_info(u8(file_name), width, height);
}

bool image_save_page(const QString& source, const QString& target, int page, ImageLibrary* lib) {
  QDir().mkpath(QFileInfo(target).absolutePath());
  // Pages count from 1 here and from 0 in the library. Success is judged by the target's presence
  // on disk.
  library(lib).save_page(u8(source), page - 1, u8(target));
  return QFileInfo::exists(target);
}

void run_image_cli(QImage& result, const QStringList& actions, int a, int b, const QString& temp_folder,
                   const QString& input_image, const QString& source_file,
                   const std::function<std::string(const std::string& output)>& keep) {
  std::vector<std::string> lines;
  for (const QString& l : actions) lines.push_back(u8(l));
  QImage img;
  const auto take = [&](const std::string& file) {
    // keep may name another file to read in place of the output; an empty answer means the output
    // itself.
    const std::string kept = keep ? keep(file) : std::string();
    img = map_image_file(QString::fromStdString(kept.empty() ? file : kept));
  };
  const int r = pav::gui::run_image_cli(take, lines, a, b, u8(temp_folder), u8(input_image), u8(source_file));
  // A stopped run gives null even if take had already loaded a picture. The result is also null
  // when take was not called.
  result = r == kRunStopped ? QImage() : img;
}

void flatten_alpha(QImage& bitmap, qint32 colour) {
  if (bitmap.isNull()) return;
  if (bitmap.format() != QImage::Format_ARGB32) bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
  // The non-const bits() detaches first, so other copies of the picture keep their alpha.
  pav::gui::flatten_alpha(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.bytesPerLine(), colour);
}

}  // namespace pav::gui
