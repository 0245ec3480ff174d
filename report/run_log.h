// The run log: with "-G" every run appends what it showed to a size-bounded text file.
#pragma once

#include <cstdint>

#include "options/option_set.h"

namespace tavrin {

struct TimeOfDay;

// Opens the log named by the settings' logFile for appending: a log grown
// beyond their logSizeLimit is first set aside under its "$" backup name; a new or
// empty log gets the banner, the title and a day header, a log last changed
// before today a day header; then the run's empty line. Sets LogOpen and
// LogMirror. The log's own lines end as the last line read from the
// aperture or configuration file did (CR LF when it had none). A failure to
// open or create ends the run with the file error.
void OpenRunLog(const RunSettings& settings);

// Closes the log, writing what is pending, and reports a failure once.
void CloseRunLog();

// Writes the two lines of the day header with today's date (taken when the
// log was opened).
void WriteDayHeader();

// Whether the log's last change was made today (the date taken at opening).
bool LogIsFromToday();

// The current time of day to the nearest second.
void RoundedTimeOfDay(TimeOfDay& time);

// Adds one second to time when hundredths is 50 or more, carrying into the
// minute and hour; 24 hours wrap to hour 0.
void RoundToSecond(TimeOfDay& time, std::uint8_t hundredths);

}  // namespace tavrin
