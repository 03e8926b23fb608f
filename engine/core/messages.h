#pragma once
// The job's message texts: English defaults, replaced by the keys of the "fConvert" section of
// the user's language file when one is there. Read once before the workers start.
#include <filesystem>
#include <string>
#include <string_view>

namespace pav {

struct TJobMessages {
  // Texts by their language-file key.
  std::string starting = "Starting...";                                   // Label1.Text
  std::string completed = "The conversion has been completed.";           // Label2.Text
  std::string of = "of";                                                  // Label3.Text
  std::string files_processed = "files were successfully processed.";    // Label4.Text
  std::string temp_warning1 = "Warning: Access to Pictavo Temp folder";   // Label10_new.Text
  std::string temp_warning2 = "is denied.";                               // Label11_new.Text
  std::string temp_warning3 = "Some files would not be converted. To change the Temp folder,";  // Label12_new
  std::string temp_warning4 =
      "select Menu->Saving Settings->Additional saving settings->Temp folder.";  // Label13_new.Text
  std::string total_time = "Total processing time:";  // Label31.Text
  std::string minutes = "min.";                       // Label32.Text
  std::string seconds = "sec.";                       // Label33.Text
  std::string reading = "Reading file...";            // Label8.Text
  std::string unsupported =
      "This file format is not supported by Pictavo. Please send a sample file to the Pictavo support team.";  // Label10
  std::string fail = "Fail";                                        // Label11.Text
  std::string error = "Error:";                                     // Label12.Text
  std::string applying = "Applying editing actions:";               // Label13.Text
  std::string converting_to = "Converting to";                      // Label14.Text
  std::string done = "Done";                                        // Label15.Text
  std::string saving_result = "Saving result to:";                  // Label16.Text
  std::string was_skipped = "was skipped";                          // Label17.Text
  std::string converting_from = "Converting from";                  // Label18.Text
  std::string to = "to";                                            // Label19.Text
  std::string moving = "Moving original file to:";                  // Label20.Text
  std::string deleting = "Deleting file:";                          // Label21.Text
  std::string file = "File";                                        // Label22.Text
  std::string skipped = "Skipped";                                  // Label23.Text
  std::string page = "Page";                                        // Label24.Text
  std::string could_not_read = "Could not read file";               // Label25.Text
  std::string could_not_edit = "Could not apply editing action(s)"; // Label26.Text
  std::string could_not_convert = "Could not convert file";         // Label27.Text
  std::string saving_thumb = "Saving thumbnail to:";                // Label28.Text
  std::string file_info = "File info:";                             // Label29.Text
  std::string processing_time = "Processing time:";                 // Label30.Text
  // Texts without a key.
  std::string copying_result = "Copying result to:";
  std::string no_permission = "(most likely you do not have permission to write to this folder)";
  std::string not_found = "File was not found.";

  // Replaces texts by those of the language file's "fConvert" section; a missing file or key
  // keeps the default. Returns false when the file could not be read.
  bool load_language(const std::filesystem::path& lng_file);
};

}  // namespace pav
