// `hvconvert [--only LIST] [--verbose] [--json] [--dry-run] [--quiet] DATA_DIR`.
#include <algorithm>
#include <optional>
#include <ostream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/terminal_progress.h"
#include "convert/conversion.h"
#include "platform/interrupts.h"

namespace hv::cli {
namespace {

// The keys come from the same table that RunConversions matches against, so an accepted --only
// item always names an existing conversion.
std::vector<std::string> ConversionKeys() {
  std::vector<std::string> keys;
  for (const ConversionEntry& entry : StandardConversions()) keys.push_back(entry.key);
  return keys;
}

}  // namespace

// The keys of "favorites,codelib", or the problem with them.
std::optional<std::string> ParseOnly(const std::string& list, std::vector<std::string>& only) {
  const std::vector<std::string> keys = ConversionKeys();
  std::size_t start = 0;
  // The bound includes the end of the list so that an empty last item is still looked at. For
  // "favorites," the comma is at 9 and start becomes 10, the list's size; the item is then empty,
  // matches no key and is refused.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (std::find(keys.begin(), keys.end(), item) == keys.end())
      return "--only takes " + ListOf(keys) + ", not '" + item + "'";
    // Items ahead of a bad one are already in only when the problem is returned, so the caller
    // must not go on with it. A repeated key does no harm, since RunConversions only searches the
    // list.
    only.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return std::nullopt;
}

int RunCommand(const std::vector<std::string>& args, ProgramState& state, std::ostream& out, std::ostream& err) {
  CLI::App app("", "hvconvert");
  RunOptions options;
  std::vector<std::string> lists;
  bool version = false;
  app.add_option("--only", lists)->expected(1)->allow_extra_args(false)->take_all();
  app.add_flag("--verbose", options.verbose);
  app.add_flag("--json", options.json);
  app.add_flag("--dry-run", options.dry_run);
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("--verify", options.verify);
  app.add_flag("--version", version);
  app.add_option("DATA_DIR", options.data_dir);
  if (std::optional<int> status = ParseArguments(app, args, out, err)) return *status;
  if (version) {
    out << "hvconvert " << HV_VERSION << " (Halvorne 1.1 to 1.2 Converter)\n";
    return 0;
  }
  // Several --only options add up, because each list is appended to the same options.only.
  for (const std::string& list : lists)
    if (std::optional<std::string> problem = ParseOnly(list, options.only)) return UsageError(err, *problem);
  if (options.data_dir.empty()) return UsageError(err, "no data directory given");

  // control holds plain pointers to the watch and the progress line, so both have to outlive the
  // call to RunConversions.
  InterruptWatch interrupts;
  std::optional<TerminalProgress> progress;
  if (!options.quiet && !options.json && StandardErrorIsTerminal()) progress.emplace(err);
  RunControl control{&interrupts, progress ? &*progress : nullptr};
  int status = RunConversions(options, state, control, out, err);
  // A requested interrupt decides the exit status, whatever RunConversions returned.
  return interrupts.Requested() ? interrupts.ExitStatus() : status;
}

}  // namespace hv::cli
