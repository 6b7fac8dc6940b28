// Opening a file to be read only (FileSystem::openForReading): no lock, no
// wait on what is not a regular file, and each failure of its own kind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/byte_stream.h"
#include "io/file_system.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

using namespace zelt2;

namespace {

TEST(OpenForReading, ARegularFileWithItsFactsAndNoLock) {
  fx::ScratchDir dir;
  fx::writeFile(dir / "song.rcp", fx::Bytes{1, 2, 3, 4, 5});
  ::chmod((dir / "song.rcp").c_str(), 0640);
  Result<OpenedSong> opened = realFileSystem().openForReading(dir / "song.rcp");
  ASSERT_TRUE(opened) << opened.status().message();
  const SongFacts& facts = opened->facts;
  ByteSource* source = opened->source.get();
  EXPECT_EQ(facts.size, 5u);
  EXPECT_EQ(facts.mode, 0640u);
  EXPECT_EQ(facts.target, dir / "song.rcp");
  std::uint8_t bytes[8];
  std::size_t got = 0;
  ASSERT_TRUE(source->readAt(1, bytes, sizeof bytes, got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(bytes[0], 2);
  // The file is not locked while the source lives: a run could take it.
  const int other = ::open((dir / "song.rcp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST(OpenForReading, WhatIsNoRegularFileOrIsNotThere) {
  fx::ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("loop2", (dir / "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir / "loop2").c_str()), 0);
  struct Case {
    std::string path;
    StatusKind kind;
    int osError;
  } cases[] = {
      // A FIFO with no writer: refused at once, never waited on.
      {dir / "fifo", StatusKind::Refused, 0},
      {dir / "folder", StatusKind::Refused, 0},
      {dir / "missing", StatusKind::NotFound, ENOENT},
      {dir / "missing/song.rcp", StatusKind::NotFound, ENOENT},
      {dir / "loop1", StatusKind::IoError, ELOOP},
  };
  for (const Case& c : cases) {
    Result<OpenedSong> opened = realFileSystem().openForReading(c.path);
    EXPECT_FALSE(opened) << c.path;
    const Status& status = opened.status();
    EXPECT_EQ(status.kind(), c.kind) << c.path << ": " << status.message();
    EXPECT_EQ(status.osError(), c.osError) << c.path;
    EXPECT_NE(status.message().find(c.path), std::string::npos) << status.message();
  }
}

}  // namespace
