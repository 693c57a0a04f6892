// The sample data directory of version 1.1 that ships in samples/halvorne-1.1: a
// Fave.fav and the three tables as binary datapackets, with a few entries of every
// kind (text in code page 1252), made by the project's own test-data writers.
#pragma once

#include <map>
#include <string>

namespace hv::test {

// File name to bytes.
std::map<std::string, std::string> SampleFiles();

}  // namespace hv::test
