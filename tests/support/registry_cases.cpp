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

std::string CaseKeyPath(const std::string& root, int ide_version) {
  return root + "\\" + Format(kHalvorneMiscKey, ide_version);
}

}  // namespace hv::test
