#pragma once
// Previews through the image library: QImage in as a 32-bit BMP (ARGB32, not premultiplied),
// the library's BMP or JPEG back into a QImage. Failures never reach the user: they give an
// unchanged, an empty or the unedited image, or zero sizes.
#include <QImage>
#include <QString>
#include <QStringList>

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
// Full-size edit through the console editor; an empty image when stopped or failed.
void run_image_cli(QImage& result, const QStringList& actions, int a, int b, const QString& temp_folder,
                   const QString& input_image, const QString& source_file);
// flatten_alpha over a QImage (converted to ARGB32 first).
void flatten_alpha(QImage& bitmap, qint32 colour);

}  // namespace pav::gui
