#pragma once
// The keyword table of the action language: per keyword its count rule, its error kind and the
// binder that reads the arguments by kind and order and calls the routine. Routines are not
// part of the table: each unit that implements one joins action_routine_set() by name
// ("edit_resize", "edit_bc", ...), as writers join writer_set(). A keyword whose routine this
// build does not hold fails its line, saying so. The image library reads the same rows.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/actions/action_language.h"
#include "engine/services/page_list.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/io_params.h"

namespace pav {

class TMainSettings;

// One image with the parameters it is written with: a page as the worker's page list holds it.
using TEditPage = TPavPage;
// A copy of image with params (null: defaults).
TEditPage make_edit_page(TPxBitmap& image, const TPxIOParams* params);

// A colour argument: R + G*256 + B*65536.
struct TActionColour {
  std::int32_t value = 0;
  bool operator==(const TActionColour&) const = default;
};
using TActionValue = std::variant<int, float, double, bool, std::string, TActionColour>;
// "5", "1.10000002f", "1.5d", "true", "'text'", "c65280": how tests and traces show a value.
std::string action_value_text(const TActionValue& v);

// What a binder hands a routine: the converted arguments in the line's order (the layout per
// keyword is in the table), and the routine's extra inputs and outputs.
struct TActionCall {
  std::vector<TActionValue> args;
  int i(size_t n) const { return std::get<int>(args.at(n)); }
  float r(size_t n) const { return std::get<float>(args.at(n)); }
  double d(size_t n) const { return std::get<double>(args.at(n)); }
  bool f(size_t n) const { return std::get<bool>(args.at(n)); }
  const std::string& t(size_t n) const { return std::get<std::string>(args.at(n)); }
  std::int32_t c(size_t n) const { return std::get<TActionColour>(args.at(n)).value; }

  // The watermark picture, loaded by the binder (empty when it could not be decoded).
  std::unique_ptr<TPxBitmap> picture;
  // edit_resize2 hands back the target size in pixels here.
  float out_width = 0, out_height = 0;
  // split and separation routines put the images that replace the page here.
  std::vector<TEditPage>* pages_out = nullptr;
};

// The runner's state for one page as the binders and routines see it.
struct TActionContext;
using TActionRoutine = std::function<int(TActionContext&, TActionCall&)>;
using TActionRoutineSet = std::map<std::string, TActionRoutine, std::less<>>;
// The routines of this build by name. A unit adds one line to action_table.cpp when it lands.
const TActionRoutineSet& action_routine_set();

struct TActionContext {
  TPxBitmap* image = nullptr;        // the working image, changed in place
  TPxIOParams* params = nullptr;     // its parameters (the output resolution is set here)
  const TMainSettings* settings = nullptr;
  std::string file_name, original_filename, app_path;
  int page_number = 0;   // running page number of the job, for the text watermarks
  int page_in_file = 1;  // page within the file, from 1
  bool split_done = false, separation_done = false;  // once per page
  // Images that replace the page when their action is the last line (split, separation) or
  // that a frame-by-frame watermark made.
  std::vector<TEditPage> split_pages, separate_pages, watermarked_pages;
  const TActionRoutineSet* routines = nullptr;  // null: action_routine_set()
  std::string note;  // why the last line failed, shown after the fail text; empty: nothing
  // The upright size the page has in its source when it was decoded smaller for the first line,
  // a resize that sizes its result by it (TPavPage::full_width); 0 x 0: the image's own size.
  int full_width = 0, full_height = 0;
};

// An error that ends the run of the whole list: the line and the reason.
class TActionRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TActErrors : std::uint8_t {
  own,  // an error while reading the arguments or running fails this line only
  run,  // such an error ends the run (TActionRunError)
};

struct TActionRow;
using TActionBinder = int (*)(const TActionRow& row, const Script_com& rec, TActionContext& ctx);

// How the image library's previews run a row where they differ from the engine: one image, no
// side pages, no resolution change, nothing reported.
struct TPreviewRule {
  TActionBinder bind = nullptr;  // null: the row's own binder
  // Errors of the line reach the preview's caller (a whole-image edit then fails); otherwise
  // they end the line only.
  bool errors_reach_caller = false;
};

struct TActionRow {
  std::string_view keyword;  // lower case; lines match it without regard to case
  std::int8_t count1, count2;  // the argument counts allowed; both -1: any
  TActErrors errors;
  bool scaled;  // the routine divides its pixel-sized arguments by scale_ratio
  std::string_view routine;
  // Argument kinds in order: i int, u int less 1, r real, d real as double, t text, f flag,
  // c colour (three ints), x an argument not read, 0 a constant 0, p flag set by the argument's
  // presence, n "-1" is true, z anything but "0" is true, e int equal to 1, q int only at exactly
  // this many arguments (unreadable: 0), o int only at exactly this many arguments, m int but 1
  // at exactly 5 arguments, k int, 1 when absent, I every argument as an int.
  std::string_view kinds;
  TActionBinder bind;
  TPreviewRule preview{};
};

// The row of a keyword (any case), or null.
const TActionRow* find_action(std::string_view keyword);
// Every row, for the library and for tests.
const std::vector<TActionRow>& action_rows();

// A line's row and its arguments as the row's kinds read them, without running it (for a look
// ahead at what a line will do). False when no row matches, the count rule fails or an argument
// cannot be read.
bool read_action_line(std::string_view line, const TActionRow*& row, TActionCall& call);

// Who runs a line: the engine's edit step, or the image library's previews, which take each
// row's preview rule.
enum class TActionDispatch : std::uint8_t { engine, preview };

// Runs one line on ctx: true when its action succeeded. A line whose keyword matches no row,
// whose count rule fails or whose routine reports failure gives false; so does an "own" error.
// A "run" error (for previews: an error that reaches the caller) throws TActionRunError.
bool run_action_line(std::string_view line, TActionContext& ctx,
                     TActionDispatch how = TActionDispatch::engine);

// Loads a watermark picture: the formats the image core does not read are decoded to a
// temporary PNG by an outside tool first. Empty when it could not be decoded.
std::unique_ptr<TPxBitmap> load_action_picture(const std::string& path);

}  // namespace pav
