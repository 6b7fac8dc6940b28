#include "io/byte_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zelt2 {

Status MemorySource::readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) {
  got = 0;
  if (offset >= bytes_.size()) return Status::ok();
  got = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(out, bytes_.data() + offset, got);
  return Status::ok();
}

Status MemorySink::writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) {
  if (offset + n > bytes_.size()) bytes_.resize(static_cast<std::size_t>(offset + n));
  std::memcpy(bytes_.data() + offset, data, n);
  return Status::ok();
}

Result<std::unique_ptr<FileSource>> FileSource::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::ioError("open", path, errno);
  return std::unique_ptr<FileSource>(new FileSource(fd, path));
}

std::unique_ptr<FileSource> FileSource::adopt(int fd, std::string name) {
  return std::unique_ptr<FileSource>(new FileSource(fd, std::move(name)));
}

FileSource::~FileSource() {
  ::close(fd_);
}

Status FileSource::readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::readError(name_, errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return Status::ok();
}

Result<std::unique_ptr<FileSink>> FileSink::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Status::ioError("create", path, errno);
  return std::make_unique<FileSink>(fd, path);
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Status writeAllAt(int fd, const std::string& name, StreamPos offset, const std::uint8_t* data,
                  std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, data + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::ioError("write", name, errno);
    }
    done += static_cast<std::size_t>(r);
  }
  return Status::ok();
}

Status FileSink::writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) {
  return writeAllAt(fd_, name_, offset, data, n);
}

Status FileSink::sync() {
  if (::fsync(fd_) != 0) return Status::ioError("write", name_, errno);
  return Status::ok();
}

Status FileSink::close() {
  if (fd_ < 0) return Status::ok();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Status::ioError("close", name_, errno);
  return Status::ok();
}

ReadStream::ReadStream(std::unique_ptr<ByteSource> source, StreamPos expectedSize)
    : source_(std::move(source)) {
  // A source in memory is read in place and needs no windows; the spare
  // window is made at the first far seek that keeps a window as it. A
  // short source gets room for one byte more than it is expected to hold,
  // so that the first read finds its end.
  std::size_t n = 0;
  if (source_->bytesInMemory(n) != nullptr) return;
  constexpr std::size_t Step = 256;
  if (expectedSize != 0 && expectedSize < WindowSize - Step) {
    capacity_ = (static_cast<std::size_t>(expectedSize) / Step + 1) * Step;
  }
  window_.reset(new std::uint8_t[capacity_]);
}

void ReadStream::growWindow() {
  std::unique_ptr<std::uint8_t[]> full(new std::uint8_t[WindowSize]);
  if (windowLength_ != 0) std::memcpy(full.get(), window_.get(), windowLength_);
  window_ = std::move(full);
  capacity_ = WindowSize;
  if (!inPlace_) data_ = window_.get();
}

bool ReadStream::load(std::uint8_t* buffer, std::size_t from, StreamPos offset, StreamPos limit,
                      std::size_t& length) {
  length = from;
  if (from == capacity_ || (endKnown_ && offset >= end_)) return true;
  std::size_t want = capacity_ - from;
  if (offset < limit) want = static_cast<std::size_t>(std::min<StreamPos>(want, limit - offset));
  std::size_t got = 0;
  ++sourceReads_;
  Status s = source_->readAt(offset, buffer + from, want, got);
  if (!s.isOk()) {
    status_ = s;
    windowLength_ = 0;
    spareLength_ = 0;
    return false;
  }
  length = from + got;
  if (got < want) {
    endKnown_ = true;
    end_ = offset + got;
  }
  return true;
}

bool ReadStream::fill(StreamPos pos) {
  if (!status_.isOk()) return false;
  if (endKnown_ && pos >= end_) return false;
  if (!inPlace_ && windowLength_ == 0 && spareLength_ == 0) {
    // A source in memory is read in place: its bytes are the window.
    std::size_t n = 0;
    if (const std::uint8_t* bytes = source_->bytesInMemory(n)) {
      ++sourceReads_;
      inPlace_ = true;
      data_ = bytes;
      windowStart_ = 0;
      windowLength_ = n;
      endKnown_ = true;
      end_ = n;
      return pos < end_;
    }
  }
  if (inPlace_) return false;
  if (!window_) {
    // A source that held its bytes in memory no longer does.
    window_.reset(new std::uint8_t[WindowSize]);
    capacity_ = WindowSize;
  } else if (capacity_ < WindowSize && (sourceReads_ != 0 || pos >= capacity_)) {
    // A short window serves one fill from the start of the source; one that
    // has been filled once did not hold what is asked for now. From here on
    // the stream has full windows.
    growWindow();
  }
  if (pos >= spareStart_ && pos < spareStart_ + spareLength_) {
    std::swap(window_, spare_);
    std::swap(windowStart_, spareStart_);
    std::swap(windowLength_, spareLength_);
    data_ = window_.get();
    return true;
  }
  // Keep some bytes behind pos in the window, but never re-read what lies
  // ahead of the old window twice for nothing: start at most KeepBehind
  // before pos.
  StreamPos start = pos > KeepBehind ? pos - KeepBehind : 0;
  // For a position inside the range, nothing outside it.
  StreamPos limit = ~StreamPos{0};
  if (pos >= rangeBegin_ && pos < rangeEnd_) {
    start = std::max(start, rangeBegin_);
    limit = rangeEnd_;
  }
  const StreamPos windowEnd = windowStart_ + windowLength_;
  std::size_t length = 0;
  if (windowLength_ > 0 && start >= windowStart_ && start < windowEnd) {
    // Reading on: the bytes of the window from start on stay, moved down.
    const std::size_t kept = static_cast<std::size_t>(windowEnd - start);
    std::memmove(window_.get(), window_.get() + (start - windowStart_), kept);
    windowStart_ = start;
    windowLength_ = kept;
    if (!load(window_.get(), kept, start + kept, limit, length)) return false;
    windowLength_ = length;
  } else {
    // A far seek: the window stays as the spare one (two empty windows need
    // no swap, and a small file never needs the spare).
    if (windowLength_ > 0 || spareLength_ > 0) {
      if (!spare_) spare_.reset(new std::uint8_t[WindowSize]);
      std::swap(window_, spare_);
      std::swap(windowStart_, spareStart_);
      std::swap(windowLength_, spareLength_);
    }
    windowStart_ = start;
    windowLength_ = 0;
    data_ = window_.get();
    if (!load(window_.get(), 0, start, limit, length)) return false;
    windowLength_ = length;
  }
  data_ = window_.get();
  return pos < windowStart_ + windowLength_;
}

int ReadStream::getSlow() {
  if (!fill(pos_)) {
    if (endKnown_ && pos_ > end_) pos_ = end_;
    return -1;
  }
  return data_[pos_++ - windowStart_];
}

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
    std::memcpy(out, data_ + offset, take);
    out += take;
    n -= take;
    pos_ += take;
  }
  return true;
}

bool ReadStream::skipSlow(std::size_t n) {
  if (n == 0) return true;
  StreamPos target = pos_ + n;
  // Passing over is fine as long as the last byte passed over exists.
  pos_ = target - 1;
  return get() >= 0;
}

bool ReadStream::atEnd() {
  if (pos_ >= windowStart_ && pos_ < windowStart_ + windowLength_) return false;
  return !fill(pos_);
}

WriteStream::WriteStream(std::unique_ptr<ByteSink> sink)
    : sink_(std::move(sink)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(FirstBufferSize)) {}

void WriteStream::grow() {
  auto full = std::make_unique_for_overwrite<std::uint8_t[]>(BufferSize);
  if (bufferLength_ != 0) std::memcpy(full.get(), buffer_.get(), bufferLength_);
  buffer_ = std::move(full);
  capacity_ = BufferSize;
}

WriteStream::~WriteStream() {
  if (!closed_) close();
}

Status WriteStream::flush(bool durable) {
  if (status_.isOk() && bufferLength_ != 0) {
    status_ = sink_->writeAt(bufferStart_, buffer_.get(), bufferLength_);
  }
  bufferLength_ = 0;
  bufferStart_ = pos_;
  if (status_.isOk() && durable) status_ = sink_->sync();
  return status_;
}

void WriteStream::seek(StreamPos pos) {
  // A place still in the buffer is patched there.
  if (pos >= bufferStart_ && pos <= bufferStart_ + bufferLength_) {
    pos_ = pos;
    return;
  }
  flush();
  pos_ = pos;
  bufferStart_ = pos;
}

void WriteStream::writeSlow(const std::uint8_t* data, std::size_t n) {
  // An empty write may come with no buffer at all (memcpy takes no null).
  if (n == 0 || !status_.isOk()) return;
  const auto at = static_cast<std::size_t>(pos_ - bufferStart_);
  if (at < bufferLength_) {
    // Over bytes already buffered (after a seek back).
    const std::size_t take = std::min(n, bufferLength_ - at);
    std::memcpy(buffer_.get() + at, data, take);
    data += take;
    n -= take;
    pos_ += take;
  }
  // The first write that passes the small buffer makes the full one.
  if (capacity_ < BufferSize && n > capacity_ - bufferLength_) grow();
  while (n > 0) {
    std::size_t room = BufferSize - bufferLength_;
    std::size_t take = std::min(n, room);
    std::memcpy(buffer_.get() + bufferLength_, data, take);
    bufferLength_ += take;
    data += take;
    n -= take;
    pos_ += take;
    if (bufferLength_ == BufferSize && !flush().isOk()) return;
  }
}

Status WriteStream::close() {
  if (closed_) return status_;
  closed_ = true;
  flush();
  Status c = sink_->close();
  if (status_.isOk()) status_ = c;
  return status_;
}

}  // namespace zelt2
