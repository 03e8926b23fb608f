#include "gui/common/image_bindings.h"

#include <QDir>
#include <QFileInfo>

#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/image_tools.h"
#include "gui/logic/runners.h"

namespace pav::gui {

namespace {

ImageLibrary& library(ImageLibrary* lib) { return lib ? *lib : image_library(); }

std::string u8(const QString& s) { return s.toStdString(); }

QImage from_bytes(const std::vector<std::uint8_t>& bytes) {
  return image_from_buffer(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

QByteArray bitmap_to_bmp_stream(const QImage& image) {
  if (image.isNull()) return {};
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const std::vector<std::uint8_t> bmp = bgra_to_bmp(argb.constBits(), argb.width(), argb.height(), argb.bytesPerLine());
  return QByteArray(reinterpret_cast<const char*>(bmp.data()), static_cast<qsizetype>(bmp.size()));
}

QImage image_from_buffer(const QByteArray& data) {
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
  std::vector<std::uint8_t> out;
  const int r = pav::gui::run_image_cli(out, lines, a, b, u8(temp_folder), u8(input_image), u8(source_file));
  result = r == kRunStopped ? QImage() : from_bytes(out);
}

void flatten_alpha(QImage& bitmap, qint32 colour) {
  if (bitmap.isNull()) return;
  if (bitmap.format() != QImage::Format_ARGB32) bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
  pav::gui::flatten_alpha(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.bytesPerLine(), colour);
}

}  // namespace pav::gui
