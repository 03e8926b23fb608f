#include "gui/common/image_bindings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdint>

#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/image_tools.h"
#include "gui/logic/runners.h"

namespace pav::gui {

namespace {

ImageLibrary& library(ImageLibrary* lib) { return lib ? *lib : image_library(); }

std::string u8(const QString& s) { return s.toStdString(); }

QImage from_bytes(const std::vector<std::uint8_t>& bytes) {
  return image_from_buffer(
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// An uncompressed 24-bit BMP (the console editor's full-size result) straight into the picture:
// Qt's generic reader and the format change after it took longer than the edit itself. Null for
// anything else, which goes to Qt's reader.
QImage plain_bmp(const QByteArray& data) {
  const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
  const std::size_t size = std::size_t(data.size());
  if (size < 54 || b[0] != 'B' || b[1] != 'M' || le32(b + 14) < 40) return {};
  const std::int32_t width = std::int32_t(le32(b + 18)), height = std::int32_t(le32(b + 22));
  const unsigned bits = b[28] | (b[29] << 8), compression = le32(b + 30);
  if (bits != 24 || compression != 0 || b[26] != 1 || width <= 0 || width > 65535 || height == 0 ||
      height < -65535 || height > 65535)
    return {};
  const std::size_t rows = std::size_t(height < 0 ? -std::int64_t(height) : height);
  const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4, offset = le32(b + 10);
  if (offset > size || (size - offset) / stride < rows) return {};
  QImage img(width, int(rows), QImage::Format_ARGB32);
  if (img.isNull()) return {};
  for (std::size_t y = 0; y < rows; ++y) {
    const unsigned char* src = b + offset + stride * (height < 0 ? y : rows - 1 - y);
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
    for (std::int32_t x = 0; x < width; ++x, src += 3) dst[x] = 0xFF000000u | (src[2] << 16) | (src[1] << 8) | src[0];
  }
  return img;
}

}  // namespace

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
  return img.convertToFormat(QImage::Format_ARGB32);
}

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
  bitmap = library(lib).edit_file_stylize(u8(command), out) ? from_bytes(out) : QImage();
}

void image_edit_file(const QImage& unedited, QImage& result, const QString& actions, int a, int b,
                     const QString& source_file, ImageLibrary* lib) {
  std::vector<std::uint8_t> out;
  QImage img;
  if (library(lib).edit_file_new(u8(actions), a, b, gui_paths().gui_temp_folder, u8(source_file), out))
    img = from_bytes(out);
  result = img.isNull() ? unedited.copy() : img;
}

void image_get_info(const QString& file_name, int& width, int& height, ImageLibrary* lib) {
  library(lib).get_info(u8(file_name), width, height);
}

bool image_save_page(const QString& source, const QString& target, int page, ImageLibrary* lib) {
  QDir().mkpath(QFileInfo(target).absolutePath());
  library(lib).save_page(u8(source), page - 1, u8(target));
  return QFileInfo::exists(target);
}

void run_image_cli(QImage& result, const QStringList& actions, int a, int b, const QString& temp_folder,
                   const QString& input_image, const QString& source_file) {
  std::vector<std::string> lines;
  for (const QString& l : actions) lines.push_back(u8(l));
  QImage img;
  // The result is decoded from the file's own pages: no buffer of its size is filled first.
  const auto take = [&img](const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        img = image_from_buffer(QByteArray::fromRawData(static_cast<const char*>(map), qsizetype(st.st_size)));
        ::munmap(map, std::size_t(st.st_size));
      }
    }
    ::close(fd);
  };
  const int r = pav::gui::run_image_cli(take, lines, a, b, u8(temp_folder), u8(input_image), u8(source_file));
  result = r == kRunStopped ? QImage() : img;
}

void flatten_alpha(QImage& bitmap, qint32 colour) {
  if (bitmap.isNull()) return;
  if (bitmap.format() != QImage::Format_ARGB32) bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
  pav::gui::flatten_alpha(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.bytesPerLine(), colour);
}

}  // namespace pav::gui
