#pragma once
// Writers of documents: PDF and Illustrator files (optionally CMYK, optionally one file per
// page), searchable PDFs with the text the OCR program recognises, PCL printer jobs, and EPS/PS
// through a PDF and the direct converter.
#include <string>

#include "engine/writers/pav_convert.h"

namespace pav {

// adobe_write, to_pdf_with_ocr, pcl_write, postscript_route.
void add_pdf_writers(TWriterSet& set);

// Page `page` (from 1) of a PDF as a PDF of its own, in the colour space pdf_cmyk chooses with
// the job's profile. 0 when written; 1, with nothing written, for a page the PDF does not have.
int pdf_page(TPavConvert& c, const std::string& source, const std::string& output, int page);
// The same for pages bound for EPS: eps_cmyk chooses the colour space, the interpreter may turn
// pages to their text's orientation, and the job's extra font folder is not used.
int pdf_page_for_eps(TPavConvert& c, const std::string& source, const std::string& output, int page);

// The PCL device of a pcl_mono setting: 0 pxlcolor, 1 pxlmono, 2 ljet4, 3 ljet3; empty for
// other values.
std::string pcl_device(int pcl_mono);
// Why a pcl_mono setting names no device.
std::string pcl_device_reason(int pcl_mono);
// A PDF laid out for printing as the PCL job of the job's pcl_mono device, the LaserJet page
// offsets (pcl4_x/y, pcl3_x/y) put into its header. Empty when written; else the reason, and
// no output is left.
std::string pdf_to_pcl(const std::string& pdf, const std::string& output, const TMainSettings& s);

// An OCR language setting checked against the installed languages: codes of lower-case
// letters and "_" joined by "+". Empty when every code is installed, else the reason for the log.
std::string check_ocr_languages(const std::string& setting, const std::string& installed_list);
// Why text recognition cannot run with the language setting (tesseract missing, a code that is
// not installed); empty when it can.
std::string ocr_unavailable_reason(const std::string& setting);
// tesseract on every page of the TIFF, writing base + ".pdf": the pictures with the recognised
// text over them. The run's exit code, kRunEndedEarly past the limit. One thread per run: the
// job already runs a file per core, and threads within a run only contend.
int run_ocr(const std::string& tif, const std::string& base, const std::string& lang, int timeout_ms);

}  // namespace pav
