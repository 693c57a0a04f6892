#include "verify/xml_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "platform/stream.h"

namespace hv::verify {
namespace {

constexpr std::size_t kPiece = 1u << 20;  // read from the file at a time
// Recorded events held at most before a parse waits for the replay: the whole of a
// large favorites document, about half of a large dictionary (what is parsed while the
// tables load); the second part's parse runs ahead while the first part is replayed.
constexpr std::size_t kFirstHeldAtMost = 16u << 20;
constexpr std::size_t kSecondHeldAtMost = 32u << 20;
// Read around the middle of a large document for a place to cut it, at most.
constexpr std::int64_t kGuessWindow = 8 << 20;  // on either side
constexpr std::int64_t kEndsRead = 64 << 10;    // of its head and its tail

// How far on either side of the middle the guess reads.
std::int64_t GuessReach(std::int64_t size) { return std::min(size / 8, kGuessWindow); }

// Feeds the rest of the file, as long as it reads (a file that grew meanwhile to its
// new end), and ends the parse.
void FeedRest(cds::XmlEventParser& parser, Stream& file, std::vector<char>& piece) {
  for (std::int64_t n; (n = file.Read(piece.data(), static_cast<std::int64_t>(piece.size()))) > 0;)
    parser.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)), false);
  parser.Feed(std::string_view(), true);
}

Exception NotWellFormed(const std::string& path, const cds::XmlSyntaxError& e) {
  return Exception(
      Format("%s is no well-formed XML: %s (line %d, column %d)", FullPath(path), e.what(), e.Line(), e.Column()));
}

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
    : fs_(fs), path_(path), first_(std::make_unique<EventChannel>(kFirstHeldAtMost)),
      second_(std::make_unique<EventChannel>(kSecondHeldAtMost)) {
  try {
    first_file_ = fs.OpenFile(path, kOpenRead | kShareDenyWrite);
    size_ = first_file_->Size();
  } catch (...) {
    open_failure_ = std::current_exception();
    return;
  }
  if (cds::XmlEventParser::TellsOpenElements() && size_ >= split_at_least) {
    try {
      second_file_ = fs.OpenFile(path, kOpenRead | kShareDenyWrite);
    } catch (...) {
      // Parsed whole, then.
    }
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
  first_file_.reset();
  second_file_.reset();
}

// The document from its start: up to the cut, where the guess is checked, or to its end.
void XmlReadAhead::ParseFirstPart() {
  EventRecorder recorder(*first_);
  std::exception_ptr failure;
  bool stopped = false;
  try {
    cds::XmlEventParser parser(recorder);
    std::vector<char> piece(kPiece);
    std::int64_t fed = 0;
    // Until the guess is made, the parse may go as far as the guess's window begins.
    std::int64_t free_until = second_file_ ? size_ / 2 - GuessReach(size_) : size_;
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
    FeedRest(parser, *first_file_, piece);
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
  EventRecorder recorder(*second_, guess->open.size());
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
  std::int64_t reach = GuessReach(size);
  std::string head = ReadAt(file, 0, std::min(size, kEndsRead));
  std::string tail = ReadAt(file, std::max<std::int64_t>(0, size - kEndsRead), std::min(size, kEndsRead));
  std::string window = ReadAt(file, middle - reach, 2 * reach);
  return GuessSplit(head, tail, window, middle - reach, middle);
}

void XmlReadAhead::Replay(cds::XmlEventHandler& handler) {
  if (open_failure_) std::rethrow_exception(open_failure_);
  try {
    ReplayEvents(*first_, handler);
    if (std::exception_ptr failure = first_->Failure()) std::rethrow_exception(failure);
    if (cut_held_) {
      ReplayEvents(*second_, handler);
      if (std::exception_ptr failure = second_->Failure()) RaiseSecondPartFailure(failure);
    }
  } catch (...) {
    StopAll();
    throw;
  }
  StopAll();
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
    std::vector<char> piece(kPiece);
    try {
      // Fed as the first part's parse feeds it: pulled, libxml2 words some faults
      // otherwise.
      cds::XmlEventParser parser(ignores);
      FeedRest(parser, *file, piece);
    } catch (const cds::XmlSyntaxError& whole) {
      throw NotWellFormed(path_, whole);
    }
    throw Exception(Format("%s is no well-formed XML: %s", FullPath(path_), second.what()));
  }
}

}  // namespace hv::verify
