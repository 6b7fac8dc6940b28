#pragma once
// Buffered byte streams on which every phase walks the song.
//
// A ReadStream reads from a ByteSource (a file, or bytes in memory for the
// tests) through a fixed window. Positions are plain offsets: save one with
// position(), come back with seek(). A seek inside the window costs no read
// from the source, and a refill keeps a stretch of the bytes before the new
// read position, so the short steps back of the counting (the look-ahead at
// a long note, a repeat, a same-measure jump into a nearby measure) are
// served from memory. Reading on past the window moves the kept stretch
// down and reads only the bytes after it. A seek to a place far from the
// window fills a second window and keeps the first, so a walk that jumps
// back and forth between two places (a same-measure jump to a distant
// measure and its return) reads each of them once. A source that holds all
// its bytes in memory (ByteSource::bytesInMemory) is read in place, its
// bytes the one window, and the stream's own windows are never made. A read past the end of the
// source reports it: it returns false or -1 and the stream stays at the end; every walk stops
// there. An error of the source is kept in status().
//
// A WriteStream writes to a ByteSink through a buffer; seek() goes back to a
// remembered offset (to patch a length field) and forward again, inside the
// buffer while the offset is still there. The buffer starts small (a part
// file or a short text file fits in it, beside the other small blocks of
// the heap) and grows to its full size at the first write that passes it;
// the bytes go to the sink when the full buffer is full, at a flush and at
// a seek outside it, whatever the size the buffer has had.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/result.h"
#include "io/status.h"

namespace zelt2 {

using StreamPos = std::uint64_t;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes at offset into out; sets got (0 at the end).
  virtual Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) = 0;
  virtual const std::string& name() const = 0;
  // A source whose bytes all stand in memory may hand them out, for a
  // stream to read them in place: their address and (n) their number,
  // valid until the bytes change, after which the stream must forget()
  // them. Null (the default): the stream copies them into its windows.
  virtual const std::uint8_t* bytesInMemory(std::size_t& n) const {
    n = 0;
    return nullptr;
  }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) = 0;
  // Makes the written bytes durable (fsync for a file).
  virtual Status sync() = 0;
  virtual Status close() = 0;
  virtual const std::string& name() const = 0;
};

// Bytes held in memory, for tests and fixtures.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes, std::string name = "memory")
      : bytes_(std::move(bytes)), name_(std::move(name)) {}
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override;
  const std::string& name() const override { return name_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::string name_;
};

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::string name = "memory") : name_(std::move(name)) {}
  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override;
  Status sync() override { return Status::ok(); }
  Status close() override { return Status::ok(); }
  const std::string& name() const override { return name_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::string name_;
};

// A file opened by descriptor; the object owns and closes it.
class FileSource : public ByteSource {
 public:
  // Opens path for reading.
  static Result<std::unique_ptr<FileSource>> open(const std::string& path);
  // Takes ownership of a descriptor already open for reading.
  static std::unique_ptr<FileSource> adopt(int fd, std::string name);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override;
  const std::string& name() const override { return name_; }

 private:
  FileSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_;
  std::string name_;
};

// Writes all n bytes at offset of the open descriptor fd, going on after
// short writes and interrupted calls; a failure names the file.
Status writeAllAt(int fd, const std::string& name, StreamPos offset, const std::uint8_t* data,
                  std::size_t n);

class FileSink : public ByteSink {
 public:
  // Takes ownership of an open, writable descriptor.
  FileSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  // Creates (emptying) path for writing.
  static Result<std::unique_ptr<FileSink>> create(const std::string& path);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override;
  Status sync() override;
  Status close() override;
  const std::string& name() const override { return name_; }

 private:
  int fd_;
  std::string name_;
};

class ReadStream {
 public:
  static constexpr std::size_t WindowSize = std::size_t{64} * 1024;
  // Bytes before the read position that a refill keeps in the window.
  static constexpr std::size_t KeepBehind = std::size_t{16} * 1024;

  // expectedSize: what the source is known to hold (the size of a file
  // when it opened; 0: not known). A source expected to be shorter than a
  // window gets a window of about its size, which grows to the full one at
  // the first read that it does not hold (a file that has grown since).
  explicit ReadStream(std::unique_ptr<ByteSource> source, StreamPos expectedSize = 0);
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;

  StreamPos position() const { return pos_; }
  void seek(StreamPos pos) { pos_ = pos; }

  // Reads n bytes; false when the source ends (or fails) before n bytes,
  // in which case the bytes that were there are in out and the position
  // stands at the end. Bytes inside the window are copied here, inline: the
  // walks read most events this way.
  bool read(std::uint8_t* out, std::size_t n) {
    const StreamPos offset = pos_ - windowStart_;  // wraps above the window when before it
    if (offset <= windowLength_ && n <= windowLength_ - offset) {
      std::memcpy(out, data_ + offset, n);
      pos_ += n;
      return true;
    }
    return readSlow(out, n);
  }
  // The next n bytes, where they all stand inside the window: points at
  // them and moves past them. Null otherwise, and the position stays (read()
  // then gets them).
  const std::uint8_t* take(std::size_t n) {
    const StreamPos offset = pos_ - windowStart_;
    if (offset <= windowLength_ && n <= windowLength_ - offset) {
      pos_ += n;
      return data_ + offset;
    }
    return nullptr;
  }
  // The bytes from the position to the end of the window, without moving:
  // n receives their number, 0 when the position stands outside the window
  // (read() or skip() then bring the next bytes in). For the walks that
  // look over many events at once and then skip() past them.
  const std::uint8_t* peek(std::size_t& n) const {
    const StreamPos offset = pos_ - windowStart_;
    if (offset <= windowLength_) {
      n = windowLength_ - static_cast<std::size_t>(offset);
      return data_ + offset;
    }
    n = 0;
    return nullptr;
  }
  // The next byte, or -1 at the end.
  int get() {
    if (pos_ >= windowStart_ && pos_ < windowStart_ + windowLength_) {
      return data_[pos_++ - windowStart_];
    }
    return getSlow();
  }
  // Moves on by n bytes; false when that passes the end.
  bool skip(std::size_t n) {
    const StreamPos offset = pos_ - windowStart_;
    if (offset <= windowLength_ && n <= windowLength_ - offset) {
      pos_ += n;
      return true;
    }
    return skipSlow(n);
  }
  bool atEnd();
  // Where the reads of a while are expected to stay: a window filled for a
  // position inside [begin, end) holds no byte outside it (a walk of one
  // track reads only that track). Reading outside works as before; the
  // range only spares the disk the bytes around it. clearRange() ends it.
  void keepToRange(StreamPos begin, StreamPos end) {
    rangeBegin_ = begin;
    rangeEnd_ = end;
  }
  void clearRange() { keepToRange(0, ~StreamPos{0}); }
  // Forgets what the windows hold and where the source ends, for a source
  // whose bytes are replaced between walks (the track buffers of a
  // one-pass rewrite); the next read asks the source again.
  void forget() {
    windowLength_ = 0;
    spareLength_ = 0;
    endKnown_ = false;
    inPlace_ = false;
    data_ = NoBytes;
  }

  const Status& status() const { return status_; }
  const std::string& name() const { return source_->name(); }
  // How many times the source was asked for bytes (for tests and benchmarks).
  std::uint64_t sourceReads() const { return sourceReads_; }

 private:
  int getSlow();
  bool readSlow(std::uint8_t* out, std::size_t n);
  bool skipSlow(std::size_t n);
  bool fill(StreamPos pos);
  // The window at its full size, its bytes kept.
  void growWindow();
  // Reads from the source into buffer at offset, up to the window's end
  // and not past limit.
  bool load(std::uint8_t* buffer, std::size_t from, StreamPos offset, StreamPos limit,
            std::size_t& length);

  // What every read looks at, side by side. data_: the bytes of the window,
  // window_'s or the source's own when it is read in place (inPlace_);
  // before the first fill, and after forget(), a place of no bytes.
  static constexpr std::uint8_t NoBytes[1] = {0};
  const std::uint8_t* data_ = NoBytes;
  StreamPos windowStart_ = 0;
  std::size_t windowLength_ = 0;
  StreamPos pos_ = 0;
  std::unique_ptr<ByteSource> source_;
  // The windows are left uncleared: only their first windowLength_ and
  // spareLength_ bytes are ever read, and a short file touches only the
  // pages it fills (clearing both took a quarter of a small song's run).
  // The window is made with the stream, unless its source is read in place;
  // the spare at the first far seek that keeps a window.
  std::unique_ptr<std::uint8_t[]> window_;
  // The bytes window_ holds: WindowSize, or less for a source expected to be
  // short (until the first refill, which makes the full window).
  std::size_t capacity_ = WindowSize;
  // The window before the last far seek (its bytes are still valid).
  std::unique_ptr<std::uint8_t[]> spare_;
  StreamPos spareStart_ = 0;
  std::size_t spareLength_ = 0;
  StreamPos rangeBegin_ = 0;
  StreamPos rangeEnd_ = ~StreamPos{0};
  bool endKnown_ = false;
  bool inPlace_ = false;
  StreamPos end_ = 0;
  Status status_;
  std::uint64_t sourceReads_ = 0;
};

class WriteStream {
 public:
  static constexpr std::size_t BufferSize = std::size_t{64} * 1024;
  static constexpr std::size_t FirstBufferSize = 1024;

  explicit WriteStream(std::unique_ptr<ByteSink> sink);
  WriteStream(const WriteStream&) = delete;
  WriteStream& operator=(const WriteStream&) = delete;
  ~WriteStream();

  StreamPos position() const { return pos_; }
  // Moves to pos (to patch a field or to return); a place outside the
  // buffer writes the buffer out first.
  void seek(StreamPos pos);
  // Bytes appended at the end of the buffer, with room to spare, are
  // copied here, inline: the rewrites write most events this way.
  void write(const std::uint8_t* data, std::size_t n) {
    if (n != 0 && pos_ - bufferStart_ == bufferLength_ && n < capacity_ - bufferLength_ &&
        status_.isOk()) {
      std::memcpy(buffer_.get() + bufferLength_, data, n);
      bufferLength_ += n;
      pos_ += n;
      return;
    }
    writeSlow(data, n);
  }
  void put(std::uint8_t b) { write(&b, 1); }
  void write(const std::string& text) {
    write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // Writes out the buffer; with durable, also syncs the sink.
  Status flush(bool durable = false);
  // Flushes and closes the sink; the first error of the stream's life wins.
  Status close();
  // The first write error met so far; writes after an error are dropped.
  const Status& status() const { return status_; }
  const std::string& name() const { return sink_->name(); }
  ByteSink& sink() { return *sink_; }

 private:
  void writeSlow(const std::uint8_t* data, std::size_t n);
  // The buffer at its full size, the bytes in it kept.
  void grow();

  std::unique_ptr<ByteSink> sink_;
  // Not cleared: only the bytes written are touched.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = FirstBufferSize;  // FirstBufferSize, then BufferSize
  std::size_t bufferLength_ = 0;
  StreamPos bufferStart_ = 0;
  StreamPos pos_ = 0;
  Status status_;
  bool closed_ = false;
};

}  // namespace zelt2
