/*
 * Runs action lines from a table: the keyword selects a row, the argument count is checked against
 * it, and the row's binder converts the texts into a TActionCall and calls an image routine by
 * name. run_action_line does all of this, while read_action_line stops after reading the
 * arguments. TActionContext carries the state shared between lines, such as the image, its
 * parameters, the extra pages and the done flags of split and separate. Binders return 0 for
 * success and may leave a reason in ctx.note; whether an exception becomes a plain false or a
 * TActionRunError depends on the row and on the dispatch mode.
 */
#include "engine/actions/action_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/actions/canvas_actions.h"
#include "engine/actions/colour_keys.h"
#include "engine/actions/colour_tone.h"
#include "engine/actions/depth_bw.h"
#include "engine/actions/edit_transparency.h"
#include "engine/actions/effects.h"
#include "engine/actions/lens.h"
#include "engine/actions/page_actions.h"
#include "engine/actions/resize_actions.h"
#include "engine/actions/rotate_actions.h"
#include "engine/actions/shadows.h"
#include "engine/actions/stylize.h"
#include "engine/actions/text_watermarks.h"
#include "engine/actions/tool_actions.h"
#include "engine/actions/watermarks.h"
#include "engine/services/file_utils.h"
#include "engine/services/raster_tools.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

// The set is built on the first call, and the language guarantees a single initialisation even
// when several threads arrive at once. The names in it must match the routine column of kRows; a
// name without a match shows up only when a line asks for it, in invoke.
const TActionRoutineSet& action_routine_set() {
  // One line per routine unit of this build.
  static const TActionRoutineSet set = [] {
    TActionRoutineSet s = {{"edit_transparency", edit_transparency_action}};
    add_canvas_routines(s);
    add_resize_routines(s);
    add_rotate_routines(s);
    add_page_routines(s);
    add_colour_tone_routines(s);
    add_depth_bw_routines(s);
    add_effect_routines(s);
    add_shadow_routines(s);
    add_stylize_routines(s);
    add_colour_key_routines(s);
    add_watermark_routines(s);
    add_text_watermark_routines(s);
    add_lens_routines(s);
    add_tool_action_routines(s);
    return s;
  }();
  return set;
}

// The page owns copies of the bitmap and the parameters, so the caller can go on changing its
// image. Without params the page still gets a default parameter object, so page.params is not
// null.
TEditPage make_edit_page(TPxBitmap& image, const TPxIOParams* params) {
  TEditPage p;
  p.bitmap = TPxBitmap::CreateCopy(&image);
  p.params = std::make_unique<TPxIOParams>();
  if (params) p.params->Assign(*params);
  return p;
}

// The cases follow the order of the alternatives in TActionValue, so the two have to change
// together. The marks keep equal numbers of different types apart: 1 as an int is "1", as a float
// "1f", as a double "1d" and as a colour "c1". Nine significant digits are enough to tell any two
// floats apart.
std::string action_value_text(const TActionValue& v) {
  char buf[64];
  switch (v.index()) {
    case 0: return std::to_string(std::get<int>(v));
    case 1: std::snprintf(buf, sizeof buf, "%.9gf", static_cast<double>(std::get<float>(v))); return buf;
    case 2: std::snprintf(buf, sizeof buf, "%.9gd", std::get<double>(v)); return buf;
    case 3: return std::get<bool>(v) ? "true" : "false";
    case 4: return "'" + std::get<std::string>(v) + "'";
    default: return "c" + std::to_string(std::get<TActionColour>(v).value);
  }
}

namespace {

// In the default rounding mode a half goes to the even neighbour: 72.5 gives 72 and 73.5 gives 74.
int nearest_even(double x) { return static_cast<int>(std::nearbyint(x)); }

// An index past the array gives an empty text. That text is static because the function returns a
// reference, which must outlive the call.
const std::string& arg_text(const Script_com& rec, size_t n) {
  static const std::string kNone;
  return n < rec.com_args.size() ? rec.com_args[n] : kNone;
}

// Reads rec's arguments by kinds, from argument `from` on, into call.args.
void read_kinds(std::string_view kinds, const Script_com& rec, TActionCall& call, int from = 0) {
  // n counts the texts in rec and runs apart from the positions in call.args: 'c' takes three
  // texts for one value, 'x' skips a text, and '0' adds a value without taking one. With "i0i",
  // the arguments 10 and 20 become the values 10, 0, 20. Routines and binders read call.args by
  // position, so a change to a kinds string shifts what they see.
  int n = from;
  for (const char k : kinds) {
    switch (k) {
      case 'i': call.args.emplace_back(action_int(rec, n++)); break;
      // A choice counted from 1 in the line is counted from 0 in the call.
      case 'u': call.args.emplace_back(action_int(rec, n++) - 1); break;
      case 'r': call.args.emplace_back(action_real(rec, n++)); break;
      // The value has already been through single precision, so "1.1" arrives as about 1.10000002
      // even though the routine gets a double.
      case 'd': call.args.emplace_back(static_cast<double>(action_real(rec, n++))); break;
      case 't': call.args.emplace_back(arg_text(rec, static_cast<size_t>(n++))); break;
      case 'f': call.args.emplace_back(action_flag(rec, n++)); break;
      case 'c':
        call.args.emplace_back(TActionColour{action_colour(rec, n)});
        n += 3;
        break;
      case 'x': ++n; break;
      case '0': call.args.emplace_back(0); break;
      // Records whether the argument was given at all and ignores its text. In add_border it
      // stands at index 5, so it is true for six arguments and false for five.
      case 'p': call.args.emplace_back(rec.com_count > n++); break;
      // 'n' and 'z' compare texts and cannot fail the line: 'n' is true for exactly "-1", and 'z'
      // is true for anything but "0", a missing argument included. 'e' below reads a number, so
      // bad text there does throw.
      case 'n': call.args.emplace_back(arg_text(rec, static_cast<size_t>(n++)) == "-1"); break;
      case 'z': call.args.emplace_back(arg_text(rec, static_cast<size_t>(n++)) != "0"); break;
      case 'e': call.args.emplace_back(action_int(rec, n++) == 1); break;
      // An optional number that counts only as the last argument of the line. If it is missing,
      // followed by more arguments or not a whole number, the value is 0 and the line goes on.
      case 'q': {
        int v = 0;
        if (rec.com_count == n + 1) {
          try {
            v = action_int(rec, n);
          } catch (const TActionArgError&) {
          }
        }
        ++n;
        call.args.emplace_back(v);
        break;
      }
      // Like 'q', but a last argument that is not a whole number fails the line.
      case 'o': call.args.emplace_back(rec.com_count == n + 1 ? action_int(rec, n) : 0), ++n; break;
      // The 5 is tied to auto_rotate, where this kind stands at index 5: five arguments mean that
      // it was left out and give 1. With any other count the text is read and must be a whole
      // number.
      case 'm': call.args.emplace_back(rec.com_count == 5 ? 1 : action_int(rec, n)), ++n; break;
      // An argument that may be left out, with 1 as its default: upscale with the single argument
      // 2 gives the values 2 and 1.
      case 'k': call.args.emplace_back(rec.com_count > n ? action_int(rec, n) : 1), ++n; break;
      // Takes all the remaining arguments, so it has to be the last kind. The routine can tell the
      // forms of crop apart by the number of values, four or two.
      case 'I':
        while (n < rec.com_count) call.args.emplace_back(action_int(rec, n++));
        break;
      default: throw std::logic_error("unknown argument kind in the action table");
    }
  }
}

// Calls the routine by name; a routine this build lacks fails the line and says so.
int invoke(std::string_view name, TActionContext& ctx, TActionCall& call) {
  // A context may bring its own set of routines; otherwise the one of this build is used.
  const TActionRoutineSet& set = ctx.routines ? *ctx.routines : action_routine_set();
  const auto it = set.find(name);
  // This returns a failure with a note instead of throwing, so it does not become a
  // TActionRunError even in rows whose exceptions reach the caller.
  if (it == set.end()) {
    ctx.note = "(" + std::string(name) + " is not part of this build)";
    return 1;
  }
  return it->second(ctx, call);
}

// Serves the rows whose kinds column describes the arguments completely. All arguments are read
// before the routine is called, so a bad one throws while the image is still untouched.
int bind_kinds(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  return invoke(row.routine, ctx, call);
}

int bind_nothing(const TActionRow&, const Script_com&, TActionContext&) { return 0; }

// The output resolution after a sized action: resolution at argument 2, its unit (read less 1,
// 1 = per centimetre) at argument 4.
void set_output_resolution(TActionContext& ctx, const TActionCall& call) {
  const float res = call.r(2);
  // The negated comparison also turns away NaN, which a plain res <= 0 would let through. Zero or
  // a negative resolution leaves the parameters as they are.
  if (!(res > 0) || !ctx.params) return;
  // The unit was read with 'u', so a typed 2 arrives here as 1. A resolution of 100 per centimetre
  // becomes 100 * 2.54 = 254 dpi.
  const double dpi = call.i(4) == 1 ? static_cast<double>(res) * 2.54 : static_cast<double>(res);
  ctx.params->SetDpi(nearest_even(dpi));
}

int bind_sized(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  const int r = invoke(row.routine, ctx, call);
  // A note means that the action could not be carried out, for instance because its routine is not
  // in this build, and then the old resolution stays with the old size. Previews of these rows use
  // bind_kinds and so do not come through here.
  if (ctx.note.empty()) set_output_resolution(ctx, call);
  return r;
}

int bind_resize2(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  // The size before the resize has to be taken now, because the routine may change ctx.image. When
  // both full sizes are set they replace the size of the image at hand. With no-enlarge on, an 800
  // x 600 image and an output size of 1000 x 750 count as kept below, as both sides are smaller.
  const bool full = ctx.full_width > 0 && ctx.full_height > 0;
  const int w = full ? ctx.full_width : ctx.image ? ctx.image->GetWidth() : 0;
  const int h = full ? ctx.full_height : ctx.image ? ctx.image->GetHeight() : 0;
  const int r = invoke(row.routine, ctx, call);
  // With no-enlarge, a smaller image kept its size and keeps its resolution too.
  const bool kept = call.f(6) && w < call.out_width && h < call.out_height;
  if (ctx.note.empty() && !kept) set_output_resolution(ctx, call);
  return r;
}

int bind_color_depth(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  // edit_change_color_depth: count; unread; grey palette; grey 24; high colour; true colour;
  // negative; unread.
  const std::string_view k = row.keyword.substr(9);  // after "change_to"
  // The suffix decides the count. "change_to" leaves k empty and takes the count from its
  // argument, "change_to_256" has k "_256" and gives 256, and a word such as "_gray" leaves 0 and
  // sets its flag below. k comes from the table and not from the line, so std::stoi gets only
  // suffixes written there.
  int count = 0;
  if (k.empty()) count = action_int(rec, 0);
  else if (k.size() > 1 && k[1] >= '0' && k[1] <= '9') count = std::stoi(std::string(k.substr(1)));
  TActionCall call;
  call.args = {count, 0, k == "_gray", k == "_gray24", k == "_high", k == "_true", k == "_negative", 0};
  return invoke(row.routine, ctx, call);
}

int bind_shape(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  // edit_draw_shape: shape; x; y; width; height; circle; stroke colour; pen width; antialias;
  // fill; fill colour.
  TActionCall call;
  Script_com r = rec;
  auto& a = call.args;
  if (row.keyword == "point") {
    // A point has no width or height, so both are 0, and its third argument becomes the circle
    // flag. The fill is fixed to true and white, which is why the row asks for just 8 arguments.
    a = {0, action_int(r, 0), action_int(r, 1), 0, 0, action_int(r, 2) != 0};
    a.emplace_back(TActionColour{action_colour(r, 3)});
    a.emplace_back(action_int(r, 6));
    a.emplace_back(action_flag(r, 7));
    a.emplace_back(true);
    a.emplace_back(TActionColour{0xFFFFFF});
  } else {
    // The point is shape 0, so the numbers go on from 1. The three shapes share the arguments up
    // to index 8. A line ends there, with 9 arguments, and gets a fixed fill; a rectangle or an
    // ellipse adds the fill flag at 9 and the fill colour at 10 to 12, which makes 13.
    const int shape = row.keyword == "line" ? 1 : row.keyword == "rectangle" ? 2 : 3;
    a = {shape, action_int(r, 0), action_int(r, 1), action_int(r, 2), action_int(r, 3), false};
    a.emplace_back(TActionColour{action_colour(r, 4)});
    a.emplace_back(action_int(r, 7));
    a.emplace_back(action_flag(r, 8));
    if (shape == 1) {
      a.emplace_back(true);
      a.emplace_back(TActionColour{0xFFFFFF});
    } else {
      a.emplace_back(action_flag(r, 9));
      a.emplace_back(TActionColour{action_colour(r, 10)});
    }
  }
  return invoke(row.routine, ctx, call);
}

int bind_text_watermark(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  if (row.keyword == "text_watermark2") {
    // 13 is a position in call.args and not in the line: the colour before it took three texts for
    // one value, so the page number is the sixteenth argument of the line. Page 0 stands for all
    // pages. The arguments have been read by now, so a bad one fails the line on the other pages
    // too.
    const int page = call.i(13);
    if (page != 0 && page != ctx.page_in_file) return 0;  // not this page: done without drawing
  }
  return invoke(row.routine, ctx, call);
}

int bind_split(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  // With from_main set the cutting lines are drawn onto the image instead of cutting it, and the
  // split stays available because split_done is not touched.
  if (ctx.settings && ctx.settings->from_main) return invoke("edit_split_grid", ctx, call);
  // A context is split once; a further split line fails without a note. The flag is set before the
  // routine runs, so a split that fails has also used up its turn.
  if (ctx.split_done) return 1;
  ctx.split_done = true;
  call.pages_out = &ctx.split_pages;
  return invoke(row.routine, ctx, call);
}

int bind_separate(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  // separate_rgb and separate_cmyk share this flag, so after one of them has run, the other fails
  // as well. Arguments are read first, so a line with a bad number leaves the flag unset.
  if (ctx.separation_done) return 1;
  ctx.separation_done = true;
  call.pages_out = &ctx.separate_pages;
  return invoke(row.routine, ctx, call);
}

// Long and short argument counts of the picture watermarks: the long form has a key colour and
// a tolerance after the opacity. With `frames`, an animated GIF or a TIFF picture of watermark3
// is laid on frame by frame, each result a page of its own; otherwise its first page is laid on
// as one picture.
int bind_watermark_picture(const TActionRow& row, const Script_com& rec, TActionContext& ctx, bool frames) {
  const bool long_form = rec.com_count == row.count1;
  const std::string& file = arg_text(rec, 0);
  // picture; x; y; opacity; key colour used; key colour; tolerance; the rest as ints.
  TActionCall call;
  read_kinds("tiii", rec, call);
  call.args.emplace_back(long_form);
  if (long_form) read_kinds("ci", rec, call, 4);
  else call.args.insert(call.args.end(), {TActionColour{0}, 0});
  // The long form has used eight texts by now: the picture, three numbers, three colour parts and
  // the tolerance. The short form has used four. For watermark, with 9 or 5 arguments, one number
  // is left either way, so the routine finds it at the same position in call.args.
  const int rest = long_form ? 8 : 4;
  for (int n = rest; n < rec.com_count; ++n) call.args.emplace_back(action_int(rec, n));
  // watermark3 and watermark4 share the routine edit_watermark3. watermark4 has one more number in
  // its line, and the -1 fills that place for watermark3.
  if (row.keyword == "watermark3") call.args.emplace_back(-1);  // fit

  const std::string ext = own_extension(file);
  if (frames && row.keyword == "watermark3" && (ext == ".gif" || ext == ".tif") && ctx.image) {
    // Frame by frame: every frame on a copy of the page, each result a page of its own.
    TImageIO probe;
    const int frames = ext == ".gif" ? probe.GIFImageCountOfFile(file) : probe.TIFFImageCountOfFile(file);
    if (frames <= 0) {
      ctx.note = "(the picture \"" + std::filesystem::path(file).filename().string() + "\" holds no frame that can be read)";
      return 1;
    }
    const std::unique_ptr<TPxBitmap> original = TPxBitmap::CreateCopy(ctx.image);
    int r = 1;
    for (int i = 0; i < frames; ++i) {
      // Starts again from the untouched page; without this the second frame would be laid over the
      // result of the first.
      ctx.image->Assign(original.get());
      auto frame = std::make_unique<TPxBitmap>();
      TImageIO io(frame.get());
      // The frame is chosen before the load, counted from 0, while the note below counts from 1
      // for the reader.
      io.Params().SetImageIndex(i);
      io.LoadFromFile(file);
      if (io.Aborting() || frame->IsEmpty()) {
        ctx.note = "(frame " + std::to_string(i + 1) + " of the picture cannot be read" +
                   (io.ErrorText().empty() ? std::string() : ": " + io.ErrorText()) + ")";
        return 1;
      }
      call.picture = std::move(frame);
      r = invoke(row.routine, ctx, call);
      // A note ends the work at this frame. Pages stored for earlier frames stay in
      // ctx.watermarked_pages.
      if (!ctx.note.empty()) return r;
      TEditPage page = make_edit_page(*ctx.image, ctx.params);
      // These replace what was copied from ctx.params, so that the parameters describe the new
      // page: 8 bits per sample, with a fourth sample when the bitmap has an alpha channel.
      page.params->TIFF_Compression = ioTIFF_LZW;
      page.params->BitsPerSample = 8;
      page.params->SamplesPerPixel = page.bitmap->GetHasAlphaChannel() ? 4 : 3;
      ctx.watermarked_pages.push_back(std::move(page));
    }
    // ctx.image now holds the result of the last frame, and the result code is that of the last
    // frame too.
    return r;
  }
  // The exception is turned into a note here, so an unreadable picture fails the line with its
  // reason and does not reach run_action_line as an exception.
  try {
    call.picture = load_action_picture(file);
  } catch (const std::exception& e) {
    ctx.note = "(" + std::string(e.what()) + ")";
    return 1;
  }
  return invoke(row.routine, ctx, call);
}

int bind_watermark(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  // Checked before the other arguments are read, so a line with a missing picture and a bad number
  // reports the picture. The note gives the file name without its folder.
  if (!exists_file(arg_text(rec, 0))) {
    ctx.note = "(the picture \"" + std::filesystem::path(arg_text(rec, 0)).filename().string() + "\" was not found)";
    return 1;
  }
  return bind_watermark_picture(row, rec, ctx, true);
}

// Previews: the picture must be there (otherwise the line does nothing), and it is laid on once.
int preview_watermark(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  if (!exists_file(arg_text(rec, 0))) return 0;
  return bind_watermark_picture(row, rec, ctx, false);
}

// Previews draw the grid split would cut along, whatever the count.
int preview_split(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  // Unlike bind_split, this neither looks at the settings nor touches split_done or split_pages,
  // so a preview can be repeated on the same context.
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  return invoke("edit_split_grid", ctx, call);
}

// Previews separate only with one flag per channel, and the image becomes the first selected
// channel.
int preview_separate(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  // The kinds of these rows are one letter per channel, so their length is the number of flags: 3
  // for RGB and 4 for CMYK. call.pages_out is left as it is, since a preview collects no side
  // pages.
  if (rec.com_count != static_cast<int>(row.kinds.size())) return 1;
  TActionCall call;
  read_kinds(row.kinds, rec, call);
  return invoke(row.routine, ctx, call);
}

// Previews always read the factor and the model: one argument fails the line.
int preview_upscale(const TActionRow& row, const Script_com& rec, TActionContext& ctx) {
  TActionCall call;
  read_kinds("ii", rec, call);
  return invoke(row.routine, ctx, call);
}

using B = TActErrors;
// Two of these in a row let any number of arguments through. Beside a real count it marks the
// second column as unused.
constexpr std::int8_t kAny = -1;

// The last column is the preview rule where previews run a row differently.
const std::vector<TActionRow> kRows = {
    // Size, canvas and orientation. Sizes come height first.
    {"resize", kAny, kAny, B::run, false, "edit_resize", "iiuufq", bind_kinds},
    {"resize2", kAny, kAny, B::run, true, "edit_resize2", "rrruuufi", bind_resize2, {bind_kinds}},
    {"jpeg_resize", 2, kAny, B::own, false, "edit_jpeg_resize", "ii", bind_kinds},
    {"canvas_size", kAny, kAny, B::run, false, "edit_canvas_size", "iiic", bind_kinds, {nullptr, true}},
    {"canvas_size2", kAny, kAny, B::run, true, "edit_canvas_size2", "rrruuic", bind_sized, {bind_kinds}},
    {"canvas_size4", kAny, kAny, B::run, true, "edit_canvas_size4", "rrruuiic", bind_sized, {bind_kinds}},
    {"square", kAny, kAny, B::run, false, "edit_square", "tci", bind_kinds, {nullptr, true}},
    {"add_border", 5, 6, B::run, true, "edit_add_border", "icfp", bind_kinds},
    {"crop", 4, 2, B::run, true, "edit_crop", "I", bind_kinds},
    {"auto_crop", kAny, kAny, B::run, false, "edit_auto_crop", "fici", bind_kinds},
    {"rotate", kAny, kAny, B::run, false, "edit_rotate", "icn", bind_kinds},
    {"auto_rotate", kAny, kAny, B::run, false, "edit_auto_rotate", "cfim", bind_kinds},
    {"mirror", kAny, kAny, B::run, false, "edit_mirror", "f", bind_kinds},
    // Colour, tone and colour depth.
    {"transparency", kAny, kAny, B::run, false, "edit_transparency", "iii", bind_kinds, {nullptr, true}},
    {"exposure", 1, kAny, B::own, false, "edit_exposure", "i", bind_kinds},
    {"bc", kAny, kAny, B::run, false, "edit_bc", "ii", bind_kinds},
    {"gamma", kAny, kAny, B::run, false, "edit_gamma", "d", bind_kinds},
    {"rgb", kAny, kAny, B::run, false, "edit_rgb", "iii", bind_kinds},
    {"hsv", kAny, kAny, B::run, false, "edit_hsv", "iii", bind_kinds},
    {"hue_sat", kAny, kAny, B::run, false, "edit_hls", "i0i", bind_kinds},
    {"hls", kAny, kAny, B::run, false, "edit_hls", "iii", bind_kinds},
    {"auto_colors", kAny, kAny, B::run, false, "edit_auto_colors", "", bind_kinds},
    {"auto_enhance", 1, kAny, B::own, false, "edit_auto_enhance", "i", bind_kinds},
    {"auto_white", kAny, kAny, B::run, false, "edit_auto_white", "", bind_kinds},
    {"white_balance", kAny, kAny, B::run, false, "edit_white_balance", "iii", bind_kinds},
    {"photo_filter", kAny, kAny, B::own, false, "edit_photo_filter", "xcie", bind_kinds},
    {"color_replace", kAny, kAny, B::run, false, "edit_color_replace", "cci", bind_kinds},
    {"replace_background", kAny, kAny, B::own, true, "edit_replace_background", "tfci", bind_kinds},
    {"invert", kAny, kAny, B::run, false, "edit_invert", "", bind_kinds},
    {"convert_to_black_white", kAny, kAny, B::run, false, "edit_convert_to_black_white", "io", bind_kinds},
    {"remove_noise", kAny, kAny, B::run, false, "edit_remove_noise", "if", bind_kinds},
    {"change_to", 1, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_2", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_4", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_8", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_16", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_32", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_64", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_128", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_256", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_true", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_gray", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_gray24", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_high", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    {"change_to_negative", kAny, kAny, B::run, false, "edit_change_color_depth", "", bind_color_depth},
    // Filters, effects, shadows and stylize presets.
    {"blur", kAny, kAny, B::run, true, "edit_blur", "d", bind_kinds},
    {"gaussian_blur", kAny, kAny, B::run, true, "edit_gaussian_blur", "i", bind_kinds},
    {"sharpen", kAny, kAny, B::run, true, "edit_sharpen", "i", bind_kinds},
    {"unsharp_mask", kAny, kAny, B::run, true, "edit_unsharp_mask", "i", bind_kinds},
    {"split_blur", kAny, kAny, B::run, true, "edit_split_blur", "i", bind_kinds},
    {"color_noise", kAny, kAny, B::run, true, "edit_color_noise", "i", bind_kinds},
    {"mono_noise", kAny, kAny, B::run, true, "edit_mono_noise", "i", bind_kinds},
    {"mosaic", kAny, kAny, B::run, true, "edit_mosaic", "i", bind_kinds},
    {"ripple_random", kAny, kAny, B::run, true, "edit_ripple_random", "i", bind_kinds},
    {"ripple_tooth", kAny, kAny, B::run, true, "edit_ripple_tooth", "i", bind_kinds},
    {"ripple_triangle", kAny, kAny, B::run, true, "edit_ripple_triangle", "i", bind_kinds},
    {"spray", kAny, kAny, B::run, true, "edit_spray", "i", bind_kinds},
    {"antialias", kAny, kAny, B::run, false, "edit_antialias", "i", bind_kinds},
    {"fisheye", kAny, kAny, B::run, false, "edit_fisheye", "i", bind_kinds},
    {"lightness", kAny, kAny, B::run, false, "edit_lightness", "i", bind_kinds},
    {"darkness", kAny, kAny, B::run, false, "edit_darkness", "i", bind_kinds},
    {"twist", kAny, kAny, B::run, false, "edit_twist", "i", bind_kinds},
    {"tile", kAny, kAny, B::run, false, "edit_tile", "i", bind_kinds},
    {"trace", kAny, kAny, B::run, false, "edit_trace", "i", bind_kinds},
    {"solorize", kAny, kAny, B::run, false, "edit_solorize", "i", bind_kinds},
    {"posterize", kAny, kAny, B::run, false, "edit_posterize", "i", bind_kinds},
    {"auto_sharp", kAny, kAny, B::run, false, "edit_auto_sharp", "", bind_kinds},
    {"add_shadow", kAny, kAny, B::run, true, "edit_add_shadow", "iicc", bind_kinds},
    {"add_shadow2", kAny, kAny, B::run, true, "edit_add_shadow2", "iiccff", bind_kinds},
    {"stylize", 1, kAny, B::run, false, "edit_stylize", "i", bind_kinds},
    {"stylize2", 2, kAny, B::own, false, "edit_stylize2", "ii", bind_kinds},
    // Watermarks and backgrounds: long count, short count.
    {"watermark", 9, 5, B::run, false, "edit_watermark", "", bind_watermark, {nullptr, true}},
    {"watermark2", 10, 6, B::run, false, "edit_watermark2", "", bind_watermark, {nullptr, true}},
    {"watermark3", 11, 7, B::run, true, "edit_watermark3", "", bind_watermark, {preview_watermark, true}},
    {"watermark4", 12, 8, B::run, true, "edit_watermark3", "", bind_watermark, {preview_watermark, true}},
    {"static_background", 9, 5, B::run, true, "edit_static_background", "", bind_watermark, {preview_watermark, true}},
    {"text_watermark", kAny, kAny, B::run, false, "edit_text_watermark", "tiiiticffffii", bind_text_watermark},
    {"text_watermark2", kAny, kAny, B::run, true, "edit_text_watermark2", "tiiiticffffiiii", bind_text_watermark, {nullptr, true}},
    // Outside tools, shapes and side pages.
    {"image_replace", 2, kAny, B::own, true, "edit_image_replace", "tt", bind_kinds},
    {"auto_contrast", kAny, kAny, B::own, false, "edit_auto_contrast", "", bind_kinds},
    {"upscale", 1, 2, B::own, false, "edit_upscale", "ik", bind_kinds, {preview_upscale}},
    {"point", 8, kAny, B::own, true, "edit_draw_shape", "", bind_shape},
    {"line", 9, kAny, B::own, true, "edit_draw_shape", "", bind_shape},
    {"rectangle", 13, kAny, B::own, true, "edit_draw_shape", "", bind_shape},
    {"ellipse", 13, kAny, B::own, true, "edit_draw_shape", "", bind_shape},
    {"remove_distortion", kAny, kAny, B::own, false, "distort3", "i", bind_kinds},
    {"split", kAny, kAny, B::own, false, "edit_split", "ii", bind_split, {preview_split}},
    {"separate_rgb", kAny, kAny, B::own, false, "edit_separate_rgb", "iii", bind_separate, {preview_separate}},
    {"separate_cmyk", kAny, kAny, B::own, false, "edit_separate_cmyk", "iiii", bind_separate, {preview_separate}},
    {"clone", kAny, kAny, B::own, true, "edit_clone", "rrruuiicz", bind_kinds},
    // Read by the job before the run; the line itself does nothing.
    {"jpeg_repair", kAny, kAny, B::own, false, "", "", bind_nothing},
};

bool count_allowed(const TActionRow& row, int count) {
  if (row.count1 < 0 && row.count2 < 0) return true;
  return count == row.count1 || count == row.count2;
}

}  // namespace

// kRows is filled while the program starts, so a global initialiser in another source file must
// not rely on it. After that it does not change, and pointers to its rows stay valid.
const std::vector<TActionRow>& action_rows() { return kRows; }

// The keywords in kRows must be lower case, since the search text is lowered before an exact
// comparison. An unknown keyword gives nullptr, as does "null", the name of comment and malformed
// lines.
const TActionRow* find_action(std::string_view keyword) {
  const std::string k = lower_ascii(keyword);
  for (const TActionRow& r : kRows)
    if (r.keyword == k) return &r;
  return nullptr;
}

// row is set as soon as the keyword is known, so it can be non-null although the result is false,
// and call.args may then hold the values read before a bad one. Only the kinds column is used and
// no binder runs: rows with empty kinds, such as line or watermark, give true with no values,
// because their arguments are read in their binders.
bool read_action_line(std::string_view line, const TActionRow*& row, TActionCall& call) {
  row = find_action(get_command_name(line));
  if (!row) return false;
  Script_com rec;
  parse_command(line, rec);
  if (!count_allowed(*row, rec.com_count)) return false;
  call.args.clear();
  try {
    read_kinds(row->kinds, rec, call);
  } catch (const std::exception&) {
    return false;  // the line fails when it runs; nothing is known of it before
  }
  return true;
}

bool run_action_line(std::string_view line, TActionContext& ctx, TActionDispatch how) {
  // Cleared first because the binders take an empty note as the sign that nothing went wrong; text
  // left from an earlier line would keep a resize from setting its resolution. An unknown keyword
  // returns false with the note still empty.
  ctx.note.clear();
  const TActionRow* row = find_action(get_command_name(line));
  if (!row) return false;
  Script_com rec;
  parse_command(line, rec);
  if (!count_allowed(*row, rec.com_count)) {
    // One of the two counts may be "any" (below 0): only a real count is named.
    const int a = row->count2 < 0 ? row->count1 : row->count1 < 0 ? row->count2 : std::min(row->count1, row->count2);
    // For watermark, a is 5 and b is 9, and the note says "takes 5 or 9 arguments". For stylize
    // the second count is -1, so both are 1 and it says "takes 1 argument".
    const int b = std::max(row->count1, row->count2);
    ctx.note = "(" + std::string(row->keyword) + " takes " + std::to_string(a) +
               (a != b ? " or " + std::to_string(b) : std::string()) + (b == 1 ? " argument" : " arguments") +
               ", not " + std::to_string(rec.com_count) + ")";
    return false;
  }
  const bool preview = how == TActionDispatch::preview;
  // A preview uses the row's preview binder if there is one and otherwise the same binder as a
  // run.
  const TActionBinder bind = preview && row->preview.bind ? row->preview.bind : row->bind;
  // The errors column applies to runs, and previews follow errors_reach_caller instead. The two
  // can differ: resize2 throws in a run, while canvas_size throws in both.
  const bool own = preview ? !row->preview.errors_reach_caller : row->errors == TActErrors::own;
  try {
    return bind(*row, rec, ctx) == 0;
  } catch (const std::exception& e) {
    // For these rows an exception is an ordinary failure: its text is dropped and the caller sees
    // false. In the other rows it goes on as a TActionRunError that starts with the trimmed line,
    // so the message shows which line failed.
    if (own) return false;
    throw TActionRunError(std::string(trim_blanks(line)) + ": " + e.what());
  } catch (...) {
    // Catches what is not derived from std::exception and so has no text to pass on.
    if (own) return false;
    throw TActionRunError(std::string(trim_blanks(line)) + ": unexpected error");
  }
}

// WebP, AVIF, HEIC, JPEG XL and JPEG XR through the decoders the readers use (alpha kept), the
// rest through the image core. Throws with the reason when the file is missing, cannot be decoded
// or ended early: a picture that cannot be read fails its line.
std::unique_ptr<TPxBitmap> load_action_picture(const std::string& path) {
  const std::string name = "\"" + std::filesystem::path(path).filename().string() + "\"";
  if (!exists_file(path)) throw std::runtime_error("the picture " + name + " was not found");
  auto bmp = std::make_unique<TPxBitmap>();
  std::string from = path;
  const std::string ext = lower_ascii(own_extension(path));
  // Declared outside the block below so that the owner of the temporary file lives until the load
  // at the end is done.
  std::unique_ptr<ScopedFile> decoded;
  if (!ext.empty() && formats::decoded_by_tool(ext)) {
    // The formats the image core loads only through a decoder of their own: the same decoders
    // as the reader's, each to a file that keeps the picture's alpha.
    decoded = std::make_unique<ScopedFile>(make_temp_name() + (formats::holds(formats::TFormatSet::TiffDecodedPictures, ext) ? ".tif" : ".png"));
    // The output file and not rc decides whether decoding worked: a missing or empty file is a
    // failure whatever the tool returned. rc serves only to add that the decoder is not installed.
    const int rc = decode_with_tool(path, decoded->path());
    if (get_file_size(decoded->path()) <= 0)
      throw std::runtime_error("the picture " + name + " cannot be decoded" +
                               (rc == kRunNotStarted ? std::string(" (its decoder is not installed)") : std::string()));
    from = decoded->path();
  }
  TImageIO io(bmp.get());
  io.LoadFromFileAuto(from);
  // A note after the load is data that ended early: a cut picture is no picture to lay on.
  if (io.Aborting() || bmp->IsEmpty() || !io.ErrorText().empty())
    throw std::runtime_error("the picture " + name + " cannot be read" +
                             (io.ErrorText().empty() ? std::string() : ": " + io.ErrorText()));
  return bmp;
}

}  // namespace pav
