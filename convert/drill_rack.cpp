// The drill rack: the rack file's lines, the choice of a bit for a drill, and the fit of a board.
#include "convert/drill_rack.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "base/run_end.h"
#include "convert/drl_format.h"
#include "dosfile/buffered_file.h"
#include "host/console.h"
#include "textnum/number_text.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kHighestBit = 99;
// Sizes come from decimal text and from the Real6 arithmetic of the drill
// scale: a drill this close to a window's edge or to a tie is on it.
constexpr long double kSameSize = 1e-9L;
constexpr long double kMillimetresPerInch = 25.4L;

// The words of a line up to its comment, split at blanks and tabs, upper-cased.
std::vector<std::string> RackWords(std::string_view line) {
  line = line.substr(0, line.find(';'));
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > i) {
      std::string word(line.substr(i, end - i));
      for (char& c : word) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      words.push_back(word);
    }
    i = end;
  }
  return words;
}

// A plain decimal number: digits with at most one point, at least one digit.
bool ReadDecimal(std::string_view text, long double& value) {
  constexpr std::size_t kMostDigits = 15;
  long double whole = 0;
  long double scale = 1;
  bool point = false;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (++digits > kMostDigits) return false;
      whole = whole * 10 + (c - '0');
      if (point) scale *= 10;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  value = whole / scale;
  return true;
}

// A size with its optional unit behind it; perUnit is then the millimetres
// of one unit of the number, for the tolerances written beside it.
bool ReadSize(std::string_view text, long double& millimetres, long double& perUnit) {
  perUnit = 1;
  if (text.ends_with("MM")) {
    text.remove_suffix(2);
  } else if (text.ends_with("MIL")) {
    text.remove_suffix(3);
    perUnit = kMillimetresPerInch / 1000;
  } else if (text.ends_with("IN")) {
    text.remove_suffix(2);
    perUnit = kMillimetresPerInch;
  }
  long double value = 0;
  if (!ReadDecimal(text, value)) return false;
  millimetres = value * perUnit;
  return true;
}

// "T07 1.0 -0.05 +0.10": the place, the size, then each tolerance at most once.
bool ReadBitLine(const std::vector<std::string>& words, Rack& rack) {
  const std::string_view place = std::string_view(words[0]).substr(1);
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(place.data(), place.data() + place.size(), number);
  if (place.empty() || place.size() > 3 || error != std::errc() ||
      end != place.data() + place.size() || number < 1 || number > kHighestBit) {
    return false;
  }
  for (const RackBit& bit : rack.bits) {
    if (bit.number == number) return false;
  }
  if (words.size() < 2 || words.size() > 4) return false;
  RackBit bit;
  bit.number = static_cast<std::uint8_t>(number);
  long double perUnit = 1;
  if (!ReadSize(words[1], bit.diameter, perUnit) || !(bit.diameter > 0)) return false;
  for (std::size_t n = 2; n < words.size(); ++n) {
    const std::string_view word = words[n];
    long double& side = word.front() == '-' ? bit.minus : bit.plus;
    if ((word.front() != '-' && word.front() != '+') || side >= 0) return false;
    long double value = 0;
    if (!ReadDecimal(word.substr(1), value)) return false;
    side = value * perUnit;
  }
  rack.bits.push_back(bit);
  return true;
}

long double MinusOf(const Rack& rack, const RackBit& bit) {
  return bit.minus >= 0 ? bit.minus : rack.tolerance;
}
long double PlusOf(const Rack& rack, const RackBit& bit) {
  return bit.plus >= 0 ? bit.plus : rack.tolerance;
}

// Of two bits the policy may give, a is the better one.
bool Better(const Rack& rack, const RackBit& a, const RackBit& b, long double diameter) {
  if (rack.rounding == RackRounding::Nearest) {
    const long double da = std::fabs(a.diameter - diameter);
    const long double db = std::fabs(b.diameter - diameter);
    if (std::fabs(da - db) > kSameSize) return da < db;
  }
  if (std::fabs(a.diameter - b.diameter) > kSameSize) {
    // UP takes the smallest bit above the drill, DOWN the largest below it,
    // NEAREST of two as near the smaller.
    return rack.rounding == RackRounding::Down ? a.diameter > b.diameter : a.diameter < b.diameter;
  }
  return a.number < b.number;
}

std::int64_t TenThousandths(long double millimetres) {
  return std::llround(millimetres * 10000);
}

String255 DiameterTextOf(long double millimetres) {
  return DiameterText(RoundToReal6(millimetres).value);
}

}  // namespace

bool ReadRackLine(std::string_view line, Rack& rack) {
  const std::vector<std::string> words = RackWords(line);
  if (words.empty()) return true;
  const std::string& keyword = words[0];
  if (keyword == "TOLERANCE") {
    long double perUnit = 1;
    return words.size() == 2 && ReadSize(words[1], rack.tolerance, perUnit);
  }
  if (keyword == "ROUND") {
    if (words.size() != 2) return false;
    if (words[1] == "NEAREST") {
      rack.rounding = RackRounding::Nearest;
    } else if (words[1] == "UP") {
      rack.rounding = RackRounding::Up;
    } else if (words[1] == "DOWN") {
      rack.rounding = RackRounding::Down;
    } else {
      return false;
    }
    return true;
  }
  if (keyword.front() == 'T') return ReadBitLine(words, rack);
  return false;
}

String255 LoadRackFile(const String255& name, Rack& rack) {
  OpenOnBuffer(WriteChannel, WriteChannelBlock, kReadMode, name.view());
  CheckDosError(name, AccessKind::Read);
  rack = Rack{};
  rack.given = true;
  String255 failure;
  std::uint8_t lineEnd = kLineEndCrLf;
  std::int32_t lineNumber = 0;
  while (!AtEnd(WriteChannel)) {
    String255 line;
    ReadLine(WriteChannel, line, lineEnd);
    CheckDosError(name, AccessKind::Read);
    ++lineNumber;
    if (!ReadRackLine(line.view(), rack)) {
      ScopedNumberFormat plain(0, 0);
      failure = name + " (line " + NumberText(lineNumber) + ": " + line + ")!";
      break;
    }
  }
  CloseFile(WriteChannel);
  return failure;
}

const RackBit* ChooseBit(const Rack& rack, long double diameter) {
  const RackBit* chosen = nullptr;
  for (const RackBit& bit : rack.bits) {
    if (diameter < bit.diameter - MinusOf(rack, bit) - kSameSize) continue;
    if (diameter > bit.diameter + PlusOf(rack, bit) + kSameSize) continue;
    if (rack.rounding == RackRounding::Up && bit.diameter < diameter - kSameSize) continue;
    if (rack.rounding == RackRounding::Down && bit.diameter > diameter + kSameSize) continue;
    if (chosen == nullptr || Better(rack, bit, *chosen, diameter)) chosen = &bit;
  }
  return chosen;
}

Real6 FinishedDrill(const Apertures& apertures, std::uint8_t dcode, const HitSummary& hits,
                    const RunSettings& settings) {
  Real6 drill = DrillDiameter(apertures, dcode, settings.options.scaleDrill, hits.end);
  // The file says its holes are not plated: the correction the user asked
  // for would enlarge every one of them.
  if (settings.options.metallize && !hits.nonPlated && hits.notMetallized[dcode] == 0) {
    Real6Result sum =
        RoundToReal6(Real6ToLongDouble(drill) + Real6ToLongDouble(settings.config.metallization));
    if (sum.overflow) RaiseInputError(InputError::NumberOverflowAfterScale, hits.end);
    drill = sum.value;
  }
  return drill;
}

String255 RackRefusalText(const String255& diameterText, const std::vector<std::uint8_t>& dcodes,
                          std::int32_t holes) {
  ScopedNumberFormat plain(0, 0);
  String255 text = "No drill in the rack for " + diameterText + " mm (";
  for (std::uint8_t dcode : dcodes) {
    text += "D" + NumberText(static_cast<std::int32_t>(dcode)) + ", ";
  }
  text += NumberText(holes) + (holes == 1 ? " hole)!" : " holes)!");
  return text;
}

RackFit FitToRack(const Rack& rack, const HitSummary& hits, const Apertures& apertures,
                  const RunSettings& settings) {
  RackFit fit;
  if (!rack.given) return fit;
  fit.used = true;
  fit.diameterText.resize(256);

  // A drill that no bit takes, by its size: its D-codes and holes.
  struct Refusal {
    long double diameter = 0;
    String255 text;
    std::vector<std::uint8_t> dcodes;
    std::int32_t holes = 0;
  };
  std::vector<Refusal> refusals;
  std::vector<std::uint8_t> unsized;
  for (int d = 0; d <= kLastDCode; ++d) {
    const auto dcode = static_cast<std::uint8_t>(d);
    const std::int32_t holes = hits.dcodes[dcode].count;
    if (holes == 0) continue;
    const Real6 drill = FinishedDrill(apertures, dcode, hits, settings);
    const String255 text = DiameterText(drill);
    // A drill of 0.000 is set at the machine: it is warned of, not fitted.
    if (text == DiameterText(kReal6Zero)) {
      fit.diameterText[dcode] = text;
      unsized.push_back(dcode);
      continue;
    }
    const long double size = Real6ToLongDouble(drill);
    const RackBit* bit = ChooseBit(rack, size);
    if (bit == nullptr) {
      auto same = std::find_if(refusals.begin(), refusals.end(),
                               [&text](const Refusal& r) { return r.text == text; });
      if (same == refusals.end()) {
        same = refusals.insert(refusals.end(), Refusal{size, text, {}, 0});
      }
      same->dcodes.push_back(dcode);
      same->holes += holes;
      continue;
    }
    fit.toolNumber[dcode] = bit->number;
    fit.bitDiameter[dcode] = bit->diameter;
    fit.diameterText[dcode] = DiameterTextOf(bit->diameter);
    if (TenThousandths(size) == TenThousandths(bit->diameter)) continue;
    auto change = std::find_if(fit.changes.begin(), fit.changes.end(), [&](const RackChange& c) {
      return c.number == bit->number && TenThousandths(c.source) == TenThousandths(size);
    });
    if (change == fit.changes.end()) {
      change = fit.changes.insert(fit.changes.end(), RackChange{size, bit->number, bit->diameter,
                                                                fit.diameterText[dcode], 0});
    }
    change->holes += holes;
  }

  if (!refusals.empty()) {
    std::stable_sort(refusals.begin(), refusals.end(),
                     [](const Refusal& a, const Refusal& b) { return a.diameter < b.diameter; });
    ClearStatusLine();
    host::ConsoleErrorCopy copy;
    for (const Refusal& r : refusals) {
      PrintText(RackRefusalText(r.text, r.dcodes, r.holes));
      PrintMessage("\r\n$");
    }
    EndRun(ExitStatus::Failure);
  }

  // The drills of 0.000 take the places the rack leaves free.
  std::array<bool, kHighestBit + 1> taken{};
  for (const RackBit& bit : rack.bits) taken[bit.number] = true;
  std::uint32_t next = 1;
  for (std::uint8_t dcode : unsized) {
    while (next <= kHighestBit && taken[next]) ++next;
    fit.toolNumber[dcode] = next++;
  }

  std::stable_sort(fit.changes.begin(), fit.changes.end(),
                   [](const RackChange& a, const RackChange& b) {
                     if (a.diameter != b.diameter) return a.diameter < b.diameter;
                     if (a.number != b.number) return a.number < b.number;
                     return a.source < b.source;
                   });
  return fit;
}

}  // namespace tavrin
