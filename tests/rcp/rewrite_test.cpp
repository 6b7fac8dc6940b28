#include "rcp/rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "rcp/file_system.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

using namespace zelt2;

using namespace fx;

namespace {

// The markers of the phases that rewrite the song; the rewrite appends
// whatever text its job names.
const char* const InstallMarker = "ZELT2 Voice Reserve installed   ";
const char* const CutoffMarker = "ZELT2 Cutoff Frequency converted   ";
const char* const Program88Marker = "ZELT2 88program converted   ";
const char* const XgBankMarker = "ZELT2 GS control32 converted   ";

// Where the pass-1 file goes in a test: TMP unset, TMP naming a folder with
// a closing separator, TMP without one.
enum class Tmp { Unset, Folder, NoSeparator };

const char* tmpName(Tmp t) {
  switch (t) {
    case Tmp::Unset:
      return "TMP unset";
    case Tmp::Folder:
      return "TMP=<dir>/tmp/";
    case Tmp::NoSeparator:
      return "TMP=<dir>/tmp";
  }
  return "";
}

// A scratch directory holding SONG.RCP and an empty folder tmp/.
struct SongDir {
  ScratchDir dir;
  std::string song = dir / "SONG.RCP";

  explicit SongDir(const Bytes& bytes) {
    ::mkdir((dir / "tmp").c_str(), 0700);
    writeFile(song, bytes);
  }
  std::string tmpValue(Tmp t) const {
    switch (t) {
      case Tmp::Unset:
        return "";
      case Tmp::Folder:
        return dir / "tmp/";
      case Tmp::NoSeparator:
        return dir / "tmp";
    }
    return "";
  }
  std::string tempFile(Tmp t) const {
    const std::string v = tmpValue(t);
    return tempPath(v.empty() ? nullptr : v.c_str());
  }
  // Nothing but the song and the empty tmp/ folder.
  std::string leftovers() const { return joined(dir.list()) + " | " + joined(dir.list("tmp")); }
};
const std::string Clean = "SONG.RCP tmp/ | ";

TrackBody copyBody(int tracks = 18) {
  return [tracks](ReadStream& in, WriteStream& out) {
    for (int t = 1; t <= tracks; ++t) {
      if (copyTrack(in, out) == TrackWalk::FileEnded) return truncatedSong(in, t);
    }
    return Status::ok();
  };
}

Bytes withText(Bytes b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

Bytes smallSong(const std::string& trailer = "") {
  return SongBuilder()
      .track(0, {note(60, 48, 40), measureEnd()})
      .track(9, {note(36, 24, 10), rest(24), measureEnd()})
      .trailer(trailer)
      .bytes();
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(TempPath, GluesTheFileNameToTmp) {
  const std::string longValue(300, 'd');
  struct Case {
    const char* tmp;
    std::string want;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"/var/tmp/", "/var/tmp/ZELTTMP.TMP"},
      {"/var/tmp", "/var/tmpZELTTMP.TMP"},  // beside the folder, name beginning with "tmp"
      {"C:\\TMP\\", "C:\\TMP\\ZELTTMP.TMP"},
      {longValue.c_str(), longValue + "ZELTTMP.TMP"},  // kept whole, never cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tempPath(c.tmp), c.want) << (c.tmp ? c.tmp : "(null)");
  }
}

TEST(CopyRest, CopiesToTheEndInBlocks) {
  const std::size_t start = 100;
  for (std::size_t rest : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 3000u}) {
    Bytes src(start + rest);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7);
    ReadStream in(std::make_unique<MemorySource>(src));
    in.seek(start);
    auto sink = std::make_unique<MemorySink>();
    MemorySink* got = sink.get();
    WriteStream out(std::move(sink));
    ASSERT_TRUE(copyRest(in, out).isOk()) << rest;
    out.close();
    EXPECT_EQ(hexDiff(Bytes(src.begin() + start, src.end()), got->bytes()), "") << rest;
    EXPECT_TRUE(in.atEnd()) << rest;
  }
}

TEST(CopyRest, ReportsAReadError) {
  struct FailingSource : ByteSource {
    std::string n = "SONG.RCP";
    Status readAt(StreamPos, std::uint8_t*, std::size_t, std::size_t& got) override {
      got = 0;
      return Status::ioError("read", n, EIO);
    }
    const std::string& name() const override { return n; }
  };
  ReadStream in(std::make_unique<FailingSource>());
  WriteStream out(std::make_unique<MemorySink>());
  Status s = copyRest(in, out);
  EXPECT_EQ(s.kind(), StatusKind::IoError);
  EXPECT_EQ(s.message(), "cannot read SONG.RCP: Input/output error");
}

TEST(RewriteRcpFile, AppendsTheMarkerBehindTheTrailer) {
  const std::string k1024(1024, 'x');
  struct Case {
    std::string trailer;
    std::string marker;
    Tmp tmp;
  } cases[] = {
      {"", InstallMarker, Tmp::Unset},
      {"", InstallMarker, Tmp::Folder},
      {"RCFW", CutoffMarker, Tmp::Unset},  // stays the WIN variant
      {"RCFW", CutoffMarker, Tmp::NoSeparator},
      {std::string("RCFW") + InstallMarker, XgBankMarker, Tmp::Folder},  // markers pile up
      {"", "", Tmp::Unset},  // no marker: the song comes out as it was
      {k1024, Program88Marker, Tmp::Unset},
      {k1024, Program88Marker, Tmp::Folder},
      {std::string(1023, 'y'), XgBankMarker, Tmp::Unset},
      {std::string(1025, 'z'), XgBankMarker, Tmp::Folder},
      {std::string(2048, 'w'), CutoffMarker, Tmp::Unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(tmpName(c.tmp)) + ", trailer of " + std::to_string(c.trailer.size()) +
                 ", marker \"" + c.marker + "\"");
    const Bytes old = smallSong(c.trailer);
    SongDir d(old);
    ::chmod(d.song.c_str(), 0640);
    RewriteJob job;
    job.rcpPath = d.song;
    job.tempPath = d.tempFile(c.tmp);
    job.marker = c.marker;
    std::string seenPass1;
    job.trackBody = [&](ReadStream& in, WriteStream& out) {
      EXPECT_EQ(in.position(), FirstTrackPosition);
      EXPECT_EQ(out.position(), RcpHeaderSize);
      seenPass1 = joined(d.dir.list()) + " | " + joined(d.dir.list("tmp"));
      return copyBody()(in, out);
    };
    Status s = rewriteRcpFile(job);
    ASSERT_TRUE(s.isOk()) << s.message();
    EXPECT_EQ(hexDiff(withText(old, c.marker), readFile(d.song)), "");
    EXPECT_EQ(modeOf(d.song), 0640u);
    EXPECT_EQ(d.leftovers(), Clean);
    // While pass 1 runs, its file is where TMP says, or beside the song.
    switch (c.tmp) {
      case Tmp::Unset:
        EXPECT_NE(seenPass1.find("SONG.RCP.tmp"), std::string::npos) << seenPass1;
        break;
      case Tmp::Folder:
        EXPECT_EQ(seenPass1, "SONG.RCP tmp/ | ZELTTMP.TMP");
        break;
      case Tmp::NoSeparator:
        EXPECT_EQ(seenPass1, "SONG.RCP tmp/ tmpZELTTMP.TMP | ");
        break;
    }
  }
}

TEST(RewriteRcpFile, PatchesTheHeaderAndDropsTheTrailerWhenAsked) {
  const Bytes old = smallSong("RCFW");
  SongDir d(old);
  RewriteJob job;
  job.rcpPath = d.song;
  job.patchHeader = [](std::array<std::uint8_t, RcpHeaderSize>& h) { h[TitleOffset] = 'X'; };
  job.trackBody = copyBody();
  job.keepTrailer = false;
  ASSERT_TRUE(rewriteRcpFile(job).isOk());
  Bytes want = poked(truncated(old, old.size() - 4), TitleOffset, 'X');
  EXPECT_EQ(hexDiff(want, readFile(d.song)), "");
}

// The second pass reads what pass 1 wrote, from its first byte, and writes
// the final file; the rest of the pass-1 file follows it.
TEST(RewriteRcpFile, SecondPassReadsThePass1FileFromItsStart) {
  const StreamPos channelByte = FirstTrackPosition + TrackChannelOffset;
  for (Tmp tmp : {Tmp::Unset, Tmp::Folder}) {
    SCOPED_TRACE(tmpName(tmp));
    const Bytes old = smallSong("RCFW");
    SongDir d(old);
    RewriteJob job;
    job.rcpPath = d.song;
    job.tempPath = d.tempFile(tmp);
    job.marker = CutoffMarker;
    job.trackBody = [&](ReadStream& in, WriteStream& out) {
      Status s = copyBody()(in, out);
      StreamPos end = out.position();
      out.seek(channelByte);
      out.put(0x05);
      out.seek(end);
      return s;
    };
    int seenChannel = -1;
    StreamPos startedAt = 99;
    job.secondPass = [&](ReadStream& in, WriteStream& out) {
      startedAt = in.position();
      std::uint8_t header[RcpHeaderSize];
      if (!in.read(header, RcpHeaderSize)) return Status::error(StatusKind::Truncated, "header");
      out.write(header, RcpHeaderSize);
      TrackHeader th;
      readTrackHeader(in, th);
      seenChannel = th.channel();
      th.bytes[TrackChannelOffset] = 0x06;
      out.write(th.bytes.data(), TrackHeaderSize);
      RcpEvent e;
      while (readEvent(in, e)) {
        out.write(&e.command, 1);
        out.put(e.step);
        out.put(e.gate);
        out.put(e.velocity);
        if (isTrackEnd(e)) break;
      }
      for (int t = 2; t <= 18; ++t) copyTrack(in, out);
      return Status::ok();
    };
    Status s = rewriteRcpFile(job);
    ASSERT_TRUE(s.isOk()) << s.message();
    EXPECT_EQ(startedAt, 0u);
    EXPECT_EQ(seenChannel, 0x05);
    EXPECT_EQ(hexDiff(withText(poked(old, channelByte, 0x06), CutoffMarker), readFile(d.song)), "");
    EXPECT_EQ(d.leftovers(), Clean);
  }
}

TEST(RewriteRcpFile, ReusesAndRemovesALeftoverTempFile) {
  const Bytes old = smallSong();
  SongDir d(old);
  writeFile(d.tempFile(Tmp::Folder), Bytes(10000, 0xAA));
  RewriteJob job{d.song, d.tempFile(Tmp::Folder), {}, copyBody(), true, {}, InstallMarker};
  Status s = rewriteRcpFile(job);
  ASSERT_TRUE(s.isOk()) << s.message();
  EXPECT_EQ(hexDiff(withText(old, InstallMarker), readFile(d.song)), "");
  EXPECT_EQ(d.leftovers(), Clean);
}

TEST(RewriteRcpFile, RefusesASymbolicLinkAtTheTempName) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    const Bytes old = smallSong();
    SongDir d(old);
    const std::string target = d.dir / "precious";
    if (!dangling) writeFile(target, withText({}, "keep me"));
    const std::string link = d.tempFile(Tmp::Folder);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    RewriteJob job{d.song, link, {}, copyBody(), true, {}, InstallMarker};
    Status s = rewriteRcpFile(job);
    EXPECT_EQ(s.kind(), StatusKind::Refused);
    EXPECT_EQ(s.message(), "cannot use " + link + " as the temporary file: it is a symbolic link");
    EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
    if (dangling) {
      EXPECT_FALSE(std::filesystem::exists(target));
    } else {
      EXPECT_EQ(readFile(target), withText({}, "keep me"));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));  // not ours to delete
  }
}

// A name in a shared folder may be a hard link to someone's file: emptying
// it would empty that file.
TEST(RewriteRcpFile, RefusesAHardLinkAtTheTempName) {
  const Bytes old = smallSong();
  SongDir d(old);
  const std::string other = d.dir / "precious";
  writeFile(other, withText({}, "keep me"));
  const std::string temp = d.tempFile(Tmp::Folder);
  ASSERT_EQ(::link(other.c_str(), temp.c_str()), 0);
  RewriteJob job{d.song, temp, {}, copyBody(), true, {}, InstallMarker};
  Status s = rewriteRcpFile(job);
  EXPECT_EQ(s.kind(), StatusKind::Refused);
  EXPECT_EQ(s.message(), "cannot use " + temp + " as the temporary file: it has other names");
  EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
  EXPECT_EQ(readFile(other), withText({}, "keep me"));
  EXPECT_TRUE(std::filesystem::exists(temp));  // not ours to delete
}

TEST(RewriteRcpFile, RefusesATempNameThatIsNotAFile) {
  const Bytes old = smallSong();
  SongDir d(old);
  const std::string temp = d.tempFile(Tmp::Folder);
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);  // must not hang on it either
  RewriteJob job{d.song, temp, {}, copyBody(), true, {}, InstallMarker};
  Status s = rewriteRcpFile(job);
  EXPECT_FALSE(s.isOk());
  EXPECT_NE(s.message().find(temp), std::string::npos) << s.message();
  EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
}

TEST(RewriteRcpFile, RefusesATempFileThatIsTheSong) {
  const Bytes old = smallSong();
  SongDir d(old);
  const std::string temp = d.tempFile(Tmp::Folder);
  ASSERT_EQ(::rename(d.song.c_str(), temp.c_str()), 0);  // a song named ZELTTMP.TMP in TMP
  RewriteJob job{temp, temp, {}, copyBody(), true, {}, InstallMarker};
  Status s = rewriteRcpFile(job);
  EXPECT_EQ(s.kind(), StatusKind::Refused);
  EXPECT_EQ(s.message(), "cannot use " + temp + " as the temporary file: it is the song");
  EXPECT_EQ(hexDiff(old, readFile(temp)), "");
  EXPECT_EQ(d.leftovers(), "tmp/ | ZELTTMP.TMP");
}

TEST(RewriteRcpFile, ASecondRunWithTheSameTmpIsRefused) {
  const Bytes old = smallSong();
  SongDir d(old);
  const std::string temp = d.tempFile(Tmp::Folder);
  Status held;
  auto otherRun = realFileSystem().createLocked(temp, held);
  ASSERT_TRUE(held.isOk()) << held.message();

  RewriteJob job{d.song, temp, {}, copyBody(), true, {}, InstallMarker};
  Status s = rewriteRcpFile(job);
  EXPECT_EQ(s.kind(), StatusKind::Busy);
  EXPECT_EQ(s.message(), "cannot use " + temp + " as the temporary file: another run is using it");
  EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
  EXPECT_TRUE(std::filesystem::exists(temp));  // the other run's file is left alone

  ASSERT_TRUE(otherRun->close().isOk());
  s = rewriteRcpFile(job);
  ASSERT_TRUE(s.isOk()) << s.message();
  EXPECT_EQ(hexDiff(withText(old, InstallMarker), readFile(d.song)), "");
}

// The TMP file is deleted while this run still holds its lock, on a failure
// as on success: a second run that locks the name in between would
// otherwise write into a file that the first run then deletes under it.
TEST(RewriteRcpFile, DeletesTheTmpFileUnderItsLock) {
  struct LockProbe : FaultyFileSystem {
    std::string watched;
    std::vector<bool> lockedAtDelete;
    Status remove(const std::string& path) override {
      if (path == watched) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        lockedAtDelete.push_back(locked);
      }
      return FaultyFileSystem::remove(path);
    }
  };
  const TrackBody failing = [](ReadStream&, WriteStream&) {
    return Status::error(StatusKind::TooLarge, "track 1 would be longer than 65535 bytes");
  };
  struct Case {
    const char* name;
    TrackBody body;
    bool secondPass;
  } cases[] = {
      {"the rewrite succeeds", copyBody(), false},
      {"the rewrite with a second pass succeeds", copyBody(), true},
      {"the track body fails", failing, false},
      {"the second pass fails", copyBody(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes old = smallSong();
    SongDir d(old);
    RewriteJob job{d.song, d.tempFile(Tmp::Folder), {}, c.body, true, {}, CutoffMarker};
    if (c.secondPass) {
      job.secondPass = std::string(c.name).find("fails") != std::string::npos
                           ? failing
                           : [](ReadStream& in, WriteStream& out) { return copyRest(in, out); };
    }
    LockProbe fs;
    fs.watched = job.tempPath;
    Status s = rewriteRcpFile(job, fs);
    EXPECT_EQ(s.isOk(), std::string(c.name).find("fails") == std::string::npos) << s.message();
    EXPECT_EQ(fs.lockedAtDelete, std::vector<bool>{true});
    EXPECT_EQ(d.leftovers(), Clean);
  }
}

TEST(RewriteRcpFile, AFailingBodyLeavesTheSongAsItWas) {
  const Bytes whole = smallSong("RCFW");
  // Cut inside the third track: past two track headers of events, into the next.
  const Bytes cut = truncated(whole, FirstTrackPosition + 56 + 60 + 20);
  struct Case {
    const char* name;
    Bytes song;
    TrackBody body;
    Tmp tmp;
    StatusKind kind;
    std::string message;  // "%s" stands for the song's path
  } cases[] = {
      {"song ends inside track 3", cut, copyBody(), Tmp::Unset, StatusKind::Truncated,
       "%s ends inside track 3"},
      {"song ends inside track 3", cut, copyBody(), Tmp::Folder, StatusKind::Truncated,
       "%s ends inside track 3"},
      {"track too long", whole,
       [](ReadStream&, WriteStream&) {
         return Status::error(StatusKind::TooLarge, "track 1 would be longer than 65535 bytes");
       },
       Tmp::Folder, StatusKind::TooLarge, "track 1 would be longer than 65535 bytes"},
      {"song ends inside its header", truncated(whole, 1000), copyBody(), Tmp::Unset,
       StatusKind::Truncated, "%s ends inside its header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + tmpName(c.tmp));
    SongDir d(c.song);
    RewriteJob job{d.song, d.tempFile(c.tmp), {}, c.body, true, {}, InstallMarker};
    Status s = rewriteRcpFile(job);
    EXPECT_EQ(s.kind(), c.kind);
    std::string want = c.message;
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, d.song);
    EXPECT_EQ(s.message(), want);
    EXPECT_EQ(hexDiff(c.song, readFile(d.song)), "");
    EXPECT_EQ(d.leftovers(), Clean);
  }
}

struct Route {
  Tmp tmp;
  bool secondPass;
};
std::string routeName(const Route& s) {
  return std::string(tmpName(s.tmp)) + (s.secondPass ? ", with a second pass" : "");
}

RewriteJob faultJob(const SongDir& d, const Route& setup) {
  RewriteJob job{d.song, d.tempFile(setup.tmp), {}, copyBody(), true, {}, CutoffMarker};
  if (setup.secondPass) {
    job.secondPass = [](ReadStream& in, WriteStream& out) {
      std::uint8_t header[RcpHeaderSize];
      if (!in.read(header, RcpHeaderSize)) return truncatedSong(in, 0);
      out.write(header, RcpHeaderSize);
      return copyBody()(in, out);
    };
  }
  return job;
}

// Each file operation of the rewrite fails in turn: the song stays as it
// was (or is the whole new one when only the directory sync after the
// rename failed), nothing is left behind, and the message names a file of
// the rewrite and the cause.
TEST(RewriteRcpFile, EachFailingOperationLeavesTheSongWhole) {
  const Bytes old = smallSong("RCFW");
  const Bytes fresh = withText(old, CutoffMarker);
  const std::string cause = std::strerror(EIO);
  for (const Route& setup : {Route{Tmp::Unset, false}, Route{Tmp::Unset, true},
                             Route{Tmp::Folder, false}, Route{Tmp::Folder, true}}) {
    std::uint64_t total = 0;
    {
      SongDir d(old);
      FaultyFileSystem counting;
      ASSERT_TRUE(rewriteRcpFile(faultJob(d, setup), counting).isOk()) << routeName(setup);
      total = counting.operations();
      EXPECT_EQ(hexDiff(fresh, readFile(d.song)), "");
    }
    ASSERT_GT(total, 8u);
    for (std::uint64_t n = 1; n <= total; ++n) {
      SongDir d(old);
      FaultyFileSystem fs;
      fs.failOperation(n, EIO);
      Status s = rewriteRcpFile(faultJob(d, setup), fs);
      SCOPED_TRACE(routeName(setup) + ", operation " + std::to_string(n) + " (" +
                   fs.failedOperation() + ") fails: " + s.message());
      ASSERT_FALSE(s.isOk());
      EXPECT_EQ(s.kind(), StatusKind::IoError);
      EXPECT_NE(s.message().find(d.dir.path()), std::string::npos);
      EXPECT_NE(s.message().find(": " + cause), std::string::npos);
      const bool afterRename = fs.failedOperation() == "syncDirectory";
      EXPECT_EQ(hexDiff(afterRename ? fresh : old, readFile(d.song)), "");
      EXPECT_EQ(s.message().ends_with("(" + d.song + " was replaced)"), afterRename);
      EXPECT_EQ(d.leftovers(), Clean);
    }
  }
}

TEST(RewriteRcpFile, AFullDiskLeavesTheSongAsItWas) {
  // Larger than one stream buffer, so that the disk fills inside a file.
  std::vector<Event> many(20000, note(60, 1, 1));
  const Bytes old = SongBuilder().track(0, many).trailer("RCFW").bytes();
  const Bytes fresh = withText(old, XgBankMarker);
  for (const Route& setup :
       {Route{Tmp::Unset, false}, Route{Tmp::Folder, false}, Route{Tmp::Unset, true}}) {
    const std::int64_t size = static_cast<std::int64_t>(fresh.size());
    const std::int64_t needed = setup.tmp == Tmp::Unset && !setup.secondPass ? size : 2 * size - 31;
    for (std::int64_t room : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{65536}, size - 1,
                              size + 5000, needed - 1, needed}) {
      if (room > needed) continue;
      SCOPED_TRACE(routeName(setup) + ", room for " + std::to_string(room) + " of " +
                   std::to_string(needed) + " bytes");
      SongDir d(old);
      FaultyFileSystem fs;
      fs.diskFullAfter(room);
      RewriteJob job = faultJob(d, setup);
      job.marker = XgBankMarker;
      Status s = rewriteRcpFile(job, fs);
      if (room == needed) {
        ASSERT_TRUE(s.isOk()) << s.message();
        EXPECT_EQ(hexDiff(fresh, readFile(d.song)), "");
      } else {
        ASSERT_FALSE(s.isOk());
        EXPECT_EQ(s.message().rfind("cannot write " + d.dir.path(), 0), 0u) << s.message();
        EXPECT_NE(s.message().find(": No space left on device"), std::string::npos) << s.message();
        EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
      }
      EXPECT_EQ(d.leftovers(), Clean);
    }
  }
}

TEST(RewriteRcpFile, ReadOnlyFolderLeavesTheSongAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const Bytes old = smallSong();
  SongDir d(old);
  ::chmod(d.dir.path().c_str(), 0555);
  RewriteJob job{d.song, "", {}, copyBody(), true, {}, InstallMarker};
  Status s = rewriteRcpFile(job);
  ::chmod(d.dir.path().c_str(), 0700);
  EXPECT_EQ(s.kind(), StatusKind::IoError);
  EXPECT_EQ(s.message(), "cannot create " + d.song + ".tmpXXXXXX: Permission denied");
  EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
  EXPECT_EQ(d.leftovers(), Clean);
}

}  // namespace
