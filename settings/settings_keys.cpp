/*
 * Holds the table that ties keys of the job settings file to TMainSettings fields, and the rules
 * for which rows a build reads or writes. make_rows lists the rows, with_options puts the option
 * table's rows in place of the section placeholders, and key_rows keeps the result until the
 * option table changes. section_order gives the order of the sections for the GUI or the engine,
 * while rows within a section keep their table order. The row_ functions turn a row's flags, the
 * build and the mode into a yes or no and hold no state.
 */
#include "settings/settings_keys.h"

#include <climits>
#include <mutex>
#include <vector>

#include "formats/format_sets.h"
#include "settings/option_table.h"

namespace pav::settings_keys {
namespace {

using T = TMainSettings;

using namespace make;

// The key is empty but not null, so with_options lets the row through; the Hook value, not a
// field, says what it stands for. Flags work as on other rows: Hook::MainName with kEngineOnly is
// not present in the GUI, and 0 means both builds in every mode.
KeyRow hook(const char* sec, Hook h, unsigned flags = 0) { return KeyRow{sec, "", {}, kSame, flags, kSame, {}, h}; }
// The place of a section whose keys are all option rows (settings/option_table.h): a row without
// a key, replaced by them when the table is built, so no reader or writer meets it.
KeyRow opts(const char* sec) { return KeyRow{sec, nullptr, {}, kSame, 0, kSame, {}, Hook::None}; }

// Each Options hook replaced by the option rows of its section, in the option table's order.
std::vector<KeyRow> with_options(const std::vector<KeyRow>& in) {
  std::vector<KeyRow> out;
  for (const KeyRow& row : in) {
    // Tests the pointer, not the text: the "" of a hook is non-null and is kept, and only the
    // nullptr of opts() leads to the replacement below.
    if (row.key) {
      out.push_back(row);
      continue;
    }
    // Sections are compared by text, since equal literals in two source files need not share an
    // address. For options in the order SVG, GIF, SVG, the SVG placeholder yields the first and
    // the third. A second placeholder for a section would repeat its rows, and an option whose
    // section has no placeholder never reaches the table, so a new options section needs an opts()
    // line in make_rows.
    for (const options::OptionRow& o : options::option_rows())
      if (std::string_view(o.key.section) == row.section) out.push_back(o.key);
  }
  return out;
}

// The result still holds the placeholders and must go through with_options before use. Moving a
// row within its section moves its key in the written file; the order of the sections here does
// not decide theirs, as section_order does that: Main comes first here but follows v2r in the
// engine's list.
std::vector<KeyRow> make_rows() {
  // The GUI reads and writes M1 rows only when the mode is kIniUserFile, and so does the engine
  // unless a flag such as kEngineReadAlways lifts the limit. N3 rows are passed over by the GUI in
  // kIniPageExtract; the engine does not test that flag.
  constexpr unsigned M1 = kMode1, N3 = kNot3;
  // Flags combine. Extension6 has M1, kEngineReadAlways and kEngineOnly, so the GUI does not see
  // it, and the engine reads it in every mode but writes it only in kIniUserFile. Ext_index
  // appears twice for the one field ext_index, under Main for the engine and under Window for the
  // GUI; dropping either flag would give one build two rows for the same field. A range that ends
  // in INT_MAX, as on Page_memory_mb, sets only a lower bound.
  std::vector<KeyRow> r = {
      // ---- Main ----
      k("Main", "Source_folder", &T::source_folder, kPict),
      k("Main", "Init_folder", &T::init_folder, kPict),
      k("Main", "Current_folder", &T::current_folder, kEmpty),
      k("Main", "Source_ext", &T::source_ext, kEmpty),
      k("Main", "File_mask", &T::file_mask, S("*")),
      k("Main", "Dest_path", &T::dest_path, kPict),
      k("Main", "Same_as_source", &T::same_as_source, kFalse),
      k("Main", "Dest_ext", &T::dest_ext, S("JPG")),
      k("Main", "Dest_color", &T::dest_color, N(0xFFF6A511), kGuiOnly),
      k("Main", "Use_file_list", &T::use_file_list, kEmpty),
      k("Main", "Photoshop_effects", &T::photoshop_path, kEmpty),
      k("Main", "Show_transp", &T::show_transp, kFalse),
      k("Main", "Transp_red", &T::transp_red, N(255)),
      k("Main", "Transp_green", &T::transp_green, N(255)),
      k("Main", "Transp_blue", &T::transp_blue, N(255)),
      k("Main", "Cpu_priority", &T::cpu_priority, N(2)),
      k("Main", "Read_subfolders", &T::read_subfolders, kFalse),
      k("Main", "Temp_folder", &T::temp_folder, kTemp),
      k("Main", "S_file", &T::s_file, kEmpty),
      k("Main", "O_file", &T::o_file, kEmpty),
      k("Main", "Default_local_option", &T::default_local_option, N(1), M1),
      k("Main", "Default_local_subfolder", &T::default_local_subfolder, kEmpty, M1),
      k("Main", "Default_local_folder", &T::default_local_folder, kEmpty, M1),
      k("Main", "Default_DropBox_folder", &T::default_DropBox_folder, kEmpty, M1),
      k("Main", "Default_BoxCom_folder", &T::default_BoxCom_folder, kEmpty, M1),
      k("Main", "Default_SkyDrive_folder", &T::default_SkyDrive_folder, kEmpty, M1),
      k("Main", "Default_GDrive_folder", &T::default_GDrive_folder, kEmpty, M1),
      k("Main", "Show_tips", &T::show_tips, kTrue, M1 | kGuiOnly),
      k("Main", "Image_preview", &T::preview_on_step1, kTrue, M1),
      k("Main", "Image_preview2", &T::preview_on_step2, kFalse, M1),
      k("Main", "Show_quit_dialog", &T::show_quit_dialog, kTrue, M1),
      k("Main", "Show_clearlist_dialog", &T::show_clearlist_dialog, kTrue, M1),
      k("Main", "Show_file_options", &T::show_file_options, kFalse, M1),
      k("Main", "Show_modify_filename", &T::show_modify_filename, kFalse, M1),
      k("Main", "Show_hidden", &T::show_hidden, kTrue, M1),
      k("Main", "Detail_mode", &T::detail_mode, kFalse, M1 | kGuiOnly),
      k("Main", "Scale_koef", &T::scale_koef, N(1)),
      k("Main", "From_main", &T::from_main, kFalse),
      k("Main", "Icons_list_details", &T::icons_list_details, N(2), M1, kSame, clamp(0, 3)),
      k("Main", "Language", &T::lang_file, S("english")),
      k("Main", "Dialog_folder", &T::dialog_folder, kPict, M1),
      k("Main", "Default_script", &T::default_script, kEmpty, M1),
      k("Main", "Keep_actions", &T::keep_actions, kFalse, M1),
      k("Main", "Check_files", &T::check_files, kFalse, N3),
      k("Main", "Page_memory_mb", &T::page_memory_mb, N(-1), kEngineOnly, kSame, clamp(-1, INT_MAX)),
      k("Main", "Ext_index", &T::ext_index, N(0), M1 | kEngineOnly),
      k("Main", "Sub_folder", &T::sub_folder, kEmpty, kEngineOnly),
      hook("Main", Hook::MainName, kEngineOnly),

      // ---- Multipage_settings ----
      k("Multipage_settings", "Pages_limit", &T::pages_limit, N(3000), kEngineNoWrite),
      k("Multipage_settings", "Loading_option", &T::multipage_loading, N(0)),
      k("Multipage_settings", "Actions_option", &T::multipage_actions, N(0)),
      k("Multipage_settings", "Loading_pages", &T::loading_pages, kEmpty),
      k("Multipage_settings", "Apply_actions_pages", &T::actions_pages, kEmpty),

      hook("Places", Hook::Places),

      // ---- EMF ----
      k("EMF", "rclbounds", &T::emf_rclbounds, kFalse),
      k("EMF", "xps", &T::emf_xps, kFalse),

      // ---- SVG ----
      k("SVG", "Replace_fonts", &T::svg_replace_fonts, kFalse),
      hook("SVG", Hook::SvgFonts),
      k("SVG", "Remove_background", &T::svg_remove_back, kFalse),
      opts("SVG"),

      // ---- PLT ----
      k("PLT", "Apply_pens_settings", &T::plt_apply_pens, kFalse),
      hook("PLT", Hook::PltPens),
      k("PLT", "Font_scale", &T::plt_font_scale, N(-100)),
      opts("PLT"),

      opts("Shp_write"),
      opts("Jxl_write"),
      opts("Avif_write"),
      opts("Bpg_write"),
      opts("Jxr_write"),
      opts("WebP_write"),

      // ---- PDF_write ----
      opts("PDF_write"),

      opts("EPS_write"),

      opts("DXF_write"),
      opts("DWG_write"),

      // ---- PDF_EPS_PS ----
      k("PDF_EPS_PS", "Res", &T::adobe_res, N(300)),
      k("PDF_EPS_PS", "Color_res", &T::adobe_color_res, N(0)),
      k("PDF_EPS_PS", "AA", &T::adobe_aa, kTrue),
      k("PDF_EPS_PS", "Crop_eps", &T::adobe_crop_eps, kFalse, 0, kTrue),
      k("PDF_EPS_PS", "Alpha", &T::adobe_alpha, kFalse),
      k("PDF_EPS_PS", "Extract_images", &T::adobe_extract_images, kFalse),
      k("PDF_EPS_PS", "Font_path", &T::adobe_font_path, kEmpty),

      k("SVG_read", "Size", &T::svg_size, N(1), 0, kSame, replace(1, 2, 1)),

      // ---- AI_write ----
      opts("AI_write"),

      // ---- PCL_write ----
      opts("PCL_write"),

      // ---- Raw_bmp, RAW_read ----
      k("Raw_bmp", "Width", &T::raw_bmp_width, N(1)),
      k("Raw_bmp", "Height", &T::raw_bmp_height, N(1)),
      k("Raw_bmp", "Header_size", &T::raw_bmp_hsize, N(0)),
      k("Raw_bmp", "Row_align", &T::raw_bmp_ralign, N(8)),
      k("Raw_bmp", "Bits_per_channel", &T::raw_bmp_bpc, N(8)),
      k("Raw_bmp", "Order", &T::raw_bmp_order, N(1)),
      k("RAW_read", "White_balance", &T::raw_white_balance, N(3)),
      k("RAW_read", "Brightness", &T::raw_brightness, N(100)),
      k("RAW_read", "Interpolation", &T::raw_interpolation, N(0)),
      k("RAW_read", "Half_Size", &T::raw_half_size, kFalse),
      k("RAW_read", "Auto_color", &T::raw_auto_color, kTrue),
      k("RAW_read", "Denoise", &T::raw_denoise, kTrue),
      k("RAW_read", "16bit", &T::raw_16bit, kFalse),
      k("RAW_read", "jpeg", &T::raw_jpeg, kFalse),

      k("Vector", "Zoom", &T::vector_zoom, N(100)),
      k("SWF_read", "Extract_images", &T::swf_extract_images, kTrue),

      // ---- DXF_DWG_read ----
      k("DXF_DWG_read", "Gray", &T::dxf_dwg_gray, kFalse),
      k("DXF_DWG_read", "Line", &T::dxf_dwg_line, N(100)),
      k("DXF_DWG_read", "Layout", &T::dxf_dwg_layout, N(1)),
      k("DXF_DWG_read", "Units", &T::dxf_dwg_loading_units, N(-1)),
      k("DXF_DWG_read", "Extract_layers", &T::dxf_dwg_extract_layers, kFalse),

      // ---- STL_read ----
      k("STL_read", "X", &T::stl_x, N(35), 0, N(0)),
      k("STL_read", "Y", &T::stl_y, N(45), 0, N(0)),
      k("STL_read", "Z", &T::stl_z, N(0)),
      k("STL_read", "lod_3d", &T::lod_3d, N(1), kEngineNoWrite, N(4)),
      k("STL_read", "Separate_shapes", &T::stp_shapes, kFalse, kEngineNoWrite),
      k("STL_read", "2d_projection", &T::stp_2d, kFalse, kEngineNoWrite, kTrue),
      k("STL_read", "2d_view", &T::stp_view, N(1), kEngineNoWrite),
      k("STL_read", "2d_show_hidden", &T::stp_show, kFalse, kEngineNoWrite),
      k("STL_read", "Multi_frames", &T::stl_multi_frames, kFalse),
      k("STL_read", "Change_x", &T::stl_change_x, kTrue),
      k("STL_read", "Change_y", &T::stl_change_y, kFalse),
      k("STL_read", "Change_z", &T::stl_change_z, kFalse),
      k("STL_read", "Frames", &T::stl_frames, N(5)),
      k("STL_read", "X_from", &T::stl_x_from, N(0)),
      k("STL_read", "X_to", &T::stl_x_to, N(90)),
      k("STL_read", "Y_from", &T::stl_y_from, N(0)),
      k("STL_read", "Y_to", &T::stl_y_to, N(360)),
      k("STL_read", "Z_from", &T::stl_z_from, N(0)),
      k("STL_read", "Z_to", &T::stl_z_to, N(360)),

      k("3d", "extrusion", &T::extrusion, N(25), kEngineNoWrite),
      k("Video", "Rate", &T::video_rate, S("2.0"), kEngineNoWrite, S("2")),

      // ---- v2r ----
      k("v2r", "Improve", &T::v2r_improve, kTrue),
      k("v2r", "Formats", &T::v2r_formats, S(formats::set_list(formats::TFormatSet::DefaultVectorToRaster).data())),
      k("v2r", "Width", &T::v2r_width, N(1000)),
      k("v2r", "Height", &T::v2r_height, N(1000)),
      k("v2r", "Line_width", &T::v2r_line_width, N(3)),

      k("Formats", "Last_exts", &T::last_exts, S("JPG;PNG;TIF;GIF;BMP;"), M1 | kGuiOnly),

      // ---- Window ----
      k("Window", "Left", &T::window_left, N(10), M1),
      k("Window", "Top", &T::window_top, N(10), M1),
      k("Window", "Height", &T::window_height, N(600), M1),
      k("Window", "Width", &T::window_width, N(800), M1),
      k("Window", "Max", &T::window_max, kFalse, M1),
      k("Window", "Ext_index", &T::ext_index, N(0), M1 | kGuiOnly),
      k("Window", "Extension1", &T::ext11, S("JPG"), M1 | kEngineReadAlways | kUpper),
      k("Window", "Extension2", &T::ext22, S("PNG"), M1 | kEngineReadAlways | kUpper),
      k("Window", "Extension3", &T::ext33, S("TIF"), M1 | kEngineReadAlways | kUpper),
      k("Window", "Extension4", &T::ext44, S("GIF"), M1 | kEngineReadAlways | kUpper),
      k("Window", "Extension5", &T::ext55, S("BMP"), M1 | kEngineReadAlways | kUpper),
      k("Window", "Extension6", &T::ext66, S("AVIF"), M1 | kEngineReadAlways | kUpper | kEngineOnly),
      k("Window", "Adv_folder", &T::adv_folder, kPict, M1),
      k("Window", "Adv_sub_folders", &T::adv_sub_folders, kTrue, M1),
      k("Window", "Adv_ext", &T::adv_ext, kEmpty, M1),
      k("Window", "Adv_mask", &T::adv_mask, kEmpty, M1 | kGuiOnly),
      k("Window", "Adv_exclude_ext", &T::adv_exclude_ext, kEmpty, M1 | kGuiOnly),
      k("Window", "Size_less", &T::size_less, kFalse, M1),
      k("Window", "Size_more", &T::size_more, kFalse, M1),
      k("Window", "Less_than", &T::less_than, N(1), M1),
      k("Window", "More_than", &T::more_than, N(100), M1),
      k("Window", "Less_bytes", &T::less_bytes, N(2), M1, kSame, replace(0, 3, 1)),  // unit index: Bytes, KB, MB, GB
      k("Window", "More_bytes", &T::more_bytes, N(1), M1, kSame, replace(0, 3, 3)),
      k("Window", "Less_w", &T::less_w, N(-1000), M1 | kEngineOnly),
      k("Window", "More_w", &T::more_w, N(0), M1 | kEngineOnly),
      k("Window", "Less_h", &T::less_h, N(-1000), M1 | kEngineOnly),
      k("Window", "More_h", &T::more_h, N(0), M1 | kEngineOnly),
      k("Window", "Step1_splitter1", &T::step1_splitter1, N(210), M1),
      k("Window", "Step1_splitter2", &T::step1_splitter2, N(-1), M1),
      k("Window", "Step1_splitter3", &T::step1_splitter3, N(210), M1),
      k("Window", "Step2_splitter1", &T::step2_splitter1, N(401), M1),

      // ---- View (Left and Top are centred on the window by SetDefault) ----
      k("View", "Left", &T::view_left, N(60), M1),
      k("View", "Top", &T::view_top, N(60), M1),
      k("View", "Height", &T::view_height, N(500), M1),
      k("View", "Width", &T::view_width, N(700), M1),

      // ---- Log: the runner's log window; only write_default_log writes it ----
      k("Log", "Left", &T::log_left, N(0), M1 | kGuiOnly | kGuiNoWrite),
      k("Log", "Top", &T::log_top, N(0), M1 | kGuiOnly | kGuiNoWrite),
      k("Log", "Height", &T::log_height, N(0), M1 | kGuiOnly | kGuiNoWrite),
      k("Log", "Width", &T::log_width, N(0), M1 | kGuiOnly | kGuiNoWrite),
      k("Log", "W1", &T::log_w1, N(0), M1 | kGuiOnly | kGuiNoWrite),
      k("Log", "W2", &T::log_w2, N(0), M1 | kGuiOnly | kGuiNoWrite),
      k("Log", "W3", &T::log_w3, N(0), M1 | kGuiOnly | kGuiNoWrite),
      k("Log", "W4", &T::log_w4, N(0), M1 | kGuiOnly | kGuiNoWrite),

      k("Skip_blank_settings", "Skip_blank", &T::skip_blank, kFalse),
      k("Skip_blank_settings", "Skip_blank_accuracy", &T::skip_blank_accuracy, N(80)),

      k("PSD", "Load_layers", &T::psd_load_layers, kFalse),

      // ---- GIF ----
      opts("GIF"),

      // ---- VEC ----
      k("VEC", "Ras2Vec_option", &T::ras2vec_option, N(2), kGuiWriteNot3),
      k("VEC", "Ignore_raster", &T::ignore_raster, N(0), kGuiWriteNot3),
      k("VEC", "Ras2Vec_precision", &T::ras2vec_precision, N(90), kGuiWriteNot3),
      k("VEC", "Rasterize_vector", &T::rasterize_vector, kFalse, kGuiWriteNot3),

      // ---- JPG ----
      opts("JPG"),

      opts("HPG"),

      // ---- TIF ----
      opts("TIF"),

      // ---- PNG ----
      opts("PNG"),

      // ---- SWF ----
      opts("SWF"),

      // ---- ICO ----
      opts("ICO"),

      opts("X3D"),
      opts("BMP"),
      opts("PCX"),
      opts("TGA"),
      opts("GBR"),
      k("EXR_HDR", "True_color", &T::exr_hdr_24bit, kTrue, N3),
      opts("JP2"),
      k("SCN", "Level", &T::scn_level, N(1)),
      k("SVS", "Level", &T::svs_level, N(1)),
      k("SID", "Level", &T::sid_level, N(1)),
      k("FIT", "Option", &T::fit_option, N(0)),

      k("TXT", "Paper", &T::txt_paper, N(0)),
      k("TXT", "Font_size", &T::txt_font_size, N(10)),
      k("TXT", "Landscape", &T::txt_landscape, N(0)),

      // ---- File_name ----
      k("File_name", "Mask", &T::mask, S("<filename>"), N3),
      k("File_name", "Mask_prefix", &T::mask_prefix, kEmpty, N3),
      k("File_name", "Mask_suffix", &T::mask_suffix, kEmpty, N3),
      k("File_name", "Start_number", &T::start_number, N(1), N3),
      k("File_name", "Replace", &T::replace_file_name, kFalse, N3),
      k("File_name", "Substring_1", &T::replace_file_name_str1, kEmpty, N3 | kEngineQuoted),
      k("File_name", "Substring_2", &T::replace_file_name_str2, kEmpty, N3 | kEngineQuoted),
      k("File_name", "Lower_case_ext", &T::lower_case_ext, kTrue, N3),
      k("File_name", "Case_option", &T::case_option, N(1), N3, kSame, clamp(1, 2)),
      k("File_name", "Change_case", &T::change_case, kFalse, N3),

      k("Multipage", "Option", &T::multipage_option, N(1), N3, kSame, clamp(1, 4)),
      k("Multipage", "Group", &T::multipage_group, N(2), N3, kSame, clamp(1, INT_MAX)),
      k("Multipage", "Merge_to_one", &T::merge_to_one, N(-1), N3),

      k("Colors", "Option", &T::color_option, N(1), N3, kSame, clamp(1, 3)),
      k("Colors", "Bits_per_sample", &T::bits_per_sample, N(8), N3),
      k("Colors", "Samples_per_pixel", &T::samples_per_pixel, N(3), N3),

      k("DPI", "Option", &T::dpi_option, N(1), N3, kSame, clamp(1, 2)),
      k("DPI", "X_dpi", &T::output_dpi_x, N(300), N3),
      k("DPI", "Y_dpi", &T::output_dpi_y, N(300), N3),

      // ---- Save ----
      k("Save", "Copy_alpha", &T::copy_alpha, kTrue, N3),
      k("Save", "Copy_iptc", &T::copy_iptc, kTrue, N3),
      k("Save", "Copy_exif", &T::copy_exif, kTrue, N3),
      k("Save", "set_exif_title", &T::set_exif_title, kFalse, N3),
      k("Save", "set_exif_subject", &T::set_exif_subject, kFalse, N3),
      k("Save", "set_exif_keywords", &T::set_exif_keywords, kFalse, N3),
      k("Save", "set_exif_comment", &T::set_exif_comment, kFalse, N3),
      k("Save", "set_exif_author", &T::set_exif_author, kFalse, N3),
      k("Save", "set_exif_copyright", &T::set_exif_copyright, kFalse, N3),
      k("Save", "set_exif_color", &T::set_exif_color, kFalse, N3),
      k("Save", "exif_title", &T::exif_title, kEmpty, N3),
      k("Save", "exif_subject", &T::exif_subject, kEmpty, N3),
      k("Save", "exif_keywords", &T::exif_keywords, kEmpty, N3),
      k("Save", "exif_comment", &T::exif_comment, kEmpty, N3),
      k("Save", "exif_author", &T::exif_author, kEmpty, N3),
      k("Save", "exif_copyright", &T::exif_copyright, kEmpty, N3),
      k("Save", "exif_color", &T::exif_color, N(0), N3),
      k("Save", "Icc_option", &T::icc_option, N(1), N3),
      k("Save", "Icc_file", &T::icc_file, kEmpty, N3),
      k("Save", "Create_copies", &T::create_copies, kFalse, N3),
      k("Save", "Number_of_copies", &T::number_of_copies, N(1), N3),
      k("Save", "Copy_mask", &T::copy_mask, S("<filename>"), N3),
      k("Save", "Copy_counter", &T::copy_counter, N(0), N3),
      k("Save", "OverWrite", &T::replace_ask_skip, N(1), N3),
      k("Save", "Same_date", &T::same_file_date, N(0), N3),
      k("Save", "Save_path", &T::save_path_info, kFalse, N3),
      k("Save", "Save_path_option", &T::save_path_info_option, N(1), N3, kSame, clamp(1, 3)),
      k("Save", "Delete_files", &T::delete_after_conversion, kFalse, N3),
      k("Save", "Delete_folders", &T::delete_empty_folders, kFalse, N3),
      k("Save", "Move_files", &T::move_after_conversion, kFalse, N3),
      k("Save", "Move_files_folder", &T::move_after_conversion_folder, kPict, N3),
      k("Save", "Move_unprocessed_files", &T::move_after_conversion_unprocessed, kFalse, N3),
      k("Save", "Move_unprocessed_files_folder", &T::move_after_conversion_unprocessed_folder, kPict, N3),
      k("Save", "Copy_if_same", &T::copy_if_same, kFalse, N3),

      hook("Thumbnails", Hook::Thumbs, N3),

      k("Context_menu", "On", &T::context_on, kTrue, M1 | kEngineAllModes),
      k("Watch_folders", "On", &T::wfolders_on, kTrue, M1 | kGuiOnly),

      hook("CustomPlaces", Hook::CustomPlaces, M1),
  };
  return r;
}

// The GUI's section order, with names spelt as in the rows. A new section needs an entry here and
// in the engine's list as well as its rows in make_rows. Log is not listed, in line with its
// kGuiNoWrite rows, and CustomPlaces stands only in the engine's list.
constexpr std::string_view kGuiOrder[] = {
    "Main", "Multipage_settings", "Places", "EMF", "SVG", "PLT", "Shp_write", "Jxl_write", "Avif_write",
    "Bpg_write", "Jxr_write", "WebP_write", "PDF_write", "EPS_write", "DXF_write", "DWG_write", "PDF_EPS_PS",
    "SVG_read", "AI_write", "PCL_write", "Raw_bmp", "RAW_read", "Vector", "SWF_read", "DXF_DWG_read",
    "STL_read", "3d", "Video", "v2r", "Formats", "Window", "View", "Skip_blank_settings", "PSD", "GIF", "VEC",
    "JPG", "HPG", "TIF", "PNG", "SWF", "ICO", "X3D", "BMP", "PCX", "TGA", "GBR", "EXR_HDR", "JP2", "SCN", "SVS",
    "SID", "FIT", "TXT", "File_name", "Multipage", "Colors", "DPI", "Save", "Thumbnails", "Context_menu",
    "Watch_folders",
};

// The engine writes its user places first and Main after the vectorising sections.
constexpr std::string_view kEngineOrder[] = {
    "CustomPlaces", "Multipage_settings", "Places", "EMF", "SVG", "PLT", "Shp_write", "Jxl_write", "Avif_write",
    "Bpg_write", "Jxr_write", "WebP_write", "PDF_write", "EPS_write", "DXF_write", "DWG_write", "PDF_EPS_PS",
    "SVG_read", "AI_write", "PCL_write", "Raw_bmp", "RAW_read", "Vector", "SWF_read", "DXF_DWG_read",
    "STL_read", "3d", "Video", "v2r", "Main", "Window", "View", "Skip_blank_settings", "PSD", "GIF", "VEC",
    "JPG", "HPG", "TIF", "PNG", "SWF", "ICO", "X3D", "BMP", "PCX", "TGA", "GBR", "EXR_HDR", "JP2", "SCN", "SVS",
    "SID", "FIT", "TXT", "File_name", "Multipage", "Colors", "DPI", "Save", "Thumbnails", "Context_menu",
};

}  // namespace

// Gives a view of the shared table, not a copy. The lock covers the check and the rebuild, not the
// caller's later reading. A rebuild replaces the vector's contents, so a span or row pointer taken
// before generation() changed must not be used afterwards; call again instead.
std::span<const KeyRow> key_rows() {
  // Rebuilt when a test adds an option row; never in a running program.
  static std::mutex m;
  static std::vector<KeyRow> rows;
  // A start value meant to differ from generation(): if that gives 0, the first call compares it
  // with the largest unsigned value and builds the table.
  static unsigned built = ~0u;
  // Taken before the comparison, so two threads making the first call cannot both fill rows: the
  // second waits, then finds the table built.
  std::lock_guard lock(m);
  if (built != options::generation()) {
    // make_rows runs again in full because the last result has lost its placeholders, and
    // with_options needs them to know where option rows go.
    rows = with_options(make_rows());
    // Set after the assignment: if building throws, for instance for want of memory, the old
    // number stays and the next call tries again.
    built = options::generation();
  }
  return rows;
}

// The lists are static, so the span stays valid for the whole run. Any value but Gui gets the
// engine's list, while row_present takes any value but Engine as the GUI; a third build would need
// its own case in each of these functions.
std::span<const std::string_view> section_order(SettingsBuild build) {
  if (build == SettingsBuild::Gui) return kGuiOrder;
  // This list differs by more than order: it has CustomPlaces, and it lacks Formats and
  // Watch_folders, whose rows are all kGuiOnly.
  return kEngineOrder;
}

// Each row ties a thumbnail key to an _arr field and, where there is one, to a single field of the
// same setting. key_rows does not hold these keys; the Thumbnails section shows there only as
// Hook::Thumbs. Jpg_q and First_p have an empty second field, so code that walks the rows must
// test for that before using it.
std::span<const ThumbRow> thumb_rows() {
  // Filled once, on the first call, which C++ itself guards between threads. Nothing here depends
  // on the option table, so unlike key_rows it needs no rebuild.
  static const ThumbRow rows[] = {
      {"Create_thumbnails", &T::create_thumb_arr, &T::create_thumb},
      {"Folder", &T::thumb_folder_arr, &T::thumb_folder},
      {"Width", &T::thumb_width_arr, &T::thumb_width},
      {"Height", &T::thumb_height_arr, &T::thumb_height},
      {"Resize_type", &T::thumb_resize_type_arr, &T::thumb_resize_type},
      {"Do_not_resize_if_less", &T::thumb_not_resize_arr, &T::thumb_not_resize},
      {"Mask", &T::thumb_mask_arr, &T::thumb_mask},
      {"Counter", &T::thumb_counter_arr, &T::thumb_counter},
      {"Ext", &T::thumb_ext_arr, &T::thumb_ext},
      {"Jpg_q", &T::thumb_jpg_q_arr, {}},
      {"First_p", &T::thumb_first_p_arr, {}},
  };
  return rows;
}

// Tells whether the build knows the row at all, whatever the mode. Each test looks for the other
// build's flag: Dest_color with kGuiOnly gives false for the engine, Sub_folder with kEngineOnly
// gives false for the GUI. A row with neither flag is in both builds; one with both flags would be
// in neither.
bool row_present(const KeyRow& row, SettingsBuild build) {
  if (build == SettingsBuild::Engine) return !(row.flags & kGuiOnly);
  return !(row.flags & kEngineOnly);
}

// Exclusions are tested one by one, and a row that meets none is read. Write flags have no say
// here: the engine still reads Pages_limit, which has kEngineNoWrite, and the GUI still reads the
// VEC rows in kIniPageExtract despite kGuiWriteNot3.
bool row_reads(const KeyRow& row, SettingsBuild build, int mode) {
  // The tests below look only at mode flags, so without this the engine would read the kGuiOnly
  // row Last_exts in kIniUserFile.
  if (!row_present(row, build)) return false;
  if (build == SettingsBuild::Gui) {
    if ((row.flags & kMode1) && mode != kIniUserFile) return false;
    // Bars this one mode only, where kMode1 above bars all but one: File_name Mask is read in any
    // other mode, Window Left in kIniUserFile alone.
    if ((row.flags & kNot3) && mode == kIniPageExtract) return false;
    return true;
  }
  // Either exemption lifts the user-file limit. In kIniPageExtract the engine reads Extension1
  // (kEngineReadAlways) and Context_menu On (kEngineAllModes) but not Window Left. The GUI gives
  // these two flags no weight and refuses all three there.
  if ((row.flags & kMode1) && mode != kIniUserFile && !(row.flags & (kEngineAllModes | kEngineReadAlways)))
    return false;
  return true;
}

// Follows row_reads with the write flags added, so the answers can differ for one row and a value
// that was read is not always written back. A new flag or row has to be checked against both
// functions.
bool row_writes(const KeyRow& row, SettingsBuild build, int mode) {
  if (!row_present(row, build)) return false;
  if (build == SettingsBuild::Gui) {
    // Stops the Log rows for the GUI; row_present has already stopped them for the engine, so they
    // get false for both builds.
    if (row.flags & kGuiNoWrite) return false;
    if ((row.flags & kMode1) && mode != kIniUserFile) return false;
    // Both flags bar writing in this mode, but only kNot3 bars reading too: the GUI reads
    // Ras2Vec_option here without writing it, and does neither with File_name Mask.
    if ((row.flags & (kNot3 | kGuiWriteNot3)) && mode == kIniPageExtract) return false;
    return true;
  }
  // Holds in every mode: the engine reads Video Rate but does not write it, even in kIniUserFile.
  if (row.flags & kEngineNoWrite) return false;
  // Unlike in row_reads, kEngineReadAlways is no exemption here. Outside kIniUserFile the engine
  // therefore reads Extension1 without writing it, while Context_menu On, with kEngineAllModes, is
  // both read and written.
  if ((row.flags & kMode1) && mode != kIniUserFile && !(row.flags & kEngineAllModes)) return false;
  return true;
}

}  // namespace pav::settings_keys
