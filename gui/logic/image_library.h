#pragma once
// The GUI's binding of the image library libpavimagelib.so, loaded by name from the program
// folder and bound by symbol name, and the byte-level calls the preview code makes. Texts cross
// as zero-terminated UTF-16, results are 0 (S_OK) or E_UNEXPECTED, and every buffer the
// library hands out goes back through FreeProcessBuff.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace pav::gui {

namespace fs = std::filesystem;

using pav_hresult = std::int32_t;
inline constexpr pav_hresult kS_OK = 0;
inline constexpr pav_hresult kE_UNEXPECTED = static_cast<pav_hresult>(0x8000FFFFu);

extern "C" {
typedef pav_hresult (*FreeProcessBuffFn)(void* buf);
typedef pav_hresult (*SavePageFn)(const char16_t* src, std::int32_t index, const char16_t* dst);
typedef pav_hresult (*GetInfoFn)(const char16_t* file_name, std::int32_t* width, std::int32_t* height,
                                 std::int32_t* count);
typedef pav_hresult (*EditFileNewFn)(void** buf, std::int32_t* size, const char16_t* actions, std::int32_t a,
                                     std::int32_t b, const char16_t* temp_dir, const char16_t* source_file);
typedef pav_hresult (*ResizeAndSetBmpFn)(const void* buf, void** out_buf, std::int32_t* size,
                                         std::int32_t new_width, std::int32_t new_height);
typedef pav_hresult (*EditFileStylizeFn)(void** buf, std::int32_t* size, const char16_t* action);
typedef pav_hresult (*SetBmpStylizeFn)();
typedef void (*CreateBmpFn)();
typedef void (*FreeBmpFn)();
}

class ImageLibrary {
 public:
  ImageLibrary() = default;
  ~ImageLibrary() { unload(); }
  ImageLibrary(const ImageLibrary&) = delete;
  ImageLibrary& operator=(const ImageLibrary&) = delete;

  // Loads the library file (default: libpavimagelib.so in the program folder) and binds every
  // function the GUI calls; a missing file or function leaves it unloaded with error() telling why.
  bool load(const fs::path& file = {});
  void unload();
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // Calls; each serialised, as the library keeps one preview state. Out-buffers come back as
  // bytes (the buffer itself is given back at once); false when unloaded or when it failed.
  void create_bmp();
  void free_bmp();
  bool resize_and_set_bmp(const std::vector<std::uint8_t>& bmp, int width, int height,
                          std::vector<std::uint8_t>& out);
  bool set_bmp_stylize();
  bool edit_file_stylize(const std::string& action, std::vector<std::uint8_t>& out);
  bool edit_file_new(const std::string& actions, int a, int b, const std::string& temp_dir,
                     const std::string& source_file, std::vector<std::uint8_t>& out);
  // Width and height of a file, 0 and 0 when it cannot be read.
  void get_info(const std::string& file, int& width, int& height);
  bool save_page(const std::string& source, int index, const std::string& target);

 private:
  bool take(void* buf, std::int32_t size, std::vector<std::uint8_t>& out);
  void* handle_ = nullptr;
  std::string error_;
  std::mutex mutex_;
  FreeProcessBuffFn free_process_buff_ = nullptr;
  SavePageFn save_page_ = nullptr;
  GetInfoFn get_info_ = nullptr;
  EditFileNewFn edit_file_new_ = nullptr;
  ResizeAndSetBmpFn resize_and_set_bmp_ = nullptr;
  EditFileStylizeFn edit_file_stylize_ = nullptr;
  SetBmpStylizeFn set_bmp_stylize_ = nullptr;
  CreateBmpFn create_bmp_ = nullptr;
  FreeBmpFn free_bmp_ = nullptr;
};

// The process's one binding; loaded from the program folder on first use.
ImageLibrary& image_library();

// An uncompressed 32-bit BMP file (bottom-up rows, blue-green-red-alpha bytes) of top-down
// rows in that byte order, the form the library takes in.
std::vector<std::uint8_t> bgra_to_bmp(const std::uint8_t* top_row, int width, int height, std::ptrdiff_t stride);

}  // namespace pav::gui
