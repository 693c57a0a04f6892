// Byte streams: the seekable, resizable stream every subsystem reads and writes
// through, and an in-memory one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hv {

enum class SeekOrigin { kBeginning = 0, kCurrent = 1, kEnd = 2 };

// One piece of a gathered write.
struct WritePiece {
  const void* data;
  std::int64_t size;
};

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to `count` bytes at the position; returns how many were read.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes `count` bytes at the position; returns how many were written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  // Cuts or extends the stream (new bytes read as zeros).
  virtual void SetSize(std::int64_t size) = 0;
  virtual std::int64_t Size();
  // Makes what was written durable on the disk; streams in memory have nothing to do.
  virtual void Sync() {}

  std::int64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::kBeginning); }

  // Read exactly `count` bytes or throw EReadError "Stream read error".
  void ReadBuffer(void* buffer, std::int64_t count);
  // Write exactly `count` bytes or throw EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, std::int64_t count);
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
  // WriteBuffer of each piece in turn; file streams hand them to the system together.
  virtual void WriteBuffers(const WritePiece* pieces, std::size_t count);

  // Reads and writes at an offset, leaving the position alone. A stream that answers
  // true to ConcurrentAtOffset lets one thread read with ReadAt while another writes
  // with WriteBuffersAt, on ranges that do not overlap; the others do both through Seek
  // and take one caller at a time.
  virtual bool ConcurrentAtOffset() const { return false; }
  virtual std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count);
  virtual void WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count);
  // Lets the system start writing what was written to the disk, so that a later Sync
  // has less to wait for; a stream may do nothing.
  virtual void StartWriteback() {}

  // Copies `count` bytes from the source's position to this stream's position; a count
  // of 0 copies the whole source from its start. Returns the count copied; a source that
  // holds fewer bytes raises EReadError.
  std::int64_t CopyFrom(Stream& source, std::int64_t count);
};

// A growable stream in memory.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  const std::string& Bytes() const { return data_; }
  std::string& MutableBytes() { return data_; }

 private:
  std::string data_;
  std::int64_t position_ = 0;
};

}  // namespace hv
