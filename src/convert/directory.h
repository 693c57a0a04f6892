// The data directory as every conversion receives it.
#pragma once

#include <string>
#include <vector>

namespace hv {

// Empty for a text that is empty or holds only characters 0 to 32; otherwise the text
// itself (not trimmed) with the system's directory separator appended unless it already
// ends in one.
std::string NormalizeDirectory(const std::string& text);

// `directory` with the separator ensured, followed by `file_name`.
std::string DataFilePath(const std::string& directory, const std::string& file_name);

// The files the converter puts in a data directory (its three outputs and its history):
// only the leftovers of these are its own to remove.
const std::vector<std::string>& OwnFileNames();

}  // namespace hv
