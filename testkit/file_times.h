// File times for fixtures: a file dated as a test needs it.
#pragma once

#include <string>

namespace testkit {

// Sets the file's last change (and last access) to a local date and time,
// whatever daylight saving says of that date. Fails the test when the file
// cannot take it.
void SetModificationTime(const std::string& path, int year, int month, int day, int hour = 12,
                         int minute = 0, int second = 0);

}  // namespace testkit
