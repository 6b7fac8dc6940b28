/*
 * Moves bytes by absolute position between memory or files and two buffered streams. A source
 * gives fewer bytes than asked only at its end or on failure. ReadStream holds a window of its
 * source and calls fill when the position leaves it; WriteStream gathers bytes and hands them to
 * its sink in flush. Both keep their first failure in status_ and move no more bytes after it.
 */
#include "rcp/byte_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

Status MemorySource::readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) {
  got = 0;
  // Checked first, as the subtraction below would wrap. With 10 bytes held, offset 8 and n 5 give
  // got 2.
  if (offset >= bytes_.size()) return Status::ok();
  got = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(out, bytes_.data() + offset, got);
  return Status::ok();
}

Status MemorySink::writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) {
  // A write past the end leaves zeros in the gap: with 4 bytes held, 2 written at offset 6 make 8,
  // bytes 4 and 5 being zero.
  if (offset + n > bytes_.size()) bytes_.resize(static_cast<std::size_t>(offset + n));
  std::memcpy(bytes_.data() + offset, data, n);
  return Status::ok();
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, Status& status) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    status = Status::ioError("open", path, errno);
    return nullptr;
  }
  status = Status::ok();
  return std::unique_ptr<FileSource>(new FileSource(fd, path));
}

std::unique_ptr<FileSource> FileSource::adopt(int fd, std::string name) {
  return std::unique_ptr<FileSource>(new FileSource(fd, std::move(name)));
}

FileSource::~FileSource() { ::close(fd_); }

Status FileSource::readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) {
  got = 0;
  // pread may stop short or be interrupted, so it is repeated until n bytes or the end:
  // ReadStream::fill takes a short count as the end.
  while (got < n) {
    ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::ioError("read", name_, errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return Status::ok();
}

std::unique_ptr<FileSink> FileSink::create(const std::string& path, Status& status) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    status = Status::ioError("create", path, errno);
    return nullptr;
  }
  status = Status::ok();
  return std::make_unique<FileSink>(fd, path);
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileSink::writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::ioError("write", name_, errno);
    }
    done += static_cast<std::size_t>(r);
  }
  return Status::ok();
}

Status FileSink::sync() {
  if (::fsync(fd_) != 0) return Status::ioError("write", name_, errno);
  return Status::ok();
}

Status FileSink::close() {
  if (fd_ < 0) return Status::ok();
  int fd = fd_;
  // Cleared before the call, so that neither the destructor nor a second close uses the descriptor
  // number again, even when closing fails.
  fd_ = -1;
  if (::close(fd) != 0) return Status::ioError("close", name_, errno);
  return Status::ok();
}

ReadStream::ReadStream(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), window_(WindowSize) {}

bool ReadStream::fill(StreamPos pos) {
  if (!status_.isOk()) return false;
  if (endKnown_ && pos >= end_) return false;
  // Keep some bytes behind pos in the window, but never re-read what lies
  // ahead of the old window twice for nothing: start at most KeepBehind
  // before pos.
  StreamPos start = pos > KeepBehind ? pos - KeepBehind : 0;
  std::size_t got = 0;
  ++sourceReads_;
  Status s = source_->readAt(start, window_.data(), window_.size(), got);
  if (!s.isOk()) {
    status_ = s;
    windowLength_ = 0;
    return false;
  }
  windowStart_ = start;
  windowLength_ = got;
  // A short read marks the end: 50 bytes from start 100 set end_ to 150, and later fills at or
  // past it skip the source.
  if (got < window_.size()) {
    endKnown_ = true;
    end_ = start + got;
  }
  return pos < windowStart_ + windowLength_;
}

int ReadStream::getSlow() {
  if (!fill(pos_)) {
    if (endKnown_ && pos_ > end_) pos_ = end_;
    return -1;
  }
  return window_[pos_++ - windowStart_];
}

// A false return may follow a partial copy: asking for 10 bytes with 4 left copies 4 and moves
// pos_ past them.
bool ReadStream::readSlow(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    if (pos_ < windowStart_ || pos_ >= windowStart_ + windowLength_) {
      if (!fill(pos_)) {
        if (endKnown_ && pos_ > end_) pos_ = end_;
        return false;
      }
    }
    std::size_t offset = static_cast<std::size_t>(pos_ - windowStart_);
    std::size_t take = std::min(n, windowLength_ - offset);
    std::memcpy(out, window_.data() + offset, take);
    out += take;
    n -= take;
    pos_ += take;
  }
  return true;
}

bool ReadStream::skip(std::size_t n) {
  if (n == 0) return true;
  StreamPos target = pos_ + n;
  if (pos_ >= windowStart_ && target <= windowStart_ + windowLength_) {
    pos_ = target;
    return true;
  }
  // Passing over is fine as long as the last byte passed over exists.
  pos_ = target - 1;
  // From position 10, skipping 5 reads byte 14 and ends at 15.
  return get() >= 0;
}

// A failed read gives true as well; status_ tells it from a real end.
bool ReadStream::atEnd() {
  if (pos_ >= windowStart_ && pos_ < windowStart_ + windowLength_) return false;
  return !fill(pos_);
}

WriteStream::WriteStream(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {
  buffer_.reserve(BufferSize);
}

WriteStream::~WriteStream() {
  // A failure here reaches nobody; call close() beforehand to learn of it.
  if (!closed_) close();
}

Status WriteStream::flush(bool durable) {
  if (status_.isOk() && !buffer_.empty()) {
    status_ = sink_->writeAt(bufferStart_, buffer_.data(), buffer_.size());
  }
  // Emptied after a failed write too, the loss staying on record in status_. bufferStart_ then
  // follows pos_, so the next byte buffered lands at its own offset.
  buffer_.clear();
  bufferStart_ = pos_;
  if (status_.isOk() && durable) status_ = sink_->sync();
  return status_;
}

void WriteStream::seek(StreamPos pos) {
  flush();
  pos_ = pos;
  bufferStart_ = pos;
}

void WriteStream::write(const std::uint8_t* data, std::size_t n) {
  if (!status_.isOk()) return;
  while (n > 0) {
    std::size_t room = BufferSize - buffer_.size();
    std::size_t take = std::min(n, room);
    buffer_.insert(buffer_.end(), data, data + take);
    data += take;
    n -= take;
    pos_ += take;
    // Flushing as soon as the buffer is full keeps room above zero; otherwise the loop would stop
    // advancing.
    if (buffer_.size() == BufferSize && !flush().isOk()) return;
  }
}

Status WriteStream::close() {
  if (closed_) return status_;
  closed_ = true;
  flush();
  // The sink is closed even after a failed flush, but the earlier failure is the one returned.
  Status c = sink_->close();
  if (status_.isOk()) status_ = c;
  return status_;
}
