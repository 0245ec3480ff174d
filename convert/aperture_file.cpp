// Reading an aperture file into the table, with the aperture wheel's position to D-code map.
#include "convert/aperture_file.h"

#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "convert/gerber_reader.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kLastShape = 8;
constexpr std::size_t kMaxCustomName = 8;

// A name that DOS opens as a device in any directory and with any extension:
// reading "CON" or "AUX" as a shape file would wait for a keyboard or a
// serial port for ever. COM3 and COM4 have no port here, so they stay the
// shape files they always were.
bool NamesDevice(std::string_view name) {
  const String255 device = ReservedDeviceOf(name);
  return !device.empty() && device != "COM3" && device != "COM4";
}

// A number of the aperture file within its field's range; the parser itself
// keeps only the low bits, which would turn 300 into 44.
bool ParseInRange(std::string_view text, std::int32_t low, std::int32_t high, std::int32_t& value) {
  return ParseNumber(text, value) == 0 && value >= low && value <= high;
}

// The D-code of an aperture position: the wheel puts D70 to D73 between the
// tens, so positions and D-codes part in three ranges.
std::uint8_t DCodeOfPosition(std::uint8_t position, std::uint8_t counted) {
  if (position == 20 || position == 21) return static_cast<std::uint8_t>(position + 50);
  if (position >= 22 && position <= 31) return static_cast<std::uint8_t>(position - 2);
  if (position == 32 || position == 33) return static_cast<std::uint8_t>(position + 40);
  if (position >= 34 && position <= 73) return static_cast<std::uint8_t>(position - 4);
  if (position >= 74) return position;
  return counted;
}

// A custom aperture is as wide as its shape file draws it below the origin:
// twice the nearer of the lowest X and the lowest Y, when both are negative.
std::int32_t CustomApertureSize(const HitSummary& shape) {
  if (shape.lowestX >= 0 || shape.lowestY >= 0) return 0;
  return 2 * std::abs(static_cast<std::int32_t>(std::max(shape.lowestX, shape.lowestY)));
}

// One aperture line into its entry; false when the line breaks the format.
bool ReadApertureLine(const String255& line, ApertureEntry& entry, Apertures& apertures,
                      const RunSettings& settings) {
  std::int32_t shape = 0;
  if (!ParseInRange(ExtractWord(line.view(), 1).view(), 0, kLastShape, shape)) return false;
  entry.shape = static_cast<std::uint8_t>(shape);
  const std::uint8_t words = WordCount(line.view());
  if (shape == kCustomShape) {
    String255 name = ExtractWord(line.view(), 2);
    if (words != 2 || name.size() > kMaxCustomName) return false;
    UpperCase(name);
    if (NamesDevice(name.view())) return false;
    const String255 shapeFile = name + ".CAP";
    std::vector<String255>& shapeFiles = apertures.shapeFiles;
    if (std::find(shapeFiles.begin(), shapeFiles.end(), shapeFile) == shapeFiles.end()) {
      shapeFiles.push_back(shapeFile);
    }
    const std::int32_t size = CustomApertureSize(CheckShapeFile(shapeFile, apertures, settings));
    if (size > 32767) return false;
    entry.size1 = entry.size2 = static_cast<std::int16_t>(size);
    return true;
  }
  std::int32_t size1 = 0, size2 = 0;
  if (words != 3) return false;
  if (!ParseInRange(ExtractWord(line.view(), 2).view(), -32768, 32767, size1)) return false;
  if (!ParseInRange(ExtractWord(line.view(), 3).view(), -32768, 32767, size2)) return false;
  entry.size1 = static_cast<std::int16_t>(size1);
  entry.size2 = static_cast<std::int16_t>(size2);
  return true;
}

}  // namespace

String255 LoadApertureFile(const String255& name, Apertures& apertures, RunSettings& settings) {
  OpenOnBuffer(WriteChannel, WriteChannelBlock, kReadMode, name.view());
  CheckDosError(name, AccessKind::Read);

  apertures.shapeFiles.clear();
  std::uint8_t position = 9;
  std::uint8_t dcode = 9;
  std::uint8_t& highest = apertures.highestPosition;
  highest = 9;
  String255 failure;
  while (!AtEnd(WriteChannel)) {
    String255 line;
    ReadLine(WriteChannel, line, settings.lineEnd);
    CheckDosError(name, AccessKind::Read);
    bool good = true;
    if (position == 9) {
      std::int32_t count = 0;
      good = ParseInRange(line.view(), 0, 255, count);
      // A count that passes the last position fills them all rather than
      // wrapping below the first.
      if (good) highest = static_cast<std::uint8_t>(std::min(count + 9, kLastDCode));
    } else if (position > highest || position == 0) {
      break;  // the line behind the last position is read and ignored
    } else {
      good = ReadApertureLine(line, *apertures.For(dcode), apertures, settings);
    }
    if (!good) {
      failure = name + " (" + line + ")!";
      break;
    }
    ++position;
    ++dcode;
    dcode = DCodeOfPosition(position, dcode);
  }
  CloseFile(WriteChannel);
  return failure;
}

}  // namespace tavrin
