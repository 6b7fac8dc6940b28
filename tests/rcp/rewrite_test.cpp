#include "rcp/rewrite.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "io/file_system.h"
#include "support/failing_source.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

using namespace zelt2;

using namespace fx;

namespace {

// The markers of the phases that rewrite the song; the rewrite appends
// whatever text its job names.
const char* const InstallMarker = "ZELT2 Voice Reserve installed   ";
// The lengths of the markers enter the sums below: InstallMarker has 32 characters, this one 35
// and XgBankMarker 31.
const char* const CutoffMarker = "ZELT2 Cutoff Frequency converted   ";
const char* const Program88Marker = "ZELT2 88program converted   ";
const char* const XgBankMarker = "ZELT2 GS control32 converted   ";

// Where the temporary files go in a test: TMP unset (beside the song), TMP
// naming a folder with a closing separator, TMP without one (the same
// folder).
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
  // Must stay declared before song, whose initializer uses it to build the path.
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
  Status rewrite(Tmp t, const RewriteJob& job, FileSystem& fs = realFileSystem(),
                 ChainMode mode = ChainMode::OnePass) const {
    return rewriteRcpFile(song, tmpValue(t), job, fs, mode);
  }
  // The same, with the commit's warning.
  struct Told {
    Status status;
    std::string warning;
  };
  Told rewriteTold(Tmp t, const RewriteJob& job, FileSystem& fs,
                   ChainMode mode = ChainMode::OnePass) const {
    Result<OpenedSong> opened = fs.openSong(song);
    if (!opened) return {opened.status(), ""};
    RewriteChain chain(fs, *opened->source, song, opened->facts, tmpValue(t), mode);
    Status s = chain.apply(job);
    if (!s) return {s, ""};
    s = chain.commit();
    return {s, chain.warning()};
  }
  // Nothing but the song and the empty tmp/ folder.
  std::string leftovers() const { return joined(dir.list()) + " | " + joined(dir.list("tmp")); }
};
// What leftovers() gives after a clean run: the song and the folder, which is listed with a
// closing slash, then nothing behind the bar because tmp/ is empty.
const std::string Clean = "SONG.RCP tmp/ | ";

// A stage that copies the tracks as they are.
TrackStage copyStage(int tracks = 18) {
  TrackStage stage;
  stage.tracks = tracks;
  stage.quiet = true;
  stage.track = [](int track, ReadStream& in, WriteStream& out, std::ostream&) {
    if (copyTrack(in, out) == TrackWalk::FileEnded) return truncatedSong(in, track);
    return Status::ok();
  };
  return stage;
}

// copyStage with `before` called ahead of its first track.
TrackStage copyStageAfter(std::function<void(ReadStream&, WriteStream&)> before) {
  TrackStage stage = copyStage();
  TrackStep copy = stage.track;
  stage.track = [before, copy](int track, ReadStream& in, WriteStream& out, std::ostream& c) {
    if (track == 1) before(in, out);
    return copy(track, in, out, c);
  };
  return stage;
}

// A stage whose first track fails with `failure`.
TrackStage failingStage(Status failure) {
  TrackStage stage = copyStage();
  stage.track = [failure](int, ReadStream&, WriteStream&, std::ostream&) { return failure; };
  return stage;
}

Bytes withText(Bytes b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// The two tracks given here take 44 + 2 * 4 + 4 = 56 and 44 + 3 * 4 + 4 = 60 bytes. copyBody()
// walks 18 tracks, so it relies on the builder to supply the other 16.
Bytes smallSong(const std::string& trailer = "") {
  return SongBuilder()
      .track(0, {note(60, 48, 40), measureEnd()})
      .track(9, {note(36, 24, 10), rest(24), measureEnd()})
      .trailer(trailer)
      .bytes();
}

// Permission bits including set-id and sticky, without the file type. A file that cannot be looked
// up gives 0, which differs from the modes the tests expect.
unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(CopyRest, CopiesToTheEndInBlocks) {
  const std::size_t start = 100;
  // Lengths on both sides of one 1024-byte block, two full blocks, and a rest that ends inside the
  // third. With 0 there is nothing to copy, and that is a success. The start at 100 shows that
  // copying begins at the stream's position, not at the start of the source.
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
  ReadStream in(std::make_unique<fx::FailingSource>());
  WriteStream out(std::make_unique<MemorySink>());
  // A failed read also delivers no more bytes, as the end of a file does. Taken for the end, it
  // would let a shortened song replace the whole one, so copyRest has to tell the two apart.
  Status s = copyRest(in, out);
  EXPECT_EQ(s.kind(), StatusKind::ReadError);
  EXPECT_EQ(s.message(), "cannot read SONG.RCP: Input/output error");
}

std::ostringstream unread;

RewriteJob jobOf(TrackStage stage, const std::string& marker) {
  RewriteJob job;
  job.stages.push_back(std::move(stage));
  job.console = &unread;
  job.marker = marker;
  return job;
}

// The temporary files' names while a job runs: "<song>.tmp" and six
// characters beside the song, "ZELTTMP." and six in the TMP folder.
bool isTempBesideSong(const std::string& listing) {
  return listing.find("SONG.RCP.tmp") != std::string::npos;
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
    std::string seen;
    RewriteJob job = jobOf(copyStageAfter([&](ReadStream& in, WriteStream& out) {
                             EXPECT_EQ(in.position(), FirstTrackPosition);
                             EXPECT_EQ(out.position(), RcpHeaderSize);
                             seen = joined(d.dir.list()) + " | " + joined(d.dir.list("tmp"));
                           }),
                           c.marker);
    Status s = d.rewrite(c.tmp, job);
    ASSERT_TRUE(s.isOk()) << s.message();
    EXPECT_EQ(hexDiff(withText(old, c.marker), readFile(d.song)), "");
    EXPECT_EQ(modeOf(d.song), 0640u);
    EXPECT_EQ(d.leftovers(), Clean);
    // While the job runs, its file is in the TMP folder, or beside the song.
    if (c.tmp == Tmp::Unset) {
      EXPECT_TRUE(isTempBesideSong(seen)) << seen;
    } else {
      EXPECT_EQ(seen.rfind("SONG.RCP tmp/ | ZELTTMP.", 0), 0u) << seen;
      EXPECT_EQ(seen.size(), std::string("SONG.RCP tmp/ | ZELTTMP.").size() + 6) << seen;
    }
  }
}

TEST(RewriteRcpFile, PatchesTheHeaderAndDropsTheTrailerWhenAsked) {
  const Bytes old = smallSong("RCFW");
  SongDir d(old);
  RewriteJob job = jobOf(copyStage(), "");
  job.patchHeader = [](std::array<std::uint8_t, RcpHeaderSize>& h) { h[TitleOffset] = 'X'; };
  job.keepTrailer = false;
  ASSERT_TRUE(d.rewrite(Tmp::Unset, job).isOk());
  Bytes want = poked(truncated(old, old.size() - 4), TitleOffset, 'X');
  EXPECT_EQ(hexDiff(want, readFile(d.song)), "");
}

// A job's second stage reads what its first wrote: over the track buffer
// in one pass, over the first stage's whole file in the plain chain.
TEST(RewriteRcpFile, SecondStageReadsWhatTheFirstWrote) {
  const StreamPos channelByte = FirstTrackPosition + TrackChannelOffset;
  // Track 1's channel byte: what the stage saw, and the one it writes.
  auto channelStage = [](int* seen, std::uint8_t to) {
    TrackStage stage = copyStage();
    TrackStep copy = stage.track;
    stage.track = [seen, to, copy](int track, ReadStream& in, WriteStream& out, std::ostream& c) {
      if (track != 1) return copy(track, in, out, c);
      TrackHeader th;
      readTrackHeader(in, th);
      *seen = th.channel();
      th.bytes[TrackChannelOffset] = to;
      out.write(th.bytes.data(), TrackHeaderSize);
      RcpEvent e;
      while (readEvent(in, e)) {
        writeEvent(out, e);
        if (isTrackEnd(e)) break;
      }
      return Status::ok();
    };
    return stage;
  };
  for (ChainMode mode : {ChainMode::OnePass, ChainMode::Plain}) {
    for (Tmp tmp : {Tmp::Unset, Tmp::Folder}) {
      SCOPED_TRACE(std::string(tmpName(tmp)) + (mode == ChainMode::Plain ? ", plain" : ""));
      const Bytes old = smallSong("RCFW");
      SongDir d(old);
      int seenFirst = -1;
      int seenSecond = -1;
      RewriteJob job = jobOf(channelStage(&seenFirst, 0x05), CutoffMarker);
      job.stages.push_back(channelStage(&seenSecond, 0x06));
      Status s = d.rewrite(tmp, job, realFileSystem(), mode);
      ASSERT_TRUE(s.isOk()) << s.message();
      EXPECT_EQ(seenFirst, 0x00);
      EXPECT_EQ(seenSecond, 0x05);
      EXPECT_EQ(hexDiff(withText(poked(old, channelByte, 0x06), CutoffMarker), readFile(d.song)),
                "");
      EXPECT_EQ(d.leftovers(), Clean);
    }
  }
}

// Jobs of one chain each read what the one before left; the song changes
// once, at the commit.
TEST(RewriteChain, JobsReadTheFileTheJobBeforeLeftAndTheSongChangesOnce) {
  for (Tmp tmp : {Tmp::Unset, Tmp::Folder}) {
    SCOPED_TRACE(tmpName(tmp));
    const Bytes old = smallSong("RCFW");
    SongDir d(old);
    Result<OpenedSong> song = realFileSystem().openSong(d.song);
    ASSERT_TRUE(song) << song.status().message();
    {
      // The plain chain runs each job at once.
      RewriteChain chain(realFileSystem(), *song->source, d.song, song->facts, d.tmpValue(tmp),
                         ChainMode::Plain);
      EXPECT_FALSE(chain.changed());
      ASSERT_TRUE(chain.apply(jobOf(copyStage(), InstallMarker)).isOk());
      ASSERT_TRUE(chain.apply(jobOf(copyStage(), CutoffMarker)).isOk());
      EXPECT_TRUE(chain.changed());
      EXPECT_EQ(hexDiff(old, readFile(d.song)), "") << "not before the commit";
      // One temporary file at a time.
      EXPECT_EQ(d.dir.list().size() + d.dir.list("tmp").size(), 3u) << d.leftovers();
      Result<std::unique_ptr<ByteSource>> now = chain.current();
      ASSERT_TRUE(now) << now.status().message();
      ReadStream in(std::move(*now));
      Bytes seen(old.size() + 67);
      ASSERT_TRUE(in.read(seen.data(), seen.size()));
      EXPECT_EQ(hexDiff(withText(withText(old, InstallMarker), CutoffMarker), seen), "");
      ASSERT_TRUE(chain.commit().isOk());
    }
    EXPECT_EQ(hexDiff(withText(withText(old, InstallMarker), CutoffMarker), readFile(d.song)), "");
    EXPECT_EQ(d.leftovers(), Clean);

    // A chain that is not committed leaves the song and no file behind.
    {
      RewriteChain chain(realFileSystem(), *song->source, d.song, song->facts, d.tmpValue(tmp));
      ASSERT_TRUE(chain.apply(jobOf(copyStage(), XgBankMarker)).isOk());
    }
    EXPECT_EQ(d.leftovers(), Clean);
  }
}

// Two runs that share TMP never meet: their files have names of their own.
TEST(RewriteChain, RunsSharingTmpDoNotMeet) {
  SongDir a(smallSong("A"));
  const std::string other = a.dir / "OTHER.RCP";
  writeFile(other, smallSong("B"));
  Result<OpenedSong> songA = realFileSystem().openSong(a.song);
  Result<OpenedSong> songB = realFileSystem().openSong(other);
  ASSERT_TRUE(songA && songB);
  const std::string tmp = a.tmpValue(Tmp::Folder);
  RewriteChain chainA(realFileSystem(), *songA->source, a.song, songA->facts, tmp,
                      ChainMode::Plain);
  RewriteChain chainB(realFileSystem(), *songB->source, other, songB->facts, tmp, ChainMode::Plain);
  ASSERT_TRUE(chainA.apply(jobOf(copyStage(), InstallMarker)).isOk());
  ASSERT_TRUE(chainB.apply(jobOf(copyStage(), CutoffMarker)).isOk());
  ASSERT_TRUE(chainA.apply(jobOf(copyStage(), XgBankMarker)).isOk());
  EXPECT_EQ(a.dir.list("tmp").size(), 2u);
  ASSERT_TRUE(chainB.commit().isOk());
  ASSERT_TRUE(chainA.commit().isOk());
  EXPECT_EQ(
      hexDiff(withText(withText(smallSong("A"), InstallMarker), XgBankMarker), readFile(a.song)),
      "");
  EXPECT_EQ(hexDiff(withText(smallSong("B"), CutoffMarker), readFile(other)), "");
  EXPECT_EQ(a.dir.list("tmp").size(), 0u);
}

// Whatever lies at the name the rewrite once used in a shared TMP (another
// user's symbolic link, a hard link, a FIFO, a file) is neither read,
// written, followed nor removed.
TEST(RewriteRcpFile, LeavesFilesPlantedInTmpAlone) {
  const Bytes old = smallSong();
  struct Case {
    const char* name;
    std::function<void(const SongDir&, const std::string& at)> plant;
  } cases[] = {
      {"a symbolic link to a file",
       [](const SongDir& d, const std::string& at) {
         ASSERT_EQ(::symlink((d.dir / "precious").c_str(), at.c_str()), 0);
       }},
      {"a hard link",
       [](const SongDir& d, const std::string& at) {
         ASSERT_EQ(::link((d.dir / "precious").c_str(), at.c_str()), 0);
       }},
      {"a FIFO",
       [](const SongDir&, const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a file", [](const SongDir&, const std::string& at) { writeFile(at, Bytes(10, 0xAA)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongDir d(old);
    writeFile(d.dir / "precious", withText({}, "keep me"));
    const std::string planted = d.dir / "tmp/ZELTTMP.TMP";
    c.plant(d, planted);
    Status s = d.rewrite(Tmp::Folder, jobOf(copyStage(), InstallMarker));
    ASSERT_TRUE(s.isOk()) << s.message();
    EXPECT_EQ(hexDiff(withText(old, InstallMarker), readFile(d.song)), "");
    EXPECT_EQ(readFile(d.dir / "precious"), withText({}, "keep me"));
    EXPECT_EQ(joined(d.dir.list("tmp")), "ZELTTMP.TMP");
  }
}

TEST(RewriteRcpFile, RefusesAReadOnlySong) {
  const Bytes old = smallSong();
  for (unsigned mode : {0444u, 0400u, 0555u, 0u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    SongDir d(old);
    ::chmod(d.song.c_str(), mode);
    Status s = d.rewrite(Tmp::Unset, jobOf(copyStage(), InstallMarker));
    EXPECT_EQ(s.kind(), StatusKind::Refused);
    EXPECT_EQ(s.message(), "cannot rewrite " + d.song + ": the file is read-only");
    ::chmod(d.song.c_str(), 0600);
    EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
    EXPECT_EQ(d.leftovers(), Clean);
  }
  // Anyone who may write it: the owner, the group or the others.
  for (unsigned mode : {0644u, 0464u, 0446u, 0200u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    SongDir d(old);
    ::chmod(d.song.c_str(), mode);
    ASSERT_TRUE(d.rewrite(Tmp::Folder, jobOf(copyStage(), InstallMarker)).isOk());
    EXPECT_EQ(modeOf(d.song), mode);
  }
}

TEST(RewriteRcpFile, RewritesWhereASymbolicLinkLeads) {
  const Bytes old = smallSong();
  for (Tmp tmp : {Tmp::Unset, Tmp::Folder}) {
    SCOPED_TRACE(tmpName(tmp));
    SongDir d(old);
    ::mkdir((d.dir / "real").c_str(), 0700);
    const std::string target = d.dir / "real/SONG.RCP";
    ASSERT_EQ(::rename(d.song.c_str(), target.c_str()), 0);
    ASSERT_EQ(::symlink("real/SONG.RCP", d.song.c_str()), 0);
    Status s = d.rewrite(tmp, jobOf(copyStage(), InstallMarker));
    ASSERT_TRUE(s.isOk()) << s.message();
    EXPECT_TRUE(std::filesystem::is_symlink(d.song));
    EXPECT_EQ(hexDiff(withText(old, InstallMarker), readFile(target)), "");
    EXPECT_EQ(joined(d.dir.list("real")), "SONG.RCP");
    EXPECT_EQ(joined(d.dir.list("tmp")), "");
  }
}

// A TMP folder on another file system: the rename fails with EXDEV, and the
// result is copied beside the song, then renamed in one step.
TEST(RewriteRcpFile, ACrossDeviceRenameCopiesBesideTheSong) {
  struct CrossDevice : FaultyFileSystem {
    std::vector<std::string> renamed;
    Status rename(const std::string& from, const std::string& to) override {
      renamed.push_back(from.substr(from.find_last_of('/') + 1, 8));
      if (from.find("/tmp/ZELTTMP.") != std::string::npos) {
        return Status::ioError("rename " + from + " to", to, EXDEV);
      }
      return FaultyFileSystem::rename(from, to);
    }
  };
  const Bytes old = smallSong("RCFW");
  SongDir d(old);
  ::chmod(d.song.c_str(), 0604);
  CrossDevice fs;
  Status s = d.rewrite(Tmp::Folder, jobOf(copyStage(), XgBankMarker), fs);
  ASSERT_TRUE(s.isOk()) << s.message();
  EXPECT_EQ(fs.renamed, (std::vector<std::string>{"ZELTTMP.", "SONG.RCP"}));
  EXPECT_EQ(hexDiff(withText(old, XgBankMarker), readFile(d.song)), "");
  EXPECT_EQ(modeOf(d.song), 0604u);
  EXPECT_EQ(d.leftovers(), Clean);
}

TEST(RewriteRcpFile, AFailingBodyLeavesTheSongAsItWas) {
  const Bytes whole = smallSong("RCFW");
  // Cut inside the third track: past two track headers of events, into the next.
  const Bytes cut = truncated(whole, FirstTrackPosition + 56 + 60 + 20);
  struct Case {
    const char* name;
    Bytes song;
    TrackStage stage;
    Tmp tmp;
    StatusKind kind;
    std::string message;  // "%s" stands for the song's path
  } cases[] = {
      {"song ends inside track 3", cut, copyStage(), Tmp::Unset, StatusKind::Truncated,
       "test phase: %s ends inside track 3"},
      {"song ends inside track 3", cut, copyStage(), Tmp::Folder, StatusKind::Truncated,
       "test phase: %s ends inside track 3"},
      {"track too long", whole,
       failingStage(
           Status::error(StatusKind::TooLarge, "track 1 would be longer than 65535 bytes")),
       Tmp::Folder, StatusKind::TooLarge, "test phase: track 1 would be longer than 65535 bytes"},
      {"song ends inside its header", truncated(whole, 1000), copyStage(), Tmp::Unset,
       StatusKind::Truncated, "test phase: %s ends inside its header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + tmpName(c.tmp));
    SongDir d(c.song);
    RewriteJob job = jobOf(c.stage, InstallMarker);
    job.phase = "test phase";
    Status s = d.rewrite(c.tmp, job);
    EXPECT_EQ(s.kind(), c.kind);
    std::string want = c.message;
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, d.song);
    EXPECT_EQ(s.message(), want);
    EXPECT_EQ(hexDiff(c.song, readFile(d.song)), "");
    EXPECT_EQ(d.leftovers(), Clean);
  }
}

// One way through the rewrite: where the temporary files lie, and whether the result is written in
// one pass or two. The ways differ in the file operations they use, so faults are tried on each.
struct Route {
  Tmp tmp;
  bool secondPass;
};
std::string routeName(const Route& s) {
  return std::string(tmpName(s.tmp)) + (s.secondPass ? ", with a second pass" : "");
}

// With a second pass: a second stage, in the plain chain (which gives each
// stage a file of its own).
RewriteJob faultJob(const Route& setup) {
  RewriteJob job = jobOf(copyStage(), CutoffMarker);
  if (setup.secondPass) job.stages.push_back(copyStage());
  return job;
}
ChainMode modeOf(const Route& setup) {
  return setup.secondPass ? ChainMode::Plain : ChainMode::OnePass;
}

// Each file operation of the rewrite fails in turn: the song stays as it
// was, nothing is left behind, and the message names a file of the rewrite
// and the cause. Only the folder's open or sync after the rename may fail
// without failing the rewrite: the song is then the new one, and the
// warning names the folder, the cause and the song.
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
      ASSERT_TRUE(d.rewrite(setup.tmp, faultJob(setup), counting, modeOf(setup)).isOk())
          << routeName(setup);
      total = counting.operations();
      EXPECT_EQ(hexDiff(fresh, readFile(d.song)), "");
    }
    ASSERT_GT(total, 8u);
    for (std::uint64_t n = 1; n <= total; ++n) {
      SongDir d(old);
      FaultyFileSystem fs;
      fs.failOperation(n, EIO);
      const SongDir::Told told = d.rewriteTold(setup.tmp, faultJob(setup), fs, modeOf(setup));
      const Status& s = told.status;
      const std::string& warning = told.warning;
      SCOPED_TRACE(routeName(setup) + ", operation " + std::to_string(n) + " (" +
                   fs.failedOperation() + ") fails: " + s.message() + warning);
      const bool afterRename =
          fs.failedOperation() == "openDirectory" || fs.failedOperation() == "syncDirectory";
      if (afterRename) {
        ASSERT_TRUE(s.isOk());
        const std::string action = fs.failedOperation() == "openDirectory"
                                       ? "cannot open directory "
                                       : "cannot sync directory ";
        EXPECT_EQ(warning, action + d.dir.path() + ": " + cause + "; " + d.song +
                               " was replaced, but the change may not yet survive a power cut");
      } else {
        ASSERT_FALSE(s.isOk());
        EXPECT_EQ(warning, "");
        EXPECT_TRUE(s.kind() == StatusKind::IoError || s.kind() == StatusKind::ReadError);
        EXPECT_NE(s.message().find(d.dir.path()), std::string::npos);
        EXPECT_NE(s.message().find(": " + cause), std::string::npos);
      }
      EXPECT_EQ(hexDiff(afterRename ? fresh : old, readFile(d.song)), "");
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
    // A second pass writes the file twice, the first time without the marker.
    const std::int64_t needed = setup.secondPass ? 2 * size - 31 : size;
    for (std::int64_t room : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{65536}, size - 1,
                              size + 5000, needed - 1, needed}) {
      if (room > needed) continue;
      SCOPED_TRACE(routeName(setup) + ", room for " + std::to_string(room) + " of " +
                   std::to_string(needed) + " bytes");
      SongDir d(old);
      FaultyFileSystem fs;
      fs.diskFullAfter(room);
      RewriteJob job = faultJob(setup);
      job.marker = XgBankMarker;
      Status s = d.rewrite(setup.tmp, job, fs, modeOf(setup));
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

// Root writes into any folder: run as root, the rewrite runs in a child
// process under the user and group nobody (65534), which the folder's
// bits (0555) refuse as they would any user.
TEST(RewriteRcpFile, ReadOnlyFolderLeavesTheSongAsItWas) {
  const Bytes old = smallSong();
  SongDir d(old);
  ::chmod(d.dir.path().c_str(), 0555);
  ::chmod(d.song.c_str(), 0644);
  const std::string expected = "cannot create " + d.song + ".tmpXXXXXX: Permission denied";
  auto attempt = [&] {
    Status s = d.rewrite(Tmp::Unset, jobOf(copyStage(), InstallMarker));
    return s.kind() == StatusKind::IoError && s.message() == expected;
  };
  bool refused = false;
  if (::geteuid() != 0) {
    refused = attempt();
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      constexpr uid_t Nobody = 65534;
      const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 &&
                           ::setuid(Nobody) == 0 && ::geteuid() == Nobody;
      ::_exit(!dropped ? 2 : attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "the child could not become the user nobody";
    refused = WEXITSTATUS(status) == 0;
  }
  ::chmod(d.dir.path().c_str(), 0700);
  EXPECT_TRUE(refused) << "expected: " << expected;
  EXPECT_EQ(hexDiff(old, readFile(d.song)), "");
  EXPECT_EQ(d.leftovers(), Clean);
}

}  // namespace
