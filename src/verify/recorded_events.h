// A parser's events recorded on the parse's thread and replayed into a handler on
// another: recorded into blocks, which pass through a channel that holds a bounded
// number of bytes, so a parse may run ahead of the replay but never without limit.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cds/xml_event_parser.h"

namespace hv::verify {

// Thrown on the parse's thread by the recorder, to end the parse, once the replay wants
// no more.
struct ReplayStopped {};

// Recorded blocks from one parse to the replay, oldest first.
class EventChannel {
 public:
  explicit EventChannel(std::size_t held_at_most) : held_at_most_(held_at_most) {}

  // The parse's side. Hands a full block over (and gives `block` a spare to fill),
  // waiting while too much is held; false once the replay wants no more.
  bool Hand(std::string& block);
  // The parse has ended, as `failure` says.
  void Finish(std::exception_ptr failure);

  // The replay's side. The next block into `block` (whose old one is kept as a spare);
  // false after the last.
  bool Next(std::string& block);
  // How the parse ended, once Next has said there is no more.
  std::exception_ptr Failure();
  // No more is wanted: the parse stops at its next hand-over.
  void Stop();

 private:
  const std::size_t held_at_most_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> ready_;
  std::size_t held_ = 0;  // bytes in `ready_`
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::deque<std::string> spare_;  // replayed blocks, to be filled again
};

// Records the events of a parse into blocks and hands them to a channel. The first
// `skipped` start tags are left out (those a parser is given before its text).
class EventRecorder : public cds::XmlEventHandler {
 public:
  explicit EventRecorder(EventChannel& channel, std::size_t skipped = 0);

  void StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) override;
  void EndElement() override;
  void Characters(std::string_view text) override;
  void DocumentType() override;
  // Hands over what is left; false when the replay has stopped.
  bool Finish();

 private:
  struct CachedName {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t ref = 0;
  };
  std::uint64_t Define(std::string_view name);
  char* Room(std::size_t bytes);
  void Done(char* end);

  EventChannel& channel_;
  std::size_t skipped_;
  std::string block_;
  std::vector<std::string> names_;
  std::map<std::string, std::uint64_t, std::less<>> refs_by_name_;
  std::array<CachedName, 64> cache_{};
  std::vector<std::uint64_t> refs_;  // of the attributes of the element being recorded
};

// Hands every event recorded into `channel` to `handler`, in order, until the parse has
// ended (its failure is then the channel's Failure). What the handler throws passes
// through.
void ReplayEvents(EventChannel& channel, cds::XmlEventHandler& handler);

}  // namespace hv::verify
