#pragma once
// Small routines on ASCII DXF drawings (every group two lines: a group code right-aligned in
// three characters, then its value): extents and units, layer names, a copy showing one layer,
// one layer cut out, and the removal of an empty shapefile set. Layer names come back as
// written in the file; callers clean them before they become parts of paths.
#include <string>
#include <vector>

namespace pav {

// Width and height of the header extents ($EXTMAX - $EXTMIN, 0 when negative) and $INSUNITS
// (-99 when absent); only the first 2000 lines' worth of header is looked at.
void dxf_read_extents(const std::string& file, float& width, float& height, int& units);
// The drawing's size in millimetres times `factor`, and the size text "A B" in the drawing's
// own units times 10000 times the factor; -1, -1 and "" when it cannot be told. `units_choice`
// 1..5 (millimetres, inches, feet, metres, centimetres) replaces the file's units.
void dxf_drawing_size(const std::string& file, int& width, int& height, std::string& size_text, float factor,
                      int units_choice);
// Layer names of the LAYER table, in file order.
void dxf_list_layers(const std::string& file, std::vector<std::string>& names);
// A copy in which every layer but `layer` (without case) is switched off; 0 when the
// destination exists afterwards, else 1.
int dxf_show_only_layer(const std::string& source, const std::string& destination, const std::string& layer);
// The header's $INSUNITS set to 0 (no units) in place; false when the file has none or cannot be
// written.
bool dxf_set_unitless(const std::string& file);

}  // namespace pav
