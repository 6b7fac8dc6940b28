// End to end: the program's start, its files and the runs that end before
// the counting (exit codes 0 to 5 for usage, missing files, files that are
// not songs, install tracks that do not exist, refused command lines).

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "app/run_e2e.h"
#include "convert/cutoff_conversion.h"

using namespace zelt2;

using namespace fx;
using namespace e2e;

namespace {

TEST(RunStart, UsageTexts) {
  ScratchDir dir;
  RunResult none = runBinary(dir.path(), {});
  EXPECT_EQ(none.out, banner() + ShortUsage);
  EXPECT_EQ(none.exitCode, 0);

  // The long usage ends the run before any file is opened or created.
  writeFile(dir.path("SONG.RCP"), smallSong());
  for (const char* help : {"-h", "-H", "-?", "/h"}) {
    RunResult r = runBinary(dir.path(), {"SONG,SONG,SONG.TXT", help});
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_EQ(r.out.substr(0, banner().size() + ShortUsage.size() + 1),
              banner() + ShortUsage + "\n")
        << help;
    EXPECT_NE(r.out.find("    -#...       Priority Channel\n"), std::string::npos) << help;
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"});

  // Options but no file name.
  RunResult optionsOnly = runBinary(dir.path(), {"-V20", "-T,SONG"});
  EXPECT_EQ(optionsOnly.out, banner() + ShortUsage);
  EXPECT_EQ(optionsOnly.exitCode, 0);
  EXPECT_EQ(none.err + optionsOnly.err, "");
}

TEST(RunStart, DefaultExtensions) {
  struct Case {
    std::vector<std::string> files;  // made in the scratch directory
    std::string name;                // as typed
    std::string opened;              // "" when nothing opens
  };
  const Case cases[] = {
      {{"NAME.R36"}, "NAME", "NAME.R36"},
      {{"NAME.RCP", "NAME.R36"}, "NAME", "NAME.RCP"},
      {{"name.rcp"}, "name", "name.rcp"},
      {{"name.r36", "name.RCP"}, "name", "name.RCP"},
      // The bare name is never tried.
      {{"NAME"}, "NAME", ""},
      // A dot anywhere, a folder included: opened as it stands.
      {{"d.x/NAME.RCP"}, "d.x/NAME", ""},
      {{"d.x/NAME"}, "d.x/NAME", "d.x/NAME"},
      {{"sub/NAME.RCP"}, "sub/NAME", "sub/NAME.RCP"},
      {{"NAME.RCP"}, "NAME.RCP", "NAME.RCP"},
      {{"NAME.RCP"}, "NAME.rcp", ""},
      // A folder is not a song.
      {{"NAME.RCP/x", "NAME.R36"}, "NAME", "NAME.R36"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const std::string& f : c.files) {
      std::filesystem::create_directories(std::filesystem::path(dir.path(f)).parent_path());
      writeFile(dir.path(f), smallSong());
    }
    RunResult r = runBinary(dir.path(), {c.name, "-N"});
    if (c.opened.empty()) {
      const std::string tried =
          c.name.find('.') != std::string::npos
              ? c.name
              : c.name + ".RCP, " + c.name + ".R36, " + c.name + ".rcp, " + c.name + ".r36";
      EXPECT_EQ(r.out, banner() + "file not found.\nnames tried: " + tried + "\n") << c.name;
      EXPECT_EQ(r.exitCode, 1) << c.name;
    } else {
      EXPECT_EQ(r.out, banner() + (Info(c.opened))) << c.name;
      EXPECT_EQ(r.exitCode, 0) << c.name;
    }
  }
}

TEST(RunStart, FilesThatAreNoSongs) {
  Bytes song = smallSong();
  struct Case {
    const char* what;
    Bytes bytes;
    const char* second = "";  // the line that says what the file is
  };
  const Bytes smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 48};
  const Case cases[] = {
      {"text", Bytes(2000, 'x')},
      {"a Standard MIDI File", smf, "BAD.RCP is a Standard MIDI File: zelt2-scan reads it.\n"},
      {"the twelfth byte 1", poked(song, 11, '1')},
      {"a NUL in the magic", poked(song, 11, 0)},
      {"a header cut short", truncated(song, 1413)},
      {"only the magic", truncated(song, 12)},
      {"empty", Bytes()},
      {"the newer format",
       [] {
         std::string magic = "COME ON MUSIC RECOMPOSER RCP3.0";
         Bytes b(5190, 0);
         std::copy(magic.begin(), magic.end(), b.begin());
         return b;
       }(),
       "BAD.RCP is an RCP3.0 (G36) song: zelt2-scan reads it.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("BAD.RCP"), c.bytes);
    // Every other case with the files of an earlier run there: they are
    // left empty as well.
    if ((&c - cases) % 2 == 1) {
      writeFile(dir.path("BAD.PRT"), Bytes(3000, 'p'));
      writeFile(dir.path("BAD.TXT"), Bytes(70000, 't'));
    }
    RunResult r = runBinary(dir.path(), {"BAD,BAD,BAD.TXT", "-S", "-C"});
    EXPECT_EQ(r.out, banner() + "BAD.RCP isn't RCPfile.\n" + c.second) << c.what;
    EXPECT_EQ(r.exitCode, 2) << c.what;
    // The part and text files were made before the song was read.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BAD.PRT", "BAD.RCP", "BAD.TXT"})) << c.what;
    EXPECT_EQ(readFile(dir.path("BAD.PRT")).size() + readFile(dir.path("BAD.TXT")).size(), 0u)
        << c.what;
    EXPECT_EQ(readFile(dir.path("BAD.RCP")), c.bytes) << c.what;
  }
}

// The part and text files of an earlier run, longer or shorter than the new
// ones, are replaced by bytes the same as a first run's.
TEST(RunStart, OutputFilesOfAnEarlierRun) {
  ScratchDir first;
  writeFile(first.path("SONG.RCP"), smallSong());
  RunResult expected = runBinary(first.path(), {"SONG,SONG,SONG.TXT"});
  ASSERT_EQ(expected.exitCode, 0);
  const Bytes part = readFile(first.path("SONG.PRT"));
  const Bytes text = readFile(first.path("SONG.TXT"));
  ASSERT_FALSE(part.empty());
  ASSERT_FALSE(text.empty());
  for (std::size_t oldSize : {std::size_t{1}, part.size(), std::size_t{200000}}) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), smallSong());
    writeFile(dir.path("SONG.PRT"), Bytes(oldSize, 'p'));
    writeFile(dir.path("SONG.TXT"), Bytes(oldSize, 't'));
    RunResult r = runBinary(dir.path(), {"SONG,SONG,SONG.TXT"});
    EXPECT_EQ(r.out, expected.out) << oldSize;
    EXPECT_EQ(r.exitCode, 0) << oldSize;
    EXPECT_EQ(readFile(dir.path("SONG.PRT")), part) << oldSize;
    EXPECT_EQ(readFile(dir.path("SONG.TXT")), text) << oldSize;
  }
}

TEST(RunStart, InformationLines) {
  struct Case {
    const char* what;
    Bytes song;
    std::vector<std::string> args;
    Info info;
  };
  const Case cases[] = {
      {"names with their extensions",
       smallSong(),
       {"SONG", ",", "PART", ",", "LIST.TXT", "-N"},
       Info("SONG.RCP").prt("PART.PRT").text("LIST.TXT")},
      {"no part file", smallSong(), {"SONG,,LIST.TXT", "-N"}, Info("SONG.RCP").text("LIST.TXT")},
      {"interval given, also the default",
       smallSong(),
       {"SONG", "-N", "-I192"},
       Info("SONG.RCP").settingsLines("Interval: 192\n")},
      {"priority",
       smallSong(),
       {"SONG", "-N", "-#0"},
       Info("SONG.RCP").settingsLines("Priority Tr. 0 2 3 4 5 6 7 8 9 0 10 11 12 13 14 15 \n")},
      {"channels 11 to 16 show one less",
       smallSong(),
       {"SONG", "-N", "-#FA"},
       Info("SONG.RCP").settingsLines("Priority Tr. 15 10 3 4 5 6 7 8 9 0 10 11 12 13 14 15 \n")},
      {"pattern 2 is shown as it is",
       smallSong(),
       {"SONG", "-N", "-P2"},
       Info("SONG.RCP").pattern(2)},
      {"drum option",
       smallSong(),
       {"SONG", "-N", "-D9"},
       Info("SONG.RCP").drums("Drum ch. 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 \n")},
      {"rhythm setting in the song",
       SongBuilder()
           .track(0, exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x1A, 0x15, 0x02, 0x84}))
           .bytes(),
       {"SONG", "-N"},
       Info("SONG.RCP").drums("Drum ch. 0 0 0 0 0 0 0 0 0 1 2 0 0 0 0 0 \n")},
      {"WIN variant",
       SongBuilder().trailer("RCFW").bytes(),
       {"SONG", "-N"},
       Info("SONG.RCP").fileType("Filetype : 18 track version/WIN\n")},
      {"RCF at the very end",
       SongBuilder().trailer("RCF").bytes(),
       {"SONG", "-N"},
       Info("SONG.RCP")},
      {"36 tracks",
       SongBuilder().trackCountCode(36).bytes(),
       {"SONG", "-N"},
       Info("SONG.RCP").fileType("Filetype : 36 track version\n")},
      {"-36 on a 36-track song does nothing",
       SongBuilder().trackCountCode(36).bytes(),
       {"SONG", "-N", "-36"},
       Info("SONG.RCP").fileType("Filetype : 36 track version\n")},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), c.song);
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.out, banner() + c.info) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    // -N: nothing is counted, the named files stay empty, the song as it was.
    for (const std::string& name : dir.entries()) {
      if (name == "SONG.RCP") continue;
      EXPECT_EQ(readFile(dir.path(name)).size(), 0u) << c.what << " " << name;
    }
    EXPECT_EQ(readFile(dir.path("SONG.RCP")), c.song) << c.what;
  }
}

TEST(RunStart, InstallTrackChecks) {
  struct Case {
    const char* what;
    Bytes song;
    std::vector<std::string> args;
    std::string tail;  // after the information lines
    int exitCode;
  };
  const Case cases[] = {
      {"track 20 of 18", smallSong(), {"SONG", "-S20"}, "tr.20 not exist.\n", 3},
      {"the low 8 bits of -S", smallSong(), {"SONG", "-S275"}, "tr.19 not exist.\n", 3},
      {"no blank track", fullSong(), {"SONG", "-S", "-N"}, "Blank track not found.\n", 0},
      // Found, but -N writes no reserve.
      {"a blank track", smallSong(), {"SONG", "-S", "-N"}, "", 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), c.song);
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.out, banner() + (Info("SONG.RCP")) + c.tail) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(readFile(dir.path("SONG.RCP")), c.song) << c.what;
  }
}

TEST(RunStart, AutoSetupFromTheMemo) {
  ScratchDir dir;
  Bytes song =
      SongBuilder().memoLine("@V2 9910210A0123456789ABCDEF").track(0, {note(60, 48, 24)}).bytes();
  writeFile(dir.path("SONG.RCP"), song);
  RunResult r = runBinary(dir.path(), {"SONG"});
  EXPECT_EQ(r.out, banner() + "Auto Setup Mode\n" +
                       (Info("SONG.RCP")
                            .settingsLines("Priority Tr. 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n")
                            .pattern(1)
                            .drums("Drum ch. 0 0 0 0 0 0 0 0 0 1 2 0 0 0 0 0 \n")) +
                       "tr.99 not exist.\n");
  EXPECT_EQ(r.exitCode, 3);

  // -A: the memo is not read.
  RunResult off = runBinary(dir.path(), {"SONG", "-A", "-N"});
  EXPECT_EQ(off.out, banner() + (Info("SONG.RCP")));
}

TEST(RunStart, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"S,P,T", "-A", "-A", "-A", "-A", "-A", "-A", "-A", "-A", "-A", "-A", "-A", "-A", "-A", "-A",
        "-A"},
       "too many items on the command line: 21 (at most 20, the program included).\n"},
      {{"SONG,PART", std::string(128, 'x')}, "argument 2 is longer than 127 characters.\n"},
      {{"SONG,PART", "-I0"}, "-I0: the interval must be 1 to 512 ticks.\n"},
      {{"SONG,PART", "-I513"}, "-I513: the interval must be 1 to 512 ticks.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), smallSong());
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.out, banner() + c.message) << c.message;
    EXPECT_EQ(r.exitCode, 4) << c.message;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"}) << c.message;
  }
}

TEST(RunStart, OutputFilesThatCannotBeMade) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"SONG,nodir/PART"}, "cannot create nodir/PART.PRT: No such file or directory\n"},
      {{"SONG,,nodir/LIST.TXT"}, "cannot create nodir/LIST.TXT: No such file or directory\n"},
      // A part or text file named like the song would empty it.
      {{"SONG.RCP,SONG.RCP"}, "cannot create SONG.RCP: it is the RCP file\n"},
      {{"SONG,,./SONG.RCP"}, "cannot create ./SONG.RCP: it is the RCP file\n"},
      {{"SONG,LIST.TXT,LIST.TXT"}, "cannot create LIST.TXT: it is the part file\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), smallSong());
    std::filesystem::create_directory(dir.path("tmp"));
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.out, banner() + c.message) << c.message;
    EXPECT_EQ(r.exitCode, 5) << c.message;
    EXPECT_EQ(readFile(dir.path("SONG.RCP")), smallSong()) << c.message;
  }
}

TEST(RunStart, FrontEndCall) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  writeFile(dir.path("BAD.RCP"), Bytes(100, 'x'));

  // Quiet: only the cutoff conversion runs, and it prints nothing.
  RunResult r = runBinary(dir.path(), {".", "SONG.RCP", "-S", "-X"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  Bytes after = readFile(dir.path("SONG.RCP"));
  EXPECT_EQ(text(after), text(smallSong()) + CutoffMarker);

  // The messages of exit codes 1 and 2 are still printed; no name: the short usage.
  RunResult missing = runBinary(dir.path(), {".", "NONE.RCP"});
  EXPECT_EQ(missing.out, "file not found.\nnames tried: NONE.RCP\n");
  EXPECT_EQ(missing.exitCode, 1);
  RunResult bad = runBinary(dir.path(), {".", "BAD.RCP"});
  EXPECT_EQ(bad.out, "BAD.RCP isn't RCPfile.\n");
  EXPECT_EQ(bad.exitCode, 2);
  RunResult noName = runBinary(dir.path(), {"."});
  EXPECT_EQ(noName.out, ShortUsage);
  EXPECT_EQ(noName.exitCode, 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BAD.RCP", "SONG.RCP"}));
}

// A first argument that begins with "." is the front-end call only when it
// is "." or a word that is neither a path nor a name on disk; paths such as
// ../songs/A.RCP and ./A.RCP and an existing .A.RCP are songs.
TEST(RunStart, FrontEndCallOrSongName) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("songs"));
  std::filesystem::create_directory(dir.path("work"));
  const std::string work = dir.path("work");
  writeFile(dir.path("songs/A.RCP"), smallSong());
  writeFile(dir.path("work/A.RCP"), smallSong());
  writeFile(dir.path("work/B.RCP"), smallSong());
  writeFile(dir.path("work/.A.RCP"), smallSong());
  const std::string converted = text(smallSong()) + CutoffMarker;
  struct Case {
    std::vector<std::string> args;
    bool frontEnd;
    std::string rcpLine;  // the "RCP : " line of a counting run
  };
  const Case cases[] = {
      // A second name replaces the first: B.RCP is counted, not converted.
      {{"../songs/A.RCP", "B.RCP"}, false, "RCP : B.RCP\n"},
      {{"../songs/A.RCP"}, false, "RCP : ../songs/A.RCP\n"},
      {{"./A.RCP", "-T"}, false, "RCP : ./A.RCP\n"},
      {{".A.RCP"}, false, "RCP : .A.RCP\n"},
      {{".", "B.RCP"}, true, ""},
      {{".fe", "B.RCP"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    for (const char* name : {"songs/A.RCP", "work/A.RCP", "work/B.RCP", "work/.A.RCP"})
      writeFile(dir.path(name), smallSong());
    RunResult r = runBinary(work, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    if (c.frontEnd) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(text(readFile(dir.path("work/B.RCP"))), converted);
    } else {
      EXPECT_EQ(r.out.rfind(banner(), 0), 0u) << r.out;
      EXPECT_NE(r.out.find(c.rcpLine), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("DATA CHECK "), std::string::npos) << r.out;
      for (const char* name : {"songs/A.RCP", "work/A.RCP", "work/B.RCP", "work/.A.RCP"})
        EXPECT_EQ(readFile(dir.path(name)), smallSong()) << name;
    }
  }
  // "..", a folder that is always there, is no front-end call either.
  writeFile(dir.path("work/B.RCP"), smallSong());
  RunResult parent = runBinary(work, {"..", "B.RCP"});
  EXPECT_EQ(parent.out.rfind(banner(), 0), 0u) << parent.out;
  EXPECT_EQ(readFile(dir.path("work/B.RCP")), smallSong());
}

// Whether the system knows the C.UTF-8 locale the test runs the program in.
bool haveUtf8Locale() {
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  bool ok = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  std::setlocale(LC_CTYPE, saved.c_str());
  return ok;
}

TEST(RunStart, TitleOnTheConsole) {
  if (!haveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
  // "【テスト】" in Shift_JIS.
  const std::string sjis = "\x81\x79\x83\x65\x83\x58\x83\x67\x81\x7a";
  const std::string utf8 = "\xe3\x80\x90\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe3\x80\x91";
  std::string padded = sjis;
  padded.resize(64, ' ');
  std::string paddedUtf8 = utf8 + std::string(64 - sjis.size(), ' ');
  struct Case {
    Environment env;
    std::string title;
  };
  const Case cases[] = {
      {{{"LC_ALL", "C.UTF-8"}}, paddedUtf8},
      {{{"LANG", "C.UTF-8"}}, paddedUtf8},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, padded},
      {{}, padded},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), SongBuilder().title(sjis).bytes());
    RunResult r = runBinary(dir.path(), {"SONG", "-N"}, c.env);
    EXPECT_EQ(r.out, banner() + (Info("SONG.RCP").title(c.title)))
        << (c.env.empty() ? "no locale" : c.env[0].second);
  }
  // Bytes that are no Shift_JIS go out as they stand.
  ScratchDir dir;
  const std::string broken = "\x82\x82\x82";
  writeFile(dir.path("SONG.RCP"), SongBuilder().title(broken).bytes());
  RunResult r = runBinary(dir.path(), {"SONG", "-N"}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(r.out, banner() + (Info("SONG.RCP").title(broken)));
}

}  // namespace
