#include "engine/readers/drawing_readers.h"

#include <filesystem>
#include <string>

#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

int fail(TPavRead& r, std::string why) {
  r.error_text = std::move(why);
  remove_quiet(r.o_file);
  return kReadFailed;
}

// The drawing's PostScript rendered as the intermediate TIFF at the job's resolution.
int render_postscript(TPavRead& r, const std::string& ps) {
  const TMainSettings& s = *r.pSettings;
  TPsRun run;
  run.device = "tiff24nc";
  run.resolution = s.adobe_res > 0 ? s.adobe_res : 300;
  run.options = {"-dEPSCrop", "-sCompression=lzw", "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4"};
  if (const std::string_view fonts = trim_blanks(s.adobe_font_path); !fonts.empty())
    run.options.push_back("-sFONTPATH=" + std::string(fonts));
  run.output = r.o_file;
  run.input = ps;
  if (!run_ps_interpreter(run, r.o_file)) return fail(r, "the drawing's PostScript could not be rendered");
  return 0;
}

int uniconvertor_read(TPavRead& r, int) {
  const std::string key = extension_key(r.s_file);
  if (key != ";xfig;") {
    return fail(r, upper_ascii(own_extension(r.s_file).substr(1)) +
                       " drawings need UniConvertor, which is not available on this system");
  }
  ScopedFile eps(make_temp_name() + ".eps");
  // An absolute path never reads as an option of the converter.
  const std::string source = std::filesystem::absolute(r.s_file).string();
  if (run_and_wait(ToolCommand("fig2dev.exe", {"-L", "eps", source, eps.path()})) != 0 || !exists_file(eps))
    return fail(r, tool_missing ? "fig2dev is not installed" : "fig2dev could not read the drawing");
  return render_postscript(r, eps);
}

int sketchup_3d_read(TPavRead& r, int) {
  return fail(r, "SketchUp models need a converter that is not available on this system");
}

}  // namespace

void add_drawing_readers(TReaderSet& set) {
  set.emplace("uniconvertor_read", uniconvertor_read);
  set.emplace("sketchup_3d_read", sketchup_3d_read);
}

}  // namespace pav
