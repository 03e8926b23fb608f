#pragma once
// What the drawing routes share: the source families by extension key and the small file tests
// their chains make between steps.
#include <string>
#include <string_view>

#include "engine/direct/pav_direct.h"
#include "engine/direct/vector_standins.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_sets.h"

namespace pav::vector_route {

using formats::TFormatSet;
inline const std::string_view kGis = formats::set_list(TFormatSet::GisDrawings);
inline const std::string_view kGerber = formats::set_list(TFormatSet::GerberNames);
inline const std::string_view kPlotter = formats::set_list(TFormatSet::PlotterDrawings);
inline const std::string_view kDrawing = formats::set_list(TFormatSet::ProgramDrawings);
inline const std::string_view kVisio = formats::set_list(TFormatSet::VisioDrawings);

inline bool non_empty(const std::string& f) { return file_made(f); }
// ";ext;" of a path, for the family lists above.
inline std::string key_of(const std::string& path) {
  std::string e = own_extension(path);
  if (!e.empty()) e.erase(0, 1);
  return ";" + e + ";";
}
inline bool in(std::string_view list, const std::string& key) { return list.find(key) != std::string_view::npos; }
inline std::string tmp(const std::string& ext) { return make_temp_name() + ext; }

// A Pages document's preview PDF, handed to `then`(pdf, output) -> TResult; done when the output
// exists, else the failure of the step that failed.
template <class Then>
TResult through_pages_pdf(TPavDirect& d, const std::string& source, const std::string& output, Then&& then) {
  const ScopedFile t(tmp(".pdf"));
  if (TResult r = d.call("pages2pdf", source, t); !r.ok() || !non_empty(t)) return failure_of(r);
  const TResult r = then(t.path(), output);
  if (non_empty(output)) return {};
  return failure_of(r);
}

}  // namespace pav::vector_route
