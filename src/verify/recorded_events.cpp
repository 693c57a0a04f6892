#include "verify/recorded_events.h"

#include <cstring>

namespace hv::verify {
namespace {

// The recorded events, one after another in a block: an operation byte, then its
// numbers (LEB128) and texts (a length, then the bytes). A name is a number: 0 and the
// text itself, or one more than the place of a name defined earlier in the recording.
enum Op : char {
  kDefineName = 'N',  // text: the next name's place
  kStart = 'S',       // name, attribute count, then each attribute's name and text
  kEnd = 'E',
  kCharacters = 'C',  // text
  kDocumentType = 'D',
};

constexpr std::size_t kBlockSize = 256u << 10;  // handed over at a time
constexpr std::size_t kNamesAtMost = 1024;      // defined; any other name is written out
// Replayed blocks kept for a parse to fill again, the oldest first: memory another
// thread read most recently is the dearest to write.
constexpr std::size_t kSpareBlocks = 16;

// The writers below put their bytes at `p` (with room made for them) and return the
// end of what they put.
constexpr std::size_t kNumberBytes = 10;  // of a 64-bit number at most

char* PutNumber(char* p, std::uint64_t n) {
  while (n >= 0x80) {
    *p++ = static_cast<char>(n | 0x80);
    n >>= 7;
  }
  *p++ = static_cast<char>(n);
  return p;
}

char* PutText(char* p, std::string_view text) {
  p = PutNumber(p, text.size());
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// A name: its number, then the text itself for 0.
char* PutName(char* p, std::uint64_t ref, std::string_view name) {
  p = PutNumber(p, ref);
  return ref == 0 ? PutText(p, name) : p;
}

// Reads back what this file wrote in the same process: no check beyond the block's end.
class BlockReader {
 public:
  explicit BlockReader(std::string_view block) : p_(block.data()), end_(p_ + block.size()) {}
  bool AtEnd() const { return p_ == end_; }
  char Op() { return *p_++; }
  std::uint64_t Number() {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      auto byte = static_cast<unsigned char>(*p_++);
      n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return n;
    }
  }
  std::string_view Text() {
    std::size_t size = static_cast<std::size_t>(Number());
    std::string_view text(p_, size);
    p_ += size;
    return text;
  }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace

bool EventChannel::Hand(std::string& block) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return held_ < held_at_most_ || stopped_; });
  if (stopped_) return false;
  held_ += block.size();
  ready_.push_back(std::move(block));
  std::string next;
  if (!spare_.empty()) {
    next = std::move(spare_.front());
    spare_.pop_front();
  }
  lock.unlock();
  changed_.notify_all();
  block = std::move(next);
  block.clear();
  block.reserve(kBlockSize);
  return true;
}

void EventChannel::Finish(std::exception_ptr failure) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    failure_ = std::move(failure);
  }
  changed_.notify_all();
}

bool EventChannel::Next(std::string& block) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!block.empty() && spare_.size() < kSpareBlocks) spare_.push_back(std::move(block));
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    if (ready_.empty()) return false;
    block = std::move(ready_.front());
    ready_.pop_front();
    held_ -= block.size();
  }
  changed_.notify_all();  // room for the parse
  return true;
}

std::exception_ptr EventChannel::Failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void EventChannel::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

EventRecorder::EventRecorder(EventChannel& channel, std::size_t skipped) : channel_(channel), skipped_(skipped) {
  block_.reserve(kBlockSize);
}

void EventRecorder::StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) {
  if (skipped_ > 0) {
    --skipped_;
    return;
  }
  // Names are defined before the event that uses them.
  std::uint64_t element = Define(name);
  refs_.clear();
  std::size_t room = 1 + 2 * kNumberBytes + name.size() + kNumberBytes;
  for (const cds::XmlAttribute& a : attributes) {
    refs_.push_back(Define(a.name));
    room += 3 * kNumberBytes + a.name.size() + a.value.size();
  }
  char* p = Room(room);
  *p++ = kStart;
  p = PutName(p, element, name);
  p = PutNumber(p, attributes.size());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    p = PutName(p, refs_[i], attributes[i].name);
    p = PutText(p, attributes[i].value);
  }
  Done(p);
}

void EventRecorder::EndElement() {
  char* p = Room(1);
  *p++ = kEnd;
  Done(p);
}

void EventRecorder::Characters(std::string_view text) {
  char* p = Room(1 + kNumberBytes + text.size());
  *p++ = kCharacters;
  Done(PutText(p, text));
}

void EventRecorder::DocumentType() {
  char* p = Room(1);
  *p++ = kDocumentType;
  Done(p);
}

bool EventRecorder::Finish() { return block_.empty() || channel_.Hand(block_); }

// The name's number, defining it first if it is new. libxml2 hands each name out from
// its dictionary at one address, so the address finds it without a lookup; the text
// is still compared, since another parser may use one buffer for many names.
std::uint64_t EventRecorder::Define(std::string_view name) {
  CachedName& cached = cache_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % cache_.size()];
  if (cached.ref != 0 && cached.data == name.data() && cached.size == name.size() &&
      names_[cached.ref - 1] == name)
    return cached.ref;
  std::uint64_t ref = 0;
  if (auto found = refs_by_name_.find(name); found != refs_by_name_.end()) {
    ref = found->second;
  } else {
    if (names_.size() == kNamesAtMost) return 0;
    names_.emplace_back(name);
    ref = names_.size();
    refs_by_name_.emplace(names_.back(), ref);
    char* p = Room(1 + kNumberBytes + name.size());
    *p++ = kDefineName;
    Done(PutText(p, name));
  }
  cached = {name.data(), name.size(), ref};
  return ref;
}

// Room for `bytes` more at the end of the block, for one event or definition, which
// Done then ends at `end`.
char* EventRecorder::Room(std::size_t bytes) {
  std::size_t used = block_.size();
  block_.resize(used + bytes);
  return block_.data() + used;
}

void EventRecorder::Done(char* end) {
  block_.resize(static_cast<std::size_t>(end - block_.data()));
  if (block_.size() >= kBlockSize && !channel_.Hand(block_)) throw ReplayStopped{};
}

void ReplayEvents(EventChannel& channel, cds::XmlEventHandler& handler) {
  std::vector<std::string> names;
  std::vector<cds::XmlAttribute> attributes;
  auto name = [&](BlockReader& in) -> std::string_view {
    std::uint64_t ref = in.Number();
    return ref == 0 ? in.Text() : std::string_view(names[ref - 1]);
  };
  std::string block;
  while (channel.Next(block)) {
    BlockReader in(block);
    while (!in.AtEnd()) {
      switch (in.Op()) {
        case kDefineName: names.emplace_back(in.Text()); break;
        case kStart: {
          std::string_view element = name(in);
          attributes.resize(static_cast<std::size_t>(in.Number()));
          for (cds::XmlAttribute& a : attributes) {
            a.name = name(in);
            a.value = in.Text();
          }
          handler.StartElement(element, attributes);
          break;
        }
        case kEnd: handler.EndElement(); break;
        case kCharacters: handler.Characters(in.Text()); break;
        case kDocumentType: handler.DocumentType(); break;
      }
    }
  }
}

}  // namespace hv::verify
