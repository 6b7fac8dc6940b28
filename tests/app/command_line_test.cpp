/*
 * Pins down how a command line becomes run settings, an outcome and a refusal message. Most tests
 * share one path: arguments go through parseCommandLine into a fresh RunSettings, and
 * describeSettings turns the result into one line that is compared whole, so a setting changed by
 * accident shows up as well as a wrong one. Two tests stand apart: one checks how arguments are
 * cut into items before they are read, the other the exact usage texts.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings/settings_text.h"

using namespace zelt2;

namespace {

// The arguments as typed: split at blanks, the program path in front.
Arguments typed(const std::string& line) {
  // Because the split is at blanks, this can't produce an empty argument or one with a blank
  // inside; tests that need an empty one build the list directly.
  Arguments args{"zelt2"};
  std::istringstream words(line);
  for (std::string w; words >> w;) args.push_back(w);
  return args;
}

struct ParseCase {
  const char* line;
  // Only departures from the defaults are listed, so "" means nothing changed. That is why "-I192"
  // shows +intervalGiven but no I=.
  const char* settings;  // describeSettings of the result
};

// A name without a separator before it starts again at the first slot, so "SONG PART" ends with
// rcp=PART. Options keep the rest of their argument, commas included: "-T,SONG" sets no name.
TEST(CommandLine, FileNamesAndOptions) {
  // Numbers wrap at 256: 300 gives 44 and -1 gives 255. "-P" takes one character less '0', so with
  // none there 0 - 48 gives -48. In "-#" and "-M", digits 1 to 9 mean 0 to 8, 0 means 9, and A to
  // F mean 10 to 15. A character that is no such digit leaves its "-#" entry alone ("-#Z1" gives
  // 0,0,2) but takes no place in "-M". Each "-D" starts from an empty set, and its digit is the
  // position in the printed row: "-D20" marks positions 2 and 0.
  const ParseCase cases[] = {
      {"", ""},
      {"SONG,PART,LIST", "rcp=SONG prt=PART text=LIST"},
      {"SONG , PART , LIST", "rcp=SONG prt=PART text=LIST"},
      {"SONG*PART*LIST", "rcp=SONG prt=PART text=LIST"},
      {"SONG,,LIST", "rcp=SONG text=LIST"},
      {"SONG PART", "rcp=PART"},
      {"SONG,PART,LIST,MORE,EVEN", "rcp=SONG prt=PART text=LIST"},
      {"SONG -T,PART", "rcp=SONG -showMap"},
      {"-T,SONG", "-showMap"},
      {"dir/my-song.rcp", "rcp=dir/my-song.rcp"},
      {"/tmp/song", "-showMap"},  // "/" starts an option, as "-" does
      {"-V20", "V=20"},
      {"-v20", "V=20"},
      {"-V", "V=0"},
      {"-V300", "V=44"},
      {"-V200", "V=200"},
      {"-V-1", "V=255"},
      {"-V 12", "rcp=12 V=0"},
      {"-S", "S=127"},
      {"-Sx", "S=127"},
      {"-SONG", "S=127"},
      {"-S127", "S=127"},
      {"-S0", ""},
      {"-S05", "S=5"},
      {"-S300", "S=44"},
      {"-P1", "P=1"},
      {"-p2", "P=2"},
      {"-P", "P=-48"},
      {"-#0123", "+priorityGiven #=9,0,1,2,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"-#0", "+priorityGiven #=9,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"-#Z1", "+priorityGiven #=0,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"-#fedcba0987654321FF", "+priorityGiven #=15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0"},
      {"-#", "+priorityGiven"},
      {"-M0A", "M=9,10"},
      {"-m1z2", "M=0,1"},
      {"-D", "D=0000000000000000"},
      {"-D0", ""},
      {"-D9", "D=0000000001000000"},
      {"-D20", "D=1010000000000000"},
      {"-D0 -D1", "D=0100000000000000"},
      {"-dF", "D=0000000000000001"},
      {"-DEBUG", "+debug"},
      {"/DEBUG", "D=0000000000010010"},
      {"-I-DEBUG -I100", "I=100 +intervalGiven +debug"},
      {"-88", "+88"},
      {"-888", "+88"},
      {"-8", ""},
      {"-36", "+36"},
      {"-3", ""},
      {"-0", "unknown=0"},
      {"-1", "unknown=1"},
      {"-0 -2", ""},
      {"-A", "-autoSetup"},
      {"-o", "-allTracks"},
      {"-N", "+skipCheck"},
      {"-c", "+cutoff"},
      {"-X", "+xg"},
      {"-x", "+xg"},
      {"-I100", "I=100 +intervalGiven"},
      {"-I192", "+intervalGiven"},
      {"-i512", "I=512 +intervalGiven"},
      {"-I1", "I=1 +intervalGiven"},
      {"-Q -", ""},
      {"SONG,PART,LIST -V20 -S -P1 -T -88 -C",
       "rcp=SONG prt=PART text=LIST V=20 P=1 S=127 -showMap +cutoff +88"},
  };
  for (const ParseCase& c : cases) {
    // A new object for each case, since options would otherwise carry over into the next line's
    // expected text.
    RunSettings s;
    CommandLineResult r = parseCommandLine(typed(c.line), s);
    EXPECT_EQ(r.outcome, CommandLineOutcome::Run) << c.line << ": " << r.message;
    EXPECT_EQ(describeSettings(s), c.settings) << c.line;
  }
}

TEST(CommandLine, HelpEndsTheParseAtOnce) {
  for (const char* line : {"-h SONG", "-H", "-?", "/h", "-V20 -h -V30"}) {
    RunSettings s;
    EXPECT_EQ(parseCommandLine(typed(line), s).outcome, CommandLineOutcome::LongUsage) << line;
  }
  // Options after the help switch are not looked at.
  RunSettings s;
  parseCommandLine(typed("-V20 -h -V30"), s);
  // Settings read before the help switch stay in place; the early end does not roll them back.
  EXPECT_EQ(s.voiceCapacity, 20);
}

// The item limit comes before any option takes effect: the line with 22 items ends in "-h" and is
// still refused instead of showing help.
TEST(CommandLine, RefusesWhatTheItemListCannotHold) {
  struct Case {
    Arguments args;
    CommandLineOutcome outcome;
    const char* message;
  };
  // The longest argument accepted and the shortest refused. The message counts arguments with the
  // program as 0, so long128 after SONG is argument 2.
  const std::string long127(127, 'a');
  const std::string long128(128, 'a');
  const Case cases[] = {
      // 10 names and 9 separators: 19 items and the program path.
      {typed("a,b,c,d,e,f,g,h,i,j"), CommandLineOutcome::Run, ""},
      {typed("a,b,c,d,e,f,g,h,i,j,"), CommandLineOutcome::Refused,
       "too many items on the command line: 21 (at most 20, the program included)."},
      {typed("-A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A"), CommandLineOutcome::Run,
       ""},
      {typed("-A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -A -h"),
       CommandLineOutcome::Refused,
       "too many items on the command line: 22 (at most 20, the program included)."},
      {Arguments{"zelt2", long127}, CommandLineOutcome::Run, ""},
      {Arguments{"zelt2", "SONG", long128}, CommandLineOutcome::Refused,
       "argument 2 is longer than 127 characters."},
      {typed("SONG -I0"), CommandLineOutcome::Refused, "-I0: the interval must be 1 to 512 ticks."},
      {typed("SONG -I513"), CommandLineOutcome::Refused,
       "-I513: the interval must be 1 to 512 ticks."},
      {typed("SONG -I-192"), CommandLineOutcome::Refused,
       "-I-192: the interval must be 1 to 512 ticks."},
      // Not taken modulo 65536 (which would give 192).
      {typed("SONG -I65728"), CommandLineOutcome::Refused,
       "-I65728: the interval must be 1 to 512 ticks."},
      {typed("SONG -I99999999999999999999999"), CommandLineOutcome::Refused,
       "-I99999999999999999999999: the interval must be 1 to 512 ticks."},
      {typed("SONG -I"), CommandLineOutcome::Refused, "-I: the interval must be 1 to 512 ticks."},
      // The last -I decides.
      {typed("SONG -I0 -I96"), CommandLineOutcome::Run, ""},
  };
  for (const Case& c : cases) {
    RunSettings s;
    CommandLineResult r = parseCommandLine(c.args, s);
    // Labels a failure by the first argument, cut short because it may be 127 characters long.
    std::string shown = c.args.size() > 1 ? c.args[1].substr(0, 40) : "";
    EXPECT_EQ(r.outcome, c.outcome) << shown;
    // Runs must leave the message empty too, so in "-I0 -I96" the bad first interval may leave no
    // trace.
    EXPECT_EQ(r.message, c.message) << shown;
  }
}

// A lone "." or ".x" in first place selects this mode, which sets three switches and takes the
// second argument as the song unsplit. The 300-character name shows that the 127-character limit
// does not apply here.
TEST(CommandLine, FrontEndCall) {
  struct Case {
    Arguments args;
    // Owns its text, unlike the other tables, because one expected value is put together at run
    // time.
    std::string settings;
  };
  const Case cases[] = {
      {{"zelt2", ".", "SONG.RCP"}, "rcp=SONG.RCP +skipCheck +cutoff +frontEnd"},
      // No other argument is read, and the name is taken as it stands.
      {{"zelt2", ".x", "SONG", "-V20", "-h"}, "rcp=SONG +skipCheck +cutoff +frontEnd"},
      {{"zelt2", ".", "/abs/SONG,PART"}, "rcp=/abs/SONG,PART +skipCheck +cutoff +frontEnd"},
      {{"zelt2", "."}, "+skipCheck +cutoff +frontEnd"},
      {{"zelt2", ".", std::string(300, 'n')},
       "rcp=" + std::string(300, 'n') + " +skipCheck +cutoff +frontEnd"},
      // Only the first argument decides.
      {{"zelt2", "SONG", ".", "x"}, "rcp=x"},
      // A path that begins with "." is a song name, and so is a name that
      // is there on disk (".." always is).
      {{"zelt2", "../songs/A.RCP"}, "rcp=../songs/A.RCP"},
      {{"zelt2", "../songs/A.RCP", "B.RCP"}, "rcp=B.RCP"},
      {{"zelt2", "./A.RCP", "-V20"}, "rcp=./A.RCP V=20"},
      {{"zelt2", ".songs/A.RCP"}, "rcp=.songs/A.RCP"},
      {{"zelt2", "./"}, "rcp=./"},
      {{"zelt2", "..", "B.RCP"}, "rcp=B.RCP"},
  };
  for (const Case& c : cases) {
    RunSettings s;
    EXPECT_EQ(parseCommandLine(c.args, s).outcome, CommandLineOutcome::Run) << c.args[1];
    EXPECT_EQ(describeSettings(s), c.settings) << c.args[1];
  }
}

// An item is a name, a separator or a whole option. "*" comes out as ",", an empty argument yields
// nothing, and ",," yields two items. The program path stays first, which is why it counts towards
// the limit of 20.
TEST(CommandLine, Items) {
  EXPECT_EQ(
      tokenizeArguments({"zelt2", "SONG,-T,PART", "A*B", "-X*Y", "", ",,"}),
      (std::vector<std::string>{"zelt2", "SONG", ",", "-T,PART", "A", ",", "B", "-X*Y", ",", ","}));
}

// Compared to the byte, column spacing included. Both forms begin with the same usage line, so a
// change to it must be made in both expected texts.
TEST(CommandLine, UsageTexts) {
  std::ostringstream shortForm;
  printUsage(shortForm, false);
  EXPECT_EQ(shortForm.str(),
            "usage ZELT2 [-Vnn][-Dnn][-T][-0/1/2][-Pn][-Snn][-88] RCPfile,PRTfile,TXTfile\n");
  std::ostringstream longForm;
  printUsage(longForm, true);
  EXPECT_EQ(longForm.str(),
            "usage ZELT2 [-Vnn][-Dnn][-T][-0/1/2][-Pn][-Snn][-88] RCPfile,PRTfile,TXTfile\n"
            "\n"
            "    -A          Auto Setup off\n"
            "    -C          Cutoff Frequency Convert mkII->55\n"
            "    -Dnn        Drum Part Channel(-D9)\n"
            "    -Mnn...     Mute Channel\n"
            "    -N          Voice Reserve Check Pass\n"
            "    -Pn         Exclusive Pattern(-P0)\n"
            "    -Snn        Exclusive Install in Track nn\n"
            "    -T          Voice Map Text Restrain\n"
            "    -Vnn        Sound Module Voice Capacity(-V24)\n"
            "    -X          GS bank to XG bank\n"
            "    -0/1/2      Unknown Program Voice(-2)\n"
            "    -88         SC-88 Program Convert\n"
            "    -36         Track expand(18->36)\n"
            "    -#...       Priority Channel\n");
}

}  // namespace
