#include "verify/xml_read_ahead.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "platform/stream.h"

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
constexpr std::size_t kPiece = 1u << 20;        // read from the file at a time
// Recorded events held at most before a parse waits for the replay: the whole of a
// large favorites document, about half of a large dictionary (what is parsed while the
// tables load); the second part's parse runs ahead while the first part is replayed.
constexpr std::size_t kFirstHeldAtMost = 16u << 20;
constexpr std::size_t kSecondHeldAtMost = 32u << 20;
// Replayed blocks kept for a parse to fill again, the oldest first: memory another
// thread read most recently is the dearest to write.
constexpr std::size_t kSpareBlocks = 16;
// Read around the middle of a large document for a place to cut it, at most.
constexpr std::int64_t kGuessWindow = 8 << 20;  // on either side
constexpr std::int64_t kEndsRead = 64 << 10;    // of its head and its tail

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

// Thrown on the parse's thread to end it once the replay has stopped.
struct ReplayStopped {};

Exception NotWellFormed(const std::string& path, const cds::XmlSyntaxError& e) {
  return Exception(
      Format("%s is no well-formed XML: %s (line %d, column %d)", FullPath(path), e.what(), e.Line(), e.Column()));
}

}  // namespace

// Recorded blocks from one parse to the replay, oldest first.
class XmlReadAhead::Channel {
 public:
  explicit Channel(std::size_t held_at_most) : held_at_most_(held_at_most) {}

  // The parse's side. Hands a full block over (and gives `block` a spare to fill),
  // waiting while too much is held; false once the replay wants no more.
  bool Hand(std::string& block) {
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
  // The parse has ended, as `failure` says.
  void Finish(std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
      failure_ = std::move(failure);
    }
    changed_.notify_all();
  }

  // The replay's side. The next block into `block` (whose old one is kept as a spare);
  // false after the last.
  bool Next(std::string& block) {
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
  // How the parse ended, once Next has said there is no more.
  std::exception_ptr Failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }
  // No more is wanted: the parse stops at its next hand-over.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  const std::size_t held_at_most_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> ready_;
  std::size_t held_ = 0;  // bytes in `ready_`
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::deque<std::string> spare_;
};

// Records the parser's events into blocks on the parse's thread.
// The first `skipped` start tags are left out: those the second part's parser is given
// before its text.
class XmlReadAhead::Recorder : public cds::XmlEventHandler {
 public:
  explicit Recorder(Channel& channel, std::size_t skipped = 0) : channel_(channel), skipped_(skipped) {
    block_.reserve(kBlockSize);
  }

  void StartElement(std::string_view name, std::span<const cds::XmlAttribute> attributes) override {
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
  void EndElement() override {
    char* p = Room(1);
    *p++ = kEnd;
    Done(p);
  }
  void Characters(std::string_view text) override {
    char* p = Room(1 + kNumberBytes + text.size());
    *p++ = kCharacters;
    Done(PutText(p, text));
  }
  void DocumentType() override {
    char* p = Room(1);
    *p++ = kDocumentType;
    Done(p);
  }
  // Hands over what is left; false when the replay has stopped.
  bool Finish() { return block_.empty() || channel_.Hand(block_); }

 private:
  struct CachedName {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t ref = 0;
  };

  // The name's number, defining it first if it is new. libxml2 hands each name out from
  // its dictionary at one address, so the address finds it without a lookup; the text
  // is still compared, since another parser may use one buffer for many names.
  std::uint64_t Define(std::string_view name) {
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
  static char* PutName(char* p, std::uint64_t ref, std::string_view name) {
    p = PutNumber(p, ref);
    return ref == 0 ? PutText(p, name) : p;
  }
  // Room for `bytes` more at the end of the block, for one event or definition, which
  // Done then ends at `end`.
  char* Room(std::size_t bytes) {
    std::size_t used = block_.size();
    block_.resize(used + bytes);
    return block_.data() + used;
  }
  void Done(char* end) {
    block_.resize(static_cast<std::size_t>(end - block_.data()));
    if (block_.size() >= kBlockSize && !channel_.Hand(block_)) throw ReplayStopped{};
  }

  Channel& channel_;
  std::size_t skipped_;
  std::string block_;
  std::vector<std::string> names_;
  std::map<std::string, std::uint64_t, std::less<>> refs_by_name_;
  std::array<CachedName, 64> cache_{};
  std::vector<std::uint64_t> refs_;  // of the attributes of the element being recorded
};

namespace {

// Reads `size` bytes at `at` (fewer at the end of the file).
std::string ReadAt(Stream& file, std::int64_t at, std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.SetPosition(at);
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::int64_t n = file.Read(bytes.data() + got, static_cast<std::int64_t>(bytes.size() - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The parser pulls a few kilobytes at a time; the file is read in larger pieces.
class PieceSource {
 public:
  explicit PieceSource(Stream& file) : file_(file), piece_(kPiece) {}
  std::size_t operator()(char* buffer, std::size_t size) {
    if (at_ == end_) {
      end_ = static_cast<std::size_t>(file_.Read(piece_.data(), static_cast<std::int64_t>(piece_.size())));
      at_ = 0;
    }
    std::size_t n = std::min(size, end_ - at_);
    std::memcpy(buffer, piece_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  Stream& file_;
  std::vector<char> piece_;
  std::size_t at_ = 0, end_ = 0;
};

}  // namespace

XmlReadAhead::XmlReadAhead(FileSystem& fs, const std::string& path, std::int64_t split_at_least)
    : fs_(fs), path_(path), first_(std::make_unique<Channel>(kFirstHeldAtMost)),
      second_(std::make_unique<Channel>(kSecondHeldAtMost)) {
  try {
    first_file_ = fs.OpenFile(path, kOpenRead | kShareDenyWrite);
    size_ = first_file_->Size();
    if (cds::XmlEventParser::TellsOpenElements() && size_ >= split_at_least)
      second_file_ = fs.OpenFile(path, kOpenRead | kShareDenyWrite);
  } catch (...) {
    open_failure_ = std::current_exception();
    return;
  }
  if (second_file_) {
    second_thread_ = std::thread([this] { ParseSecondPart(); });
  } else {
    guessed_ = true;  // no cut
    second_->Finish(nullptr);
  }
  first_thread_ = std::thread([this] { ParseFirstPart(); });
}

XmlReadAhead::~XmlReadAhead() { StopAll(); }

void XmlReadAhead::StopAll() {
  first_->Stop();
  second_->Stop();
  {
    std::lock_guard<std::mutex> lock(guess_mutex_);
    guessed_ = true;  // a first part waiting for the guess goes on without it
  }
  guess_made_.notify_all();
  if (first_thread_.joinable()) first_thread_.join();
  if (second_thread_.joinable()) second_thread_.join();
}

// The document from its start: up to the cut, where the guess is checked, or to its end.
void XmlReadAhead::ParseFirstPart() {
  Recorder recorder(*first_);
  std::exception_ptr failure;
  bool stopped = false;
  try {
    cds::XmlEventParser parser(recorder);
    std::vector<char> piece(kPiece);
    std::int64_t fed = 0;
    // Until the guess is made, the parse may go as far as the guess's window begins.
    std::int64_t free_until = second_file_ ? size_ / 2 - std::min(size_ / 8, kGuessWindow) : size_;
    std::optional<SplitGuess> guess;
    bool guess_known = !second_file_;
    auto feed_until = [&](std::int64_t until) {
      while (fed < until) {
        std::int64_t n = first_file_->Read(piece.data(), std::min<std::int64_t>(kPiece, until - fed));
        if (n <= 0) break;
        parser.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)), false);
        fed += n;
      }
    };
    feed_until(free_until);
    if (!guess_known) {
      std::unique_lock<std::mutex> lock(guess_mutex_);
      guess_made_.wait(lock, [this] { return guessed_; });
      guess = guess_;
    }
    if (guess && guess->at >= fed) {
      feed_until(guess->at);
      if (fed == guess->at && parser.OpenElementsBetweenItems() == guess->open) {
        cut_held_ = true;
        recorder.Finish();
        first_->Finish(nullptr);
        return;
      }
    }
    second_->Stop();
    feed_until(size_);
    // What a file that grew meanwhile holds beyond its first size is read too.
    for (std::int64_t n; (n = first_file_->Read(piece.data(), kPiece)) > 0;)
      parser.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)), false);
    parser.Feed(std::string_view(), true);
  } catch (const ReplayStopped&) {
    stopped = true;
  } catch (const cds::XmlSyntaxError& e) {
    failure = std::make_exception_ptr(NotWellFormed(path_, e));
  } catch (...) {
    failure = std::current_exception();
  }
  second_->Stop();
  // The events before a failure are replayed before it.
  if (!stopped) recorder.Finish();
  first_->Finish(failure);
}

// Makes the guess, then parses from the cut to the end after the start tags guessed
// open there.
void XmlReadAhead::ParseSecondPart() {
  std::optional<SplitGuess> guess;
  try {
    guess = Guess(*second_file_, size_);
  } catch (...) {
    // Without a guess the first part's parse reads the whole; a read that failed here
    // fails there too, and is reported from there.
  }
  {
    std::lock_guard<std::mutex> lock(guess_mutex_);
    guessed_ = true;
    guess_ = guess;
  }
  guess_made_.notify_all();
  if (!guess) {
    second_->Finish(nullptr);
    return;
  }
  Recorder recorder(*second_, guess->open.size());
  std::exception_ptr failure;
  bool stopped = false;
  try {
    std::string opening;
    for (const std::string& name : guess->open) opening += "<" + name + ">";
    std::size_t opened = 0;
    second_file_->SetPosition(guess->at);
    PieceSource rest(*second_file_);
    cds::ParseXml(recorder, [&](char* buffer, std::size_t size) -> std::size_t {
      if (opened < opening.size()) {
        std::size_t n = std::min(size, opening.size() - opened);
        std::memcpy(buffer, opening.data() + opened, n);
        opened += n;
        return n;
      }
      return rest(buffer, size);
    });
  } catch (const ReplayStopped&) {
    stopped = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!stopped) recorder.Finish();
  second_->Finish(failure);
}

std::optional<SplitGuess> XmlReadAhead::Guess(Stream& file, std::int64_t size) {
  std::int64_t middle = size / 2;
  std::int64_t reach = std::min(size / 8, kGuessWindow);
  std::string head = ReadAt(file, 0, std::min(size, kEndsRead));
  std::string tail = ReadAt(file, std::max<std::int64_t>(0, size - kEndsRead), std::min(size, kEndsRead));
  std::string window = ReadAt(file, middle - reach, 2 * reach);
  return GuessSplit(head, tail, window, middle - reach, middle);
}

void XmlReadAhead::Replay(cds::XmlEventHandler& handler) {
  if (open_failure_) std::rethrow_exception(open_failure_);
  try {
    ReplayChannel(*first_, handler);
    if (std::exception_ptr failure = first_->Failure()) std::rethrow_exception(failure);
    if (cut_held_) {
      ReplayChannel(*second_, handler);
      if (std::exception_ptr failure = second_->Failure()) RaiseSecondPartFailure(failure);
    }
  } catch (...) {
    StopAll();
    first_file_.reset();
    second_file_.reset();
    throw;
  }
  StopAll();
  first_file_.reset();
  second_file_.reset();
}

void XmlReadAhead::ReplayChannel(Channel& channel, cds::XmlEventHandler& handler) {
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

// The second part's parse numbers its lines from the cut and reads after start tags
// the document does not hold there: its syntax error is told as one parse of the whole
// file tells it, which that parse finds again (the events before it are all replayed).
void XmlReadAhead::RaiseSecondPartFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const cds::XmlSyntaxError& second) {
    struct Ignores : cds::XmlEventHandler {
      void StartElement(std::string_view, std::span<const cds::XmlAttribute>) override {}
      void EndElement() override {}
      void DocumentType() override {}
    } ignores;
    std::unique_ptr<Stream> file = fs_.OpenFile(path_, kOpenRead | kShareDenyWrite);
    PieceSource source(*file);
    try {
      cds::ParseXml(ignores, std::ref(source));
    } catch (const cds::XmlSyntaxError& whole) {
      throw NotWellFormed(path_, whole);
    }
    throw Exception(Format("%s is no well-formed XML: %s", FullPath(path_), second.what()));
  }
}

}  // namespace hv::verify
