#pragma once
// Previews through the image library: QImage in as a 32-bit BMP (ARGB32, not premultiplied),
// the library's BMP or JPEG back into a QImage. Failures never reach the user: they give an
// unchanged, an empty or the unedited image, or zero sizes.
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace pav::gui {

class ImageLibrary;

// The image as an uncompressed 32-bit BMP file.
QByteArray bitmap_to_bmp_stream(const QImage& image);
// The library's image file as ARGB32; a null image when it does not decode.
QImage image_from_buffer(const QByteArray& data);

// Each takes the library to call (default: the process's binding).
void image_resize_and_set(QImage& bitmap, int width, int height, ImageLibrary* lib = nullptr);
void image_stylize_preview(QImage& bitmap, const QString& command, ImageLibrary* lib = nullptr);
void image_edit_file(const QImage& unedited, QImage& result, const QString& actions, int a, int b,
                     const QString& source_file, ImageLibrary* lib = nullptr);
void image_get_info(const QString& file_name, int& width, int& height, ImageLibrary* lib = nullptr);
// Page from 1; Target's folder is created first. True when Target exists afterwards.
bool image_save_page(const QString& source, const QString& target, int page, ImageLibrary* lib = nullptr);
// A picture file where it lies: a binary 8-bit portable map (the console editor's results) is
// the picture over the file's mapping, nothing decoded and nothing copied (RGB888 or
// Grayscale8; a write to it copies it first); any other file is decoded. Null when it does not
// read. The file may be removed while the picture lives.
QImage map_image_file(const QString& file);
// Full-size edit through the console editor; an empty image when stopped or failed. `keep`,
// when given, sees the finished result file first and may move it: it returns the file's new
// place, or "" to leave it to be removed.
void run_image_cli(QImage& result, const QStringList& actions, int a, int b, const QString& temp_folder,
                   const QString& input_image, const QString& source_file,
                   const std::function<std::string(const std::string& output)>& keep = {});
// flatten_alpha over a QImage (converted to ARGB32 first).
void flatten_alpha(QImage& bitmap, qint32 colour);

}  // namespace pav::gui
