// The Excellon copy: the drill file's holes again in the XNC form that viewers and newer machines
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "outputs/side_files.h"
#include "textnum/short_string.h"

namespace tavrin {

// XNC numbers its tools with two digits.
inline constexpr std::size_t kMaxExcellonTools = 99;

// Reads the drill text run.drillText back (ReadChannel) and writes its holes,
// in its order, as XNC into the side file's work file run.workName
// (WriteChannel, side_files.h), finished and closed for PublishSideFile. The
// header names run.sourceName; one tool per distinct drill text, numbered
// T01.. in order of first use; coordinates in millimetres with five
// decimals, exact for the drill file's 0.0001 inch. More than
// kMaxExcellonTools diameters, a line the drill file should not hold and
// every file failure end the run, leaving no copy behind.
void WriteExcellonCopy(SideFileRun& run);
// False when the drill file's tools hold more than kMaxExcellonTools distinct
// diameter texts: known from the writer's result, before the drill file is
// named, so that the run can refuse the copy while nothing has changed.
bool ExcellonCopyPossible(const DrillResult& drill);
// The refusal of a copy with too many diameters: the message, status 1.
[[noreturn]] void RefuseTooManyExcellonTools();
// The XNC text of a coordinate in 0.0001 inch: "12.25000", "-0.00254".
String255 ExcellonCoordinate(std::int32_t tenThousandths);
// The same, appended to out.
void AppendExcellonCoordinate(std::string& out, std::int32_t tenThousandths);

}  // namespace tavrin
