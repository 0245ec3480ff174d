// The Gerber reader: a state machine run over the bytes of ReadChannelBlock in place, hits out
// through a HitRecorder.
#include "convert/gerber_reader.h"

#include <algorithm>
#include <utility>

#include "base/errors.h"
#include "base/progress.h"
#include "convert/aperture_table.h"
#include "convert/work_files.h"
#include "dosfile/buffered_file.h"
#include "options/option_set.h"

namespace tavrin {

void StartRead(const String255& inputName, String255& workName, bool collectHits) {
  OpenOnBuffer(ReadChannel, ReadChannelBlock, kReadMode, inputName.view());
  CheckDosError(inputName, AccessKind::Read);
  if (collectHits) {
    CreateWorkFileOnBuffer(WriteChannel, WriteChannelBlock, workName);
    CheckDosError(workName, AccessKind::Write);
  }
}

void CloseReadFiles(const String255& workName, bool collectHits) {
  CloseFile(ReadChannel);
  if (collectHits) {
    CloseFile(WriteChannel);
    CheckDosError(workName, AccessKind::Write);
  }
}

namespace {

enum class Command : std::uint8_t { Idle, G, D, X, Y, M, ApertureSelect };
enum class Item : std::uint8_t { None, G, Selection, D, X, Y, M };

constexpr int kMaxNumberText = 255;
constexpr std::int32_t kCoordinateMin = -32768;
constexpr std::int32_t kCoordinateMax = 32767;
constexpr std::uint32_t kLongintMax = 2147483647;

// The number of the item being read, kept as its value rather than its
// text: what the text's checks need (a longint with one leading minus, the
// exact texts "01", "02", "03") follows from these fields.
struct NumberSoFar {
  std::uint16_t length = 0;  // characters, digits and minus signs
  std::uint16_t digits = 0;
  bool negative = false;  // a minus in front
  bool misplacedMinus = false;
  std::uint32_t magnitude = 0;  // capped just above the longint range

  bool IsLongint() const { return digits > 0 && !misplacedMinus && magnitude <= kLongintMax; }
  std::int32_t Value() const {
    return negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
  }
  // The text is exactly "0" and the one digit value.
  bool IsTwoDigitCode(std::uint32_t value) const {
    return length == 2 && digits == 2 && !negative && magnitude == value;
  }
};

enum class ReaderMode : std::uint8_t {
  CollectHits,  // read the input and append one DrillHit per hit to the work file
  CheckOnly,    // read and check a shape file; nothing is written
};

// One read of one file: the place, the plotter state and the hits so far.
class GerberRead {
 public:
  GerberRead(const String255& inputName, String255& workName, ReaderMode mode,
             const Apertures& apertures, const OptionSet& options, std::int64_t inputSize)
      : inputName_(inputName),
        workName_(workName),
        mode_(mode),
        apertures_(apertures),
        options_(options),
        inputSize_(inputSize),
        hits_(WriteChannel, workName, options) {}

  HitSummary Run() {
    Open();
    BufferedFile& in = ReadChannel;
    FileBuffer& block = ReadChannelBlock;
    for (;;) {
      // The file layer is asked only when the block is used up.
      if (block.position >= block.length || block.owner != in.handle) {
        if (AtEnd(in)) break;
        if (PeekBlock(in, 1) == nullptr) {
          CheckDosError(inputName_, AccessKind::Read);
          break;  // the data ended between AtEnd and the refill
        }
        blockEnd_ = PhysicalPosition(in);
      }
      // The bytes of the block, taken in place.
      data_ = block.data;
      at_ = block.position;
      length_ = block.length;
      while (at_ < length_) Handle(data_[at_++]);
      block.position = static_cast<std::uint16_t>(at_);
    }
    // A frame cut off after an item that places or exposes would lose a hole
    // without a word; one of selections and blanks only is dropped quietly.
    if (framePlaces_) RaiseInputError(InputError::UnexpectedEndOfFile, place_);
    Close();
    HitSummary& summary = hits_.Summary();
    summary.end = place_;
    summary.lowestX = lowestX_;
    summary.lowestY = lowestY_;
    return std::move(summary);
  }

 private:
  void Open() {
    StartRead(inputName_, workName_, mode_ == ReaderMode::CollectHits);
    // One is stored one way only, so a byte compare finds it.
    drillScaleOne_ = options_.scaleDrill.bytes == kReal6One.bytes;
    absolute_ = options_.mode == kAbsoluteMode;
  }

  void Close() {
    CloseReadFiles(workName_, mode_ == ReaderMode::CollectHits);
    ProgressPhaseDone();
  }

  void Handle(std::uint8_t b) {
    if (b == '\r' || b == '\n') {
      lineEnd_ = true;
      return;
    }
    if (lineEnd_) {
      ++place_.line;
      place_.frame = 1;
      lineEnd_ = false;
    }
    // Blanks, Ctrl-Z and the NUL bytes a plotter file is padded with stand
    // anywhere, even inside a number.
    if (b == ' ' || b == 26 || b == 0) return;
    Dispatch(b);
  }

  void Dispatch(std::uint8_t b) {
    for (;;) {
      if (command_ == Command::Idle) {
        switch (b) {
          case 'G':
            command_ = Command::G;
            return;
          case 'D':
            command_ = Command::D;
            framePlaces_ = true;
            return;
          case 'X':
            framePlaces_ = true;
            if (FlashFrame()) return;
            command_ = Command::X;
            return;
          case 'Y':
            command_ = Command::Y;
            framePlaces_ = true;
            return;
          case 'M':
            command_ = Command::M;
            return;
          case '*':
            EndOfFrame();
            return;
          default:
            RaiseInputError(InputError::UnknownSymbol, place_);
        }
      }
      if (b >= '0' && b <= '9') {
        if (number_.length >= kMaxNumberText) RaiseInputError(InputError::NumberOverflow, place_);
        ++number_.length;
        ++number_.digits;
        const std::uint64_t next = std::uint64_t{number_.magnitude} * 10 + (b - '0');
        number_.magnitude =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(next, kLongintMax + 1u));
        return;
      }
      if (b == '-') {
        if (number_.length >= kMaxNumberText) RaiseInputError(InputError::NumberOverflow, place_);
        if (number_.length == 0) {
          number_.negative = true;
        } else {
          number_.misplacedMinus = true;
        }
        ++number_.length;
        return;
      }
      if (!CompleteItem(b)) return;
      number_ = NumberSoFar{};
      command_ = Command::Idle;
      // The byte that ended the item starts the next one.
    }
  }

  // A short signed number of at most nine digits at p, without blanks.
  static bool ShortNumber(const std::uint8_t*& p, const std::uint8_t* end, std::int32_t& value) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const std::uint8_t* first = p;
    std::int32_t magnitude = 0;
    while (p < end && static_cast<unsigned>(*p - '0') <= 9) {
      if (p - first == 9) return false;
      magnitude = magnitude * 10 + (*p - '0');
      ++p;
    }
    value = negative ? -magnitude : magnitude;
    return p != first;
  }

  // The frame that makes almost every file, "X<n>Y<n>D0<1..3>*", whole in
  // the block, read in one go; the 'X' is consumed. Anything unusual (a
  // blank, a line end, a long number, a value out of range, the block's
  // end) leaves every state untouched for the byte-by-byte path, which
  // then finds the same items or reports the error at the same place.
  bool FlashFrame() {
    const std::uint8_t* p = data_ + at_;
    const std::uint8_t* end = data_ + length_;
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (!ShortNumber(p, end, x) || p == end || *p++ != 'Y') return false;
    if (!ShortNumber(p, end, y) || end - p < 4) return false;
    if (p[0] != 'D' || p[1] != '0' || p[2] < '1' || p[2] > '3' || p[3] != '*') return false;
    const std::int32_t nextX = absolute_ ? x : currentX_ + x;
    const std::int32_t nextY = absolute_ ? y : currentY_ + y;
    for (std::int32_t v : {x, y, nextX, nextY}) {
      if (v < kCoordinateMin || v > kCoordinateMax) return false;
    }
    // The items as the byte-by-byte path takes them: X (ended by the Y, so
    // Y's start stays), Y (after an X, so X's start stays), D, frame end.
    previousX_ = currentX_;
    currentX_ = static_cast<std::int16_t>(nextX);
    lowestX_ = std::min(lowestX_, currentX_);
    previousY_ = currentY_;
    currentY_ = static_cast<std::int16_t>(nextY);
    lowestY_ = std::min(lowestY_, currentY_);
    dFunction_ = static_cast<std::uint8_t>(p[2] - '0');
    lastItem_ = Item::D;
    frameCoordinates_ = true;
    at_ = static_cast<std::uint32_t>(p + 4 - data_);
    EndOfFrame();
    return true;
  }

  // The number of the current item is complete; false when the byte was consumed.
  bool CompleteItem(std::uint8_t b) {
    if (!number_.IsLongint()) RaiseInputError(InputError::BadNumber, place_);
    const std::int32_t value = number_.Value();
    switch (command_) {
      case Command::G:
        if (value != 54 || b != 'D') RaiseInputError(InputError::UnknownCommand, place_);
        command_ = Command::ApertureSelect;
        lastItem_ = Item::G;
        number_ = NumberSoFar{};
        return false;
      case Command::ApertureSelect:
        SelectAperture(value);
        return true;
      case Command::D:
        if (number_.IsTwoDigitCode(1) || number_.IsTwoDigitCode(2) || number_.IsTwoDigitCode(3)) {
          dFunction_ = static_cast<std::uint8_t>(value);
        } else if (value >= kFirstDCode && value <= kLastDCode && !number_.negative) {
          // A bare D-code selects its aperture as G54 does, as CAM tools write it.
          SelectAperture(value);
          return true;
        } else {
          RaiseInputError(InputError::UnknownCommand, place_);
        }
        lastItem_ = Item::D;
        return true;
      case Command::M:
        if (!number_.IsTwoDigitCode(2)) RaiseInputError(InputError::UnknownCommand, place_);
        dFunction_ = 2;
        selectedDCode_ = 0;
        lastItem_ = Item::M;
        return true;
      case Command::X:
        previousX_ = currentX_;
        currentX_ = NextCoordinate(currentX_, value);
        if (b != 'Y') previousY_ = currentY_;  // Y stays where it was
        lowestX_ = std::min(lowestX_, currentX_);
        lastItem_ = Item::X;
        frameCoordinates_ = true;
        return true;
      case Command::Y:
        previousY_ = currentY_;
        currentY_ = NextCoordinate(currentY_, value);
        if (lastItem_ != Item::X) previousX_ = currentX_;
        lowestY_ = std::min(lowestY_, currentY_);
        lastItem_ = Item::Y;
        frameCoordinates_ = true;
        return true;
      case Command::Idle:
        break;
    }
    return true;
  }

  void SelectAperture(std::int32_t value) {
    if (value < kFirstDCode || value > kLastDCode) RaiseInputError(InputError::BadNumber, place_);
    lastItem_ = Item::Selection;
    selectedDCode_ = static_cast<std::uint8_t>(value);
    // At drill scale 1.0 the drills come from the table itself, so every
    // D-code flashed must be defined; any other scale accepts them all.
    if (drillScaleOne_ && apertures_.For(value)->shape == 0) {
      RaiseInputError(InputError::UnknownDCode, place_);
    }
  }

  // The new position on one axis; a running incremental position that leaves
  // 16 bits is reported rather than wrapped.
  std::int16_t NextCoordinate(std::int16_t current, std::int32_t value) const {
    if (value < kCoordinateMin || value > kCoordinateMax) {
      RaiseInputError(InputError::NumberOverflow, place_);
    }
    std::int32_t next = absolute_ ? value : current + value;
    if (next < kCoordinateMin || next > kCoordinateMax) {
      RaiseInputError(InputError::NumberOverflow, place_);
    }
    return static_cast<std::int16_t>(next);
  }

  void EndOfFrame() {
    if (lastItem_ != Item::Selection) EmitHit();
    lastItem_ = Item::None;
    number_ = NumberSoFar{};
    framePlaces_ = false;
    frameCoordinates_ = false;
    ++place_.frame;
    // The bytes consumed so far: the file position behind the block less
    // the block's unread rest.
    ReportProgress(blockEnd_ - (static_cast<std::int64_t>(length_) - at_), inputSize_);
  }

  void EmitHit() {
    std::int16_t startX = currentX_;
    std::int16_t startY = currentY_;
    switch (dFunction_) {
      case 0:
        RaiseInputError(InputError::UnknownCommand, place_);
      case 1:
        // A draw without coordinates stays where it is: a draw of no length,
        // and so a hole, as every zero-length draw is.
        if (frameCoordinates_) {
          startX = previousX_;
          startY = previousY_;
        }
        break;
      case 3:
        break;
      default:
        return;  // a move
    }
    if (mode_ != ReaderMode::CollectHits) return;
    if (startX != currentX_ || startY != currentY_) {
      // A real draw: a slot as wide as its aperture, or, with an aperture of
      // no width, an outline.
      const ApertureEntry* entry = apertures_.For(selectedDCode_);
      const long double width = entry == nullptr
                                    ? 0.0L
                                    : Real6ToLongDouble(DrillDiameter(apertures_, selectedDCode_,
                                                                      options_.scaleDrill, place_));
      if (width > 0.0L) {
        hits_.RecordSlot(selectedDCode_, startX, startY, currentX_, currentY_, width, place_);
      } else {
        ++hits_.Summary().drawsIgnored;
      }
      return;
    }
    hits_.Record(selectedDCode_, currentX_, currentY_, place_);
  }

  const String255& inputName_;
  String255& workName_;
  ReaderMode mode_;
  const Apertures& apertures_;
  const OptionSet& options_;
  std::int64_t inputSize_;
  HitRecorder hits_;
  ReadPlace place_;
  // The plotter: its position, the start point of a draw, the last G54
  // selection (0 at start and after M02), the modal D function (1, 2, 3; 0
  // before the first one), and the smallest X and Y the position took.
  std::int16_t currentX_ = 0, currentY_ = 0;
  std::int16_t previousX_ = 0, previousY_ = 0;
  std::uint8_t selectedDCode_ = 0;
  std::uint8_t dFunction_ = 0;
  std::int16_t lowestX_ = 0, lowestY_ = 0;
  Command command_ = Command::Idle;
  Item lastItem_ = Item::None;
  NumberSoFar number_;
  bool lineEnd_ = false;
  // The frame so far holds an X, Y or D item.
  bool framePlaces_ = false;
  // The frame so far holds an X or Y item.
  bool frameCoordinates_ = false;
  bool drillScaleOne_ = false;
  bool absolute_ = true;
  // The input's file position just behind the block, taken at each refill.
  std::int64_t blockEnd_ = 0;
  // The block's bytes, the position behind the byte being handled, the length.
  const std::uint8_t* data_ = nullptr;
  std::uint32_t at_ = 0;
  std::uint32_t length_ = 0;
};

}  // namespace

HitSummary ReadGerber(const String255& inputName, String255& workName, const Apertures& apertures,
                      const RunSettings& settings, std::int64_t inputSize) {
  GerberRead read(inputName, workName, ReaderMode::CollectHits, apertures, settings.options,
                  inputSize);
  return read.Run();
}

HitSummary CheckShapeFile(const String255& name, const Apertures& apertures,
                          const RunSettings& settings) {
  String255 noWorkFile;
  GerberRead read(name, noWorkFile, ReaderMode::CheckOnly, apertures, settings.options, 0);
  return read.Run();
}

}  // namespace tavrin
