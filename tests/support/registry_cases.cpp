/*
 * Supplies the layouts of keys and values for the registry lookup tests, and the two steps that
 * make them concrete: tokens in a value's data become real directories, and a version number
 * becomes a key path below a test's own root. The table itself holds no machine paths, so
 * different systems can share it.
 */
#include "support/registry_cases.h"

#include "convert/config_path.h"
#include "core/format.h"

namespace hv::test {

const std::vector<ConfigPathCase>& ConfigPathCases() {
  constexpr std::uint32_t kString = 1, kExpandString = 2, kNumber = 4;
  static const std::vector<ConfigPathCase> cases = {
      {"no key at all", {}, false},
      {"version 7 before 6", {{7, {{kString, kDataDirToken}}}, {6, {{kString, kOtherDirToken}}}}, true},
      {"version 6 when 7 is missing", {{6, {{kString, kDataDirToken}}}, {5, {{kString, kOtherDirToken}}}}, true},
      {"version 5 alone", {{5, {{kString, kDataDirToken}}}}, true},
      {"the first key decides even without the value", {{7, {}}, {6, {{kString, kDataDirToken}}}}, false},
      {"a value that is not a string", {{7, {{kNumber, "5"}}}, {6, {{kString, kDataDirToken}}}}, false},
      {"a directory that does not exist", {{7, {{kString, kMissingDirToken}}}}, false},
      {"an expandable string is read as it stands", {{6, {{kExpandString, kDataDirToken}}}}, true},
  };
  return cases;
}

std::string ResolveDirTokens(std::string data, const std::string& data_dir, const std::string& other_dir,
                             const std::string& missing_dir) {
  const std::pair<std::string, const std::string*> tokens[] = {
      {kDataDirToken, &data_dir}, {kOtherDirToken, &other_dir}, {kMissingDirToken, &missing_dir}};
  // The search resumes behind the inserted path, so a path that itself contains the token is not
  // expanded again and the loop ends. With "/x" for {data}, the data "{data}{data}" becomes
  // "/x/x".
  for (const auto& [token, value] : tokens)
    for (std::size_t at = data.find(token); at != std::string::npos; at = data.find(token, at + value->size()))
      data.replace(at, token.size(), *value);
  return data;
}

std::string CaseKeyPath(const std::string& root, int ide_version) {
  return root + "\\" + Format(kHalvorneMiscKey, ide_version);
}

}  // namespace hv::test
