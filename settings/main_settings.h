#pragma once
// TMainSettings: every option of a conversion job and every remembered setting of the GUI,
// stored as the job settings file (.cfg, a UTF-16 ini file). One type serves the GUI, the
// runner and the engine; the few differences between the GUI's and the engine's handling of
// the file are a value (SettingsBuild) fixed when the object is made.
//
// Fields keep the names used across the code base (lower case with underscores). Strings are
// UTF-8. The key tables (settings/settings_keys.cpp) give each stored field its section, key,
// type, defaults and range; reading, writing, defaults and range corrections all come from them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

enum class SettingsBuild {
  Gui,     // Pictavo8 and the runner
  Engine,  // pavengine8
};

// Modes of read_ini_settings / write_ini_settings (`_ini_cfg`).
inline constexpr int kIniCopy = 0;         // engine copy for an outside tool
inline constexpr int kIniUserFile = 1;     // settings2.cfg: adds the user-interface keys
inline constexpr int kIniJob = 2;          // plain job file
inline constexpr int kIniPageExtract = 3;  // page-extraction job

struct TSavePlace {
  std::string place_type;  // "local", "custom", or a cloud service name
  std::string folder;
  std::string subfolder;
  int option = 0;  // 0 source folder, 1 subfolder of it, 2 `folder`
  int custom_ind = 0;
  bool operator==(const TSavePlace&) const = default;
};

struct TCustomPlace {
  std::string name;
  int option = 0;
  std::string subfolder;
  std::string folder;
  bool deleted = false;
  int ind = 0;
  bool operator==(const TCustomPlace&) const = default;
};

struct TSVGReplaceFonts {
  std::string font1;
  std::string font2;
  bool operator==(const TSVGReplaceFonts&) const = default;
};

struct TPLTPens {
  int num = 0;
  std::string width;
  std::string color;  // such as "rgb(0,0,0)"
  bool operator==(const TPLTPens&) const = default;
};

inline constexpr int kThumbSets = 5;

class TMainSettings {
 public:
  // Every field starts zero, false or empty; call SetDefault next.
  explicit TMainSettings(SettingsBuild build = SettingsBuild::Engine) : build_(build) {}

  SettingsBuild build() const { return build_; }

  // Sets every field to its default for this build (lang_file is kept in the GUI build when set).
  void SetDefault();
  // Reads the file over the current values; each missing or unreadable key keeps its field.
  // Returns false when the file does not exist (nothing changes). Throws std::runtime_error when
  // the file exists but cannot be read.
  bool read_ini_settings(const std::string& _filename, int _ini_cfg);
  // Writes the fields into the file, keeping every section and key it does not write. Stores the
  // four option numbers taken from their flags and count_thumb 5 in this object first. The file
  // is replaced atomically with mode 0600 (it can hold PDF passwords). Returns true; throws
  // std::runtime_error when the file cannot be saved.
  bool write_ini_settings(const std::string& _filename, int _ini_cfg);
  // The same file as write_ini_settings gives, but this object is left untouched: for workers
  // that write a copy of the shared job settings for an outside tool.
  bool write_ini_copy(const std::string& _filename, int _ini_cfg) const;
  // GUI build, first start: the log window's layout centred on the main window.
  bool write_default_log(const std::string& _filename);

  // Brings the option numbers and multipage_group into range and sets the flag sets from them.
  void normalise_options();
  // Takes the option numbers from the flag sets (the last set flag wins).
  void options_from_flags();

  // Whether page `_page` (from 1) is named by a page list such as "1,3-5,8-".
  static bool in_list(int _page, std::string_view _list);

  // ---- Main, source and destination ----
  std::string source_folder, init_folder, current_folder, source_ext, file_mask, dest_path;
  bool same_as_source = false;
  std::string dest_ext;
  std::uint32_t dest_color = 0;  // GUI: colour of the output-format panel
  std::string use_file_list, photoshop_path;
  bool show_transp = false;
  std::uint8_t transp_red = 0, transp_green = 0, transp_blue = 0;
  int cpu_priority = 0;
  bool read_subfolders = false;
  std::string temp_folder, s_file, o_file;
  int default_local_option = 0;
  std::string default_local_subfolder, default_local_folder, default_DropBox_folder, default_BoxCom_folder,
      default_SkyDrive_folder, default_GDrive_folder;
  bool show_tips = false, preview_on_step1 = false, preview_on_step2 = false, show_quit_dialog = false,
       show_clearlist_dialog = false, show_file_options = false, show_modify_filename = false, show_hidden = false,
       detail_mode = false;
  float scale_koef = 0;
  bool from_main = false;
  int icons_list_details = 0;
  std::string lang_file, dialog_folder, default_script;
  bool keep_actions = false, check_files = false;
  // Memory in MiB one worker may hold decoded pages in between its steps; pages beyond it go
  // through an intermediate file. -1: a share of the machine's memory; 0: always the file.
  int page_memory_mb = -1;
  int ext_index = 0;
  std::string sub_folder;  // engine: subfolder of the place made when a job has no places

  // ---- Multipage_settings ----
  int pages_limit = 0, multipage_loading = 0, multipage_actions = 0;
  std::string loading_pages, actions_pages;

  // ---- Lists ----
  std::vector<TSavePlace> save_places;
  std::vector<TCustomPlace> custom_places;
  std::vector<TSVGReplaceFonts> svg_fonts;
  std::vector<TPLTPens> plt_pens;

  // ---- Formats, Window, View, Log ----
  std::string last_exts;
  int window_left = 0, window_top = 0, window_height = 0, window_width = 0;
  bool window_max = false;
  std::string ext11, ext22, ext33, ext44, ext55, ext66;
  std::string adv_folder;
  bool adv_sub_folders = false;
  std::string adv_ext, adv_mask, adv_exclude_ext;
  bool size_less = false, size_more = false;
  int less_than = 0, more_than = 0, less_bytes = 0, more_bytes = 0, less_w = 0, more_w = 0, less_h = 0, more_h = 0;
  int step1_splitter1 = 0, step1_splitter2 = 0, step1_splitter3 = 0, step2_splitter1 = 0;
  int view_left = 0, view_top = 0, view_height = 0, view_width = 0;
  int log_left = 0, log_top = 0, log_height = 0, log_width = 0, log_w1 = 0, log_w2 = 0, log_w3 = 0, log_w4 = 0;
  bool skip_blank = false;
  int skip_blank_accuracy = 0;
  bool context_on = false, wfolders_on = false;

  // ---- Raster output formats ----
  bool jpg_improve = false, jpg_use_quality = false;
  int jpg_quality = 0, jpg_size = 0;
  bool jpg_progressive = false;
  int jpg_color_space = 0;
  bool jpg_save_jpeg = false;
  bool png_transpar = false, png_auto = false;
  std::uint8_t png_color_red = 0, png_color_green = 0, png_color_blue = 0;
  bool png_interlaced = false;
  int png_compression = 0;
  bool png_animated = false;
  int png_delay = 0;
  bool png_optimized = false;
  bool gif_transpar = false, gif_auto = false;
  std::uint8_t gif_color_red = 0, gif_color_green = 0, gif_color_blue = 0;
  bool gif_interlaced = false;
  int gif_delay = 0;
  bool gif_loop = false;
  int tif_compr = 0;
  bool tif_cmyk = false;
  int tif_jpg_quality = 0;
  bool tif_save_tiff = false;
  bool bmp_compressed = false, pcx_compressed = false, tga_compressed = false;
  bool ico_create_multi_size = false, ico_256p = false, ico_128p = false, ico_64p = false, ico_48p = false,
       ico_32p = false, ico_24p = false, ico_16p = false;
  bool psd_load_layers = false;
  int j2000_rate = 0;
  bool exr_hdr_24bit = false;
  int webp_quality = 0, webp_delay = 0;
  bool webp_lossless = false;
  int jxl_quality = 0;
  bool jxl_progressive = false;
  int avif_quality = 0, bpg_quality = 0, jxr_quality = 0;

  // ---- Documents, printing and PDF ----
  int pdf_compression = 0, pdf_paper = 0, pdf_orientation = 0, pdf_jpg_quality = 0;
  bool pdf_cmyk = false, pdf_default_icc = false, pdf_the_icc = false;
  std::string pdf_icc;
  bool pdf_set_user_password = false;
  std::string pdf_user_password;
  bool pdf_set_owner_password = false;
  std::string pdf_owner_password;
  bool pdf_allow_printing = false, pdf_allow_editing = false, pdf_allow_copying = false, create_pdf_a = false,
       create_searchable_pdf = false;
  std::string searchable_pdf_lang;
  bool create_linearized_pdf = false;
  int rotate_pdf = 0;
  bool curves_pdf = false;
  int image_res_pdf = 0;
  bool eps_cmyk = false, eps_preview = false;
  int ai_compression = 0, ai_paper = 0, ai_jpg_quality = 0;
  bool ai_cmyk = false, ai_default_icc = false, ai_the_icc = false;
  std::string ai_icc;
  bool ai_preview = false;
  int ai_ver = 0;
  int adobe_res = 0, adobe_color_res = 0;
  bool adobe_aa = false, adobe_crop_eps = false, adobe_alpha = false, adobe_extract_images = false;
  std::string adobe_font_path;
  int pcl_paper = 0, pcl_pos = 0, pcl_mono = 0, pcl3_x = 0, pcl3_y = 0, pcl4_x = 0, pcl4_y = 0;
  int txt_paper = 0, txt_font_size = 0, txt_landscape = 0;
  int swf_quality = 0;
  bool swf_animated = false;
  int swf_frame_rate = 0;
  bool swf_extract_images = false;
  std::string video_rate;

  // ---- Vector, CAD, 3D and special readers ----
  bool svg_replace_fonts = false, svg_remove_back = false, svg_raster = false, svg_raster_lossless = false;
  int svg_quality = 0, svg_units = 0;
  bool svg_compressed = false, svg_optimized = false, svg_linked_images = false;
  std::string svg_sw;
  bool svg_set_sw = false;
  std::uint8_t svg_color_r = 0, svg_color_g = 0, svg_color_b = 0;
  bool svg_set_color = false, svg_remove_fill = false;
  int svg_size = 0;
  bool emf_rclbounds = false, emf_xps = false;
  bool plt_apply_pens = false;  // key Apply_pens_settings
  int plt_font_scale = 0;
  bool plt_hpgl2 = false, plt_optimized = false, plt_remove_dup = false;
  int plt_rotate = 0, plt_pw = 0;
  bool plt_save_size = false;
  bool hpg_save_hpgl = false;
  bool gbr_raster = false;
  int gbr_type = 0;
  int ras2vec_option = 0, ignore_raster = 0, ras2vec_precision = 0;
  bool rasterize_vector = false;
  int vector_zoom = 0;
  bool v2r_improve = false;
  std::string v2r_formats;
  int v2r_width = 0, v2r_height = 0, v2r_line_width = 0;
  int dxf_version = 0, dxf_text = 0, dxf_spline = 0, dxf_units = 0;
  int dwg_version = 0, dwg_text = 0, dwg_spline = 0, dwg_units = 0;
  bool dxf_dwg_gray = false;
  int dxf_dwg_line = 0, dxf_dwg_layout = 0, dxf_dwg_loading_units = 0;
  bool dxf_dwg_extract_layers = false;
  int stl_x = 0, stl_y = 0, stl_z = 0, lod_3d = 0;
  bool stp_shapes = false, stp_2d = false;
  int stp_view = 0;
  bool stp_show = false, stl_multi_frames = false, stl_change_x = false, stl_change_y = false, stl_change_z = false;
  int stl_frames = 0, stl_x_from = 0, stl_x_to = 0, stl_y_from = 0, stl_y_to = 0, stl_z_from = 0, stl_z_to = 0;
  int extrusion = 0;
  bool x3d_html = false;
  int shp_prj = 0;
  int raw_white_balance = 0, raw_brightness = 0, raw_interpolation = 0;
  bool raw_half_size = false, raw_auto_color = false, raw_denoise = false, raw_16bit = false, raw_jpeg = false;
  int raw_bmp_width = 0, raw_bmp_height = 0, raw_bmp_hsize = 0, raw_bmp_ralign = 0, raw_bmp_bpc = 0, raw_bmp_order = 0;
  int scn_level = 0, svs_level = 0, sid_level = 0, fit_option = 0;

  // ---- Saving, names, pages, colours and thumbnails ----
  std::string mask, mask_prefix, mask_suffix;
  int start_number = 0;
  bool replace_file_name = false;
  std::string replace_file_name_str1, replace_file_name_str2;
  bool lower_case_ext = false;
  int case_option = 0;
  bool change_case = false;
  bool upper_case_name = false, lower_case_name = false;  // from case_option
  int multipage_option = 0, multipage_group = 0, merge_to_one = 0;
  bool convert_one_to_one = false, save_all_to_one = false, save_separately = false,
       save_group_to_one = false;  // from multipage_option
  int color_option = 0, bits_per_sample = 0, samples_per_pixel = 0;
  bool use_original_colors = false, use_optimum_colors = false, use_defined_colors = false;  // from color_option
  int dpi_option = 0, output_dpi_x = 0, output_dpi_y = 0;
  bool use_original_dpi = false, use_defined_dpi = false;  // from dpi_option
  bool copy_alpha = false, copy_iptc = false, copy_exif = false;
  bool set_exif_title = false, set_exif_subject = false, set_exif_keywords = false, set_exif_comment = false,
       set_exif_author = false, set_exif_copyright = false, set_exif_color = false;
  std::string exif_title, exif_subject, exif_keywords, exif_comment, exif_author, exif_copyright;
  int exif_color = 0, icc_option = 0;
  std::string icc_file;
  bool create_copies = false;
  int number_of_copies = 0;
  std::string copy_mask;
  int copy_counter = 0, replace_ask_skip = 0, same_file_date = 0;
  bool save_path_info = false;
  int save_path_info_option = 0;
  bool delete_after_conversion = false, delete_empty_folders = false, move_after_conversion = false;
  std::string move_after_conversion_folder;
  bool move_after_conversion_unprocessed = false;
  std::string move_after_conversion_unprocessed_folder;
  bool copy_if_same = false;

  // Thumbnail sets: 0 in [Thumbnails], 1..4 in [Thumbnails_1]..[Thumbnails_4].
  std::array<bool, kThumbSets> create_thumb_arr{};
  std::array<std::string, kThumbSets> thumb_folder_arr{};
  std::array<int, kThumbSets> thumb_width_arr{}, thumb_height_arr{}, thumb_resize_type_arr{};
  std::array<bool, kThumbSets> thumb_not_resize_arr{};
  std::array<std::string, kThumbSets> thumb_mask_arr{};
  std::array<int, kThumbSets> thumb_counter_arr{};
  std::array<std::string, kThumbSets> thumb_ext_arr{};
  std::array<int, kThumbSets> thumb_jpg_q_arr{};
  std::array<bool, kThumbSets> thumb_first_p_arr{};
  std::array<std::string, kThumbSets> thumb_filename_arr{};  // run-time: names made for the current file
  int count_thumb = 0;
  // Older single-set fields: [Thumbnails] as read, never written.
  bool create_thumb = false;
  std::string thumb_folder;
  int thumb_width = 0, thumb_height = 0, thumb_resize_type = 0;
  bool thumb_not_resize = false;
  std::string thumb_mask;
  int thumb_counter = 0;
  std::string thumb_ext;

  // ---- Run-time fields, never stored ----
  std::string one_file_name;
  std::vector<std::string> s_files, o_files;
  std::string cfg_file, act_file;
  std::vector<std::string> actions;
  bool dest_png_psd_webp = false;
  std::string orig_dest_ext;
  bool only_first_page = false;
  int preview_max_size = 0;
  int apng_counter = 0;
  std::string apng_temp;
  bool one_pdf = false;
  std::string one_pdf_temp;
  int counter = 0;
  std::string subfolder;
  std::string temp_multi_file, result_multi_file;
  int file_age = 0;
  int multipage_start = 0, multipage_end = 0;
  int jpg_improve_q = 0;
  bool changed_multipage_option = false;
  std::string prev_suffix;
  bool create_any_thumb = false;
  int replace_ask_skip_thumb = 0;
  bool print_log = false;
  std::string converted_folder;
  // engine build
  int timeout = 0;
  int page_counter = 0;  // workers add to it with std::atomic_ref
  bool to_one_was_changed = false, one_dwf = false, raster = false;

 private:
  SettingsBuild build_;
};

// The user's Pictures folder without a trailing separator, created when missing.
std::string get_special_folder_path();

}  // namespace pav
