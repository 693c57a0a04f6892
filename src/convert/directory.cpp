/*
 * Builds the paths of a data directory and names the converter's own files in it.
 */
#include "convert/directory.h"

#include "convert/history.h"
#include "platform/file_system.h"

namespace hv {

std::string NormalizeDirectory(const std::string& text) {
  bool blank = true;
  // Without the cast, bytes from 128 up would be negative where char is signed, and would count as
  // blank.
  for (char c : text)
    if (static_cast<unsigned char>(c) > 32) blank = false;
  // Also catches the empty text, on which back() must not be called.
  if (blank) return "";
  if (text.back() == kPathSeparator) return text;
  return text + kPathSeparator;
}

std::string DataFilePath(const std::string& directory, const std::string& file_name) {
  if (!directory.empty() && directory.back() == kPathSeparator) return directory + file_name;
  return directory + kPathSeparator + file_name;
}

const std::vector<std::string>& OwnFileNames() {
  static const std::vector<std::string> names = {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs",
                                                 kHistoryFileName};
  return names;
}

}  // namespace hv
