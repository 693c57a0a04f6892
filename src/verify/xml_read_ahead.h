// An output document parsed on threads of its own from the moment the check knows it
// exists, while the check reads its inputs: the parser's events wait, recorded, until
// the check replays them into its handler. The parse, most of an XML check's time, then
// overlaps with reading the inputs instead of following it.
//
// A large document is parsed in two parts at once where the parser can tell what is
// open where the first part ends (libxml2): a second parser takes the text from a cut
// near the middle, after the start tags guessed open there. The first part's parse
// checks the guess when it reaches the cut; if it holds, the second parse's events
// follow the first's, as one parse of the whole would have given them; if not, the
// first parse goes on alone and the second's events are dropped unseen.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cds/xml_event_parser.h"
#include "platform/file_system.h"
#include "verify/recorded_events.h"
#include "verify/xml_split_guess.h"

namespace hv::verify {

class XmlReadAhead {
 public:
  // Below this a document is parsed whole by one parser.
  static constexpr std::int64_t kSplitAtLeast = 8 << 20;

  // Opens the file on the caller's thread (a failure to open is raised by Replay) and
  // starts the parse.
  XmlReadAhead(FileSystem& fs, const std::string& path, std::int64_t split_at_least = kSplitAtLeast);
  // Stops the parse where it is and waits for it.
  ~XmlReadAhead();
  XmlReadAhead(const XmlReadAhead&) = delete;
  XmlReadAhead& operator=(const XmlReadAhead&) = delete;

  // Hands every event of the document to `handler` on the caller's thread, in order, as
  // one parse of the file would: a file that cannot be read raises the file system's
  // error after the events read before it; one that is not well-formed raises
  // hv::Exception naming the file, the parser's message and the place (of a document
  // that breaks off in text, more or less of that text may come before it). What the
  // handler throws stops the parse and passes through. Once only.
  void Replay(cds::XmlEventHandler& handler);

  // After Replay: whether the second part's parse was used.
  bool UsedTwoParts() const { return cut_held_; }

 private:
  void ParseFirstPart();
  void ParseSecondPart();
  std::optional<SplitGuess> Guess(Stream& file, std::int64_t size);
  [[noreturn]] void RaiseSecondPartFailure(std::exception_ptr failure);
  // Stops both parses, waits for them and closes the file.
  void StopAll();

  FileSystem& fs_;
  std::string path_;
  std::unique_ptr<Stream> first_file_;   // both opened and closed on the caller's thread
  std::unique_ptr<Stream> second_file_;  // only for a document cut in two
  std::int64_t size_ = 0;
  std::exception_ptr open_failure_;

  std::unique_ptr<EventChannel> first_;   // the first part's events; all of them when not cut
  std::unique_ptr<EventChannel> second_;  // the second part's

  // The guess, from the second part's thread to the first's.
  std::mutex guess_mutex_;
  std::condition_variable guess_made_;
  bool guessed_ = false;
  std::optional<SplitGuess> guess_;
  std::atomic<bool> cut_held_{false};  // the first part's parse found the guess right

  std::thread first_thread_, second_thread_;
};

}  // namespace hv::verify
