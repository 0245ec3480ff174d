// The option record that steers a run, the settings kept beside it, and the option language.
//
// A run's settings are one RunSettings value: the run driver gathers it from
// the sources in the order command line, configuration file, command line
// again, dialog start (later ones win), and hands it down as a const
// reference; no reader or writer changes it. What only the configuration file
// (and its dialog) sets is its ConfigValueSet. All option lines reaching
// ParseOptions are already upper-cased.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dosfile/buffered_file.h"
#include "textnum/real6.h"
#include "textnum/short_string.h"

namespace tavrin {

// Values of OptionSet::mode.
inline constexpr std::uint8_t kIncrementalMode = 0;
inline constexpr std::uint8_t kAbsoluteMode = 1;

// Values of OptionSet::sortOrder: the order of the tool groups in the drill file.
inline constexpr std::uint8_t kAscendingOrder = 1;
inline constexpr std::uint8_t kDescendingOrder = 2;
inline constexpr std::uint8_t kChaoticOrder = 3;  // the order of the input

// An Excellon input's number format as "-X" gives it ("-XINCH,TZ,2.4"): the
// unit, which zeros the numbers keep (Excellon's LZ and TZ name the zeros
// kept, not those left out) and the digits before and after the point. Each
// part not written is left to the file.
enum class ExcellonUnit : std::uint8_t { Unknown, Inch, Metric };
enum class ExcellonZeros : std::uint8_t { Unknown, Leading, Trailing };
struct ExcellonFormat {
  bool given = false;  // "-X" was written
  ExcellonUnit unit = ExcellonUnit::Unknown;
  ExcellonZeros zeros = ExcellonZeros::Unknown;
  std::uint8_t integers = 0;  // with decimals, 0 when not given
  std::uint8_t decimals = 0;
  friend bool operator==(const ExcellonFormat&, const ExcellonFormat&) = default;
};

// Reads "-X"'s argument: INCH or METRIC, then ",LZ" or ",TZ", then ",I.D"
// (each digit count 1 to 6), the later parts optional. False for anything else.
bool ParseExcellonFormat(std::string_view text, ExcellonFormat& format);

// The option record; copied as one value. Field order and defaults are fixed.
struct OptionSet {
  std::uint8_t mode = kAbsoluteMode;         // "-MA" / "-MI"
  String255 configFile = "TAVRIN.CFG";       // "-C"; empty = no configuration file
  String255 apertureFile;                    // "-A"
  String255 logFile;                         // "-G"; empty = no run log
  Real6 scaleX = kReal6One;                  // "-S", "-SX"; 1.0
  Real6 scaleY = kReal6One;                  // "-S", "-SY"; 1.0
  Real6 scaleDrill = kReal6One;              // "-D" with a number; 1.0
  bool metallize = false;                    // "-MM" / "-MN"
  std::uint8_t sortOrder = kAscendingOrder;  // "-DA", "-DD", "-DC"
  bool dialogStart = false;                  // "-?"
  bool optimizePath = false;                 // "-O" / "-ON": shorter drilling path per tool
  bool drillMap = false;                     // "-V" / "-VN": SVG picture beside the drill file
  bool excellonCopy = false;                 // "-E" / "-EN": XNC copy beside the drill file
  bool drillSlots = false;                   // "-L" / "-LN": each slot drilled as a row of holes
  String255 rackFile;                        // "-R"; empty ("-RN") = no drill rack
  ExcellonFormat excellonFormat;             // "-X": the number format of an Excellon input
  String255 drillFile;                       // "-W"; empty = the input's name with ".DRL"
};

// Settings outside the record, set only by the configuration file and its dialog.
struct ConfigValueSet {
  Real6 metallization = Real6::FromBytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C);  // mm; 0.1
  std::int32_t logSizeLimit = 15000;         // bytes of run log kept
  ShortString<4> defaultExtension = ".GBR";  // given to an input name without one
  ShortString<60> comment;                   // shown in the options block
};

// Everything a run is told: the option record in force, the configuration
// values, and what the files read for the settings taught it.
struct RunSettings {
  OptionSet options;
  ConfigValueSet config;
  bool manualRequested = false;  // "DOC" on the command line or the dialog line
  // The line end of the last line read from the configuration or aperture
  // file: the run log and a configuration file written by the dialog use it.
  std::uint8_t lineEnd = kLineEndCrLf;
  // The program file (DOS form, upper case), as start-up found it: a global
  // configuration file is looked for and written beside it.
  String255 programPath;
};

// Reads the words of an upper-cased option line into options. commandLine is
// true for the program's command line and the dialog start line, false for the
// options line of a configuration file (word 1 "OPTIONS", and a word 2 without
// "-" are then skipped, and "DOC" ignored). On the command line word 1 is skipped
// when it is the input file name (does not start with "-"). Returns false at the
// first word not accepted; the words before it have taken effect. Prints nothing.
// With rejected given, that first word not accepted is left there; with
// manual given, "DOC" on a command line sets it.
bool ParseOptions(std::string_view line, OptionSet& options, bool commandLine,
                  String255* rejected = nullptr, bool* manual = nullptr);

// The usage screen: the two heading lines (the program's name between the
// second and third text) and the option list; "$"-terminated messages, each
// line with its CR LF. The list does not show "-DC" (chaotic order), which is
// accepted all the same.
inline constexpr std::string_view kUsageTitle =
    "This utilite for transfer gerber-file to drl-file\r\n$";
inline constexpr std::string_view kUsageCall = "Use call: $";
inline constexpr std::string_view kUsageArguments = " file_name [options]\r\n$";
inline constexpr std::string_view kOptionListLines[] = {
    "   -MA .............................Absolute mode (default)\r\n$",
    "   -MI ....................................Incremental mode\r\n$",
    "   -MM .......................................Metallization\r\n$",
    "   -MN ....................................No Metallization\r\n$",
    "   -Cfile_name[.CFG] ..Configure file (default: tavrin.cfg)\r\n$",
    "   -C .........................................no Configure\r\n$",
    "   -Afile_name[.GAP] .........................Aperture file\r\n$",
    "   -Gfile_name ...................................write loG\r\n$",
    "   -G .........................................no write loG\r\n$",
    "   -Snumber ..............................Scale Coordinates\r\n$",
    "   -SXnumber ....................................Scale by X\r\n$",
    "   -SYnumber ....................................Scale by Y\r\n$",
    "   -Dnumber ...................................Scale drills\r\n$",
    "   -DA ............................Ascending sort (default)\r\n$",
    "   -DD .....................................Descending sort\r\n$",
    "   -? ...........................................dialog run\r\n$",
    "   -DOC ...............................create Documentation\r\n$",
    "   -O ..................................Optimize drill path\r\n$",
    "   -ON ...........................No optimization (default)\r\n$",
    "   -V ...............................Drill map to .SVG file\r\n$",
    "   -VN ..............................No drill map (default)\r\n$",
    "   -E ...........................Excellon copy to .XNC file\r\n$",
    "   -EN ..........................No Excellon copy (default)\r\n$",
    "   -Wfile_name[.DRL] .......................Drill file name\r\n$",
    "   -Xformat ..........................Excellon input format\r\n$",
    "   -L .................................Drill slots as holes\r\n$",
    "   -LN ..........................No slot drilling (default)\r\n$",
    "   -Rfile_name[.RCK] ............................Drill rack\r\n$",
    "   -RN .............................No drill rack (default)\r\n$",
};
void ShowUsage(const String255& programPath);
// The program's name as the usage screen shows it: the base name of its file,
// lower case, at most 8 characters.
String255 ProgramNameOf(const String255& programPath);
// The 29 lines of the option list alone (also shown by the configuration dialog).
void ShowOptionList();

// Removes every leading blank and tab.
template <std::size_t Cap>
void TrimLeadingBlanks(ShortString<Cap>& text) {
  std::size_t n = 0;
  while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
  text.erase(0, n);
}

// "" stays ""; otherwise a "." is put in front unless there is one, and the
// result is cut to 4 characters: "drl" -> ".drl", "TXT1" -> ".TXT".
ShortString<4> NormalizeExtension(std::string_view extension);

}  // namespace tavrin
