#pragma once
// Named sets of extensions that options, tips and routes ask about, beside the catalogue's
// families: each set is written once, here, so a page that offers an option and the code that
// honours it cannot disagree about which formats it concerns.
#include <cstdint>
#include <string_view>
#include <vector>

namespace pav::formats {

enum class TFormatSet : std::uint8_t {
  TracedSources,      // pictures the raster-to-vector tracer takes
  TracedOutputs,      // drawings a trace is written to
  PagedSources,       // sources whose pages the saving options split or join
  DpiSources,         // sources whose resolution the DPI options keep
  ExifOutputs,        // outputs that hold an EXIF block
  PlainRasterOutputs, // the common raster outputs a drawing is rendered into
  VectorSources,      // drawings that take the vector loading options
  CadSources,         // drawings that take the DWG/DXF/DGN/PLT loading options
  PageDescriptions,   // PDF, PostScript and the page formats Ghostscript-like renderers draw
  ModelSources,       // 3D models that take the 3D loading options
  SlideSources,       // tiled slide scans (SCN, SVS, BigTIFF, BIF)
  TextSources,        // plain and word-processor texts drawn as pages
  PagedLoads,         // sources read page by page
  RasterisedDrawings, // drawings and documents the vector-to-raster options draw
  ImportedModels,     // the 3D formats the model importer reads
  ActionDrawings,     // drawings whose actions apply to the rendered picture only
  MultipageSources,   // sources of more than one page or frame
  MultipageOutputs,   // outputs that hold more than one page or frame
  TraceTipSources,    // pictures the tracing tip is shown for
  ModelOutputs,       // outputs a tracing tip is not shown for (drawn, not traced)
  GisDrawings,        // GIS data the drawing routes turn into drawings
  GerberNames,        // Gerber and drill files under the names board programs give them
  PlotterDrawings,    // the HP-GL plots the drawing routes read (see is_plotter_name for all names)
  ProgramDrawings,    // drawings of drawing programs (CorelDRAW, Visio, sK1, Windows metafiles, SVG)
  VisioDrawings,      // Microsoft Visio drawings
  OfficeDrawings,     // drawings converted by an office suite (WordPerfect, PICT, Corel, Visio)
  CommonPictures,     // the common pictures: a merge into one goes through TIFF, the job list takes them as pictures
  PagedOutputs,       // outputs that keep a source's pages together in one file
  RawLikeSources,     // sources read with the camera RAW copy rules
  ContainerSources,   // sources never taken as a plain raster by their content
  PdfDirectOutputs,   // outputs a PDF with pictures still reaches directly
  ShapeOutputs,       // outputs whose parts are shapes, not pages
  ExifKeepingSources, // sources whose own EXIF a PDF's document information keeps
  IptcOutputs,        // outputs the tag tool copies IPTC and EXIF into
  ExifOnlyOutputs,    // outputs the tag tool copies EXIF into
  OpaqueThumbnails,   // thumbnail formats without an alpha channel
  PostScriptNames,    // PostScript under its names (EPS, EPS interchange, Illustrator)
  PostScriptPages,// PostScript pages: EPS, PostScript, Illustrator
  PdfBasedDocuments,  // documents that are a PDF inside, rendered one page at a time
  AutocadDrawings,    // AutoCAD drawings
  PaperlessPdfSources,// drawings whose PDF keeps the paper of the drawing
  Pdf14Outputs,       // outputs an old PDF reaches without being made PDF 1.4 first
  NamedInPlace,       // slide scans and web pages a library or the browser opens by their own name
  StepShapeOutputs,   // outputs the STEP shape splitter writes
  ModelViewOutputs,   // outputs a 3D model is drawn into as a flat view
  AdobeOutputs,       // the Adobe document outputs
  PictureKeepingDrawings,// drawing outputs that keep the pictures of a PDF
  OgrDrawings,        // drawing outputs written from a PDF through DXF
  OgrOutputs,         // drawing outputs written through the GIS library
  ComicRecodedPictures,// pictures a comic book page is saved from as a JPEG
  ArchivePagePictures,// archive members added as pages as they are
  PlainPathSources,   // sources read under their own path whatever it holds
  AlphaDrawings,      // drawings read with their transparency
  GhostscriptPreviews,// sources a preview draws through Ghostscript
  MagickPreviews,     // sources a preview splits into pages with ImageMagick or libheif
  PreviewDocuments,   // documents and drawings a preview shows as PDF pages
  PdfAndPostScript,        // PDF and PostScript pages, not Illustrator files
  ThumbnailFormats,   // the formats a thumbnail is written in, in the order the saving page offers them
  TiffDecodedPictures,// pictures an outside decoder writes as TIFF (the others as PNG)
  EpsOutputs,         // PostScript outputs the PostScript writer makes from a PDF
  MetafileOutputs,    // metafile outputs a plot is drawn into by the office suite
  GhostscriptPageFiles,// the page files Ghostscript writes, in the order they are looked for
  CompanionSources,   // sources whose companion files sit beside them: never copied alone
  DefaultVectorToRaster,// the drawings the vector-to-raster option improves by default
  DefaultMenuFormats, // the outputs of the file-manager menu a new installation has, in its order
};

// The set as a list key text (";a;b;c;"), for the list-matching helpers: the whole of a string
// literal, so its data() ends with a NUL.
std::string_view set_list(TFormatSet s);
// The extension (a file name, ".ext", "ext" or ";ext;", any case) is in the set.
bool in_set(TFormatSet s, std::string_view ext_or_name);

// The set's extensions in its order.
const std::vector<std::string_view>& set_members(TFormatSet s);

// The file filter of the picture viewer's "Save as" dialog ("JPEG Bitmap (JPG) (*.jpg);;...").
std::string_view viewer_save_filter();

// The vector-to-raster option's check boxes, each the extensions it turns on ("dxf;dwg;").
const std::vector<const char*>& vector_to_raster_boxes();

// The set holds the extension as written: "ext", ".ext" or ";ext;", case counting.
bool holds(TFormatSet s, std::string_view ext);

// The main extension of a format written under another name ("dic" and "dicom" -> "dcm", "fts"
// -> "fits"), a leading dot allowed, case counting; any other extension as given, without its dot.
std::string_view main_extension(std::string_view ext);

// The extension of a MIME type a message part declares (".png" for "image/png"); empty when none
// is known.
std::string_view extension_of_mime(std::string_view type);

// The vector-to-raster group a drawing's extension belongs to ("dwg" draws as "dxf", "eps" as
// "pdf"): the element of the v2r_formats setting that turns its improved drawing on. Empty:
// none.
std::string_view vector_to_raster_group(std::string_view ext_or_name);

}  // namespace pav::formats
