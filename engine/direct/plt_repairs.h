#pragma once
// Repairs of HPGL sources before the outside converters read them, and of the plotter
// converter's own output. Each writes a new file and leaves its source alone; the caller uses
// the output when it exists.
#include <string>
#include <string_view>

namespace pav {

// The up to three comma-separated values after a two-letter command, lower-cased and trimmed,
// "*" for a value that is not there: "AA0,0,90;" gives "0", "0", "90".
void parse_plt_arc(std::string_view line, std::string& a, std::string& b, std::string& c);

// A file whose first line is "HPGL <its own name>" (one producer's files) with its pen-number
// lines turned into pen moves ("SP 0" -> "pu", "SP 1" -> "pd", a "PD" right after "SP 0" -> "pu").
// Writes output only for such a file. `named` is the name the header must carry (the source's
// own by default; a temporary copy is checked against the job's name of the file).
void plt_fix_sp(const std::string& source, const std::string& output, const std::string& named = {});

// For a file starting "IN": arcs (AA) become pen-down steps along the arc, character sizes (SI)
// are scaled by font_scale per cent (0: kept) and rewritten, "//" comments are cut. Writes
// output only when something changed.
void plt_fix_aa(const std::string& source, const std::string& output, int font_scale);

// The plotter converter's page frame (its third to eleventh line, drawn as the page size of the
// second line's PS) replaced by two dots at the corners, so that the plot keeps its extent.
// Always writes output.
void plt_remove_box(const std::string& source, const std::string& output);

}  // namespace pav
