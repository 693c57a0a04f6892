#include "cli/arguments.h"

#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/messages.h"
#include "core/format.h"

namespace hv::cli {
namespace {

bool LooksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The option of `app` that takes a value and is called `name` ("--only", "-x").
const CLI::Option* ValueOption(const CLI::App& app, const std::string& name) {
  for (const CLI::Option* option : app.get_options())
    if (option->get_expected_max() > 0 && !option->get_positional() && option->check_name(name)) return option;
  return nullptr;
}

std::string MissingValue(const std::string& name) { return "option '" + name + "' requires an argument"; }

// What CLI11 lets through: "--only=" takes the next word as its value, and words such
// as "-5" or "---x" become positionals.
std::optional<std::string> ProblemBeforeParsing(const CLI::App& app, const std::vector<std::string>& args) {
  for (const std::string& word : args) {
    if (word == "--") break;
    if (word.compare(0, 3, "---") == 0) return "unknown option '" + word + "'";
    if (word.size() > 3 && word.compare(0, 2, "--") == 0 && word.back() == '=') {
      std::string name = word.substr(0, word.size() - 1);
      if (ValueOption(app, name) != nullptr) return MissingValue(name);
    }
  }
  return std::nullopt;
}

// A positional value beginning with "-" that does not follow "--".
std::optional<std::string> OptionTakenForAWord(const CLI::App& app, const std::vector<std::string>& args) {
  auto separator = std::find(args.begin(), args.end(), "--");
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_positional()) continue;
    for (const std::string& value : option->results()) {
      if (value.empty() || value[0] != '-') continue;
      if (std::find(args.begin(), separator, value) != separator) return "unknown option '" + value + "'";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseArguments(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) {
  app.set_help_flag("-h,--help");
  app.allow_windows_style_options(false);  // "/x" is a path on Windows too
  if (std::optional<std::string> problem = ProblemBeforeParsing(app, args)) return UsageError(err, *problem);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them from the back
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << kUsage;
    return 0;
  } catch (const CLI::ExtrasError&) {
    std::vector<std::string> extras = app.remaining();
    std::string first = extras.empty() ? std::string() : extras.front();
    if (LooksLikeOption(first)) {
      // "--bogus=1" names the option "--bogus".
      return UsageError(err, "unknown option '" + first.substr(0, first.find('=')) + "'");
    }
    return UsageError(err, "unexpected argument '" + first + "'");
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 names the option first: "--only: 1 required TEXT missing".
    std::string what = e.what();
    std::string name = what.substr(0, what.find(':'));
    return UsageError(err, ValueOption(app, name) != nullptr ? MissingValue(name) : what);
  } catch (const CLI::ParseError& e) {
    return UsageError(err, e.what());
  }
  if (std::optional<std::string> problem = OptionTakenForAWord(app, args)) return UsageError(err, *problem);
  return std::nullopt;
}

int UsageError(std::ostream& err, const std::string& problem) {
  err << kProgramPrefix << EscapeMessage(problem) << "\nTry 'hvconvert --help'.\n";
  return kUsageStatus;
}

std::string ListOf(const std::vector<std::string>& words, const std::string& last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? last : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace hv::cli
