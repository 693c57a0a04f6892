// The Rodedira Dozir conversion: Fave.fav, read into the favorites root, becomes
// FavoriteFiles.xml in the same directory.
#pragma once

#include <string>

#include "convert/conversion.h"
#include "favorites/favorites_model.h"
#include "xml/xml_stream_writer.h"

namespace hv {

inline constexpr const char* kFavoritesInputName = "Fave.fav";
inline constexpr const char* kFavoritesOutputName = "FavoriteFiles.xml";

// Box texts. The load failure is the concatenation of its pieces around the path and
// the failure's message.
inline constexpr const char* kFavoritesMissingInput =
    "Couldn't find the file %s in the specified folder %s.\r\nPlease check if the folder is correct.";
inline constexpr const char* kFavoritesLoadFailureHead = "Unable to load the file:\r\n";
inline constexpr const char* kFavoritesLoadFailureTail = "No XML file created.";
inline constexpr const char* kFavoritesSaveFailure =
    "Your favorite file settings could not be saved:\r\n\r\n  %s\r\n\r\nPlease verify that the path exists and "
    "that the file can be written to; optionally choose a different file name by selecting Options | Options...";
// A FolderType or ExecType that the stream left outside its enumeration.
inline constexpr const char* kFavoritesUnknownFolderType =
    "The folder \"%s\" (%s) cannot be exported: its FolderType holds %d, which is no known folder kind";
inline constexpr const char* kFavoritesUnknownExecType =
    "The file entry \"%s\" (%s) cannot be exported: its ExecType holds %d, which is no known way of opening it";

// `data_directory` ends with the path separator; the file names are appended to it.
// A missing Fave.fav (or a directory of that name) gives a warning box with OK; a
// stream that cannot be read an error box with Yes and No; a failed save an error box
// with OK. Each returns normally. A Fave.fav that exists but cannot be opened raises
// EFOpenError "Cannot open file %s" (the fresh root then stays until the next
// conversion or module end). Nothing is written unless the whole file was read.
void ConvertFavorites(const std::string& data_directory, ConversionServices& services);

// Reads the file at `path` into the root of services.state's favorites (which must
// exist). True when the whole
// stream was read; after a failure the load-failure box was shown and the result is
// false. Raises EFOpenError when the file cannot be opened.
bool LoadFavorites(const std::string& path, ConversionServices& services);

// Writes the document of the favorites' root to `xml_path`; any failure is shown in the
// save-failure box, and leaves the file of that name as it was. Returns normally.
void ExportFavorites(const std::string& xml_path, ConversionServices& services);

// The tree walk: a Folder element for `folder` written into `out` (where its parent's
// start tag is open), with the elements of its children in it, each counted in
// services.Report() (folders, files), the text decoded with the program's code page.
// Raises for a child that is neither a folder nor a file entry ("Assertion failure
// ...") and for enumeration values without a name.
void WriteFolderElement(const favorites::THVFiles& folder, xml::XmlStreamWriter& out, ConversionServices& services);

}  // namespace hv
