// Shared set-up of the fuzz targets: one private directory, a silent console, a board to convert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "convert/conversion.h"
#include "textnum/short_string.h"

namespace fuzzing {

// Contract: EnterFuzzDirectory, called from LLVMFuzzerInitialize with its
// arguments, makes a private directory under TMPDIR (or /tmp) and sends
// standard output to /dev/null, so that the program's screen costs nothing.
// The program runs inside that directory only during RunCatchingEnd; the
// fuzzer's own files (corpus, logs of -jobs) stay where it was started, and
// crash inputs go there unless -artifact_prefix says otherwise. Files named
// by the targets live in the private directory and are overwritten by every
// input. The directory goes when the fuzzer exits (its runs done, its time
// up); after a crash it stays, beside the crash input, as the input left it.
void EnterFuzzDirectory(int* argc, char*** argv);

// A board on BOARD.GBR in the fuzz directory, with its work files TAVRIN.TMP
// and TAVRIN.TM2 and the input's size for the progress report; a plain
// Gerber board with no apertures, which the caller gives it. Each input
// starts from such a fresh value, after testkit::StartFreshRun.
tavrin::Board FuzzBoard(std::size_t size);

// Ends the run as the program does (EndRun) and aborts, a finding, when a
// work file is left: a run that ended early deletes them in EndRun, a
// finished one has made them the drill file and its side files. Any file
// of the program's work-file forms (TAVRIN*.*, the hidden .tavrin-*) left
// in the fuzz directory counts, also a sibling a side file was made in.
void EndRunLeavingNoWorkFile();

// Runs step inside the private directory and catches the end of a run
// (EndRun, DirectExit): a fuzzed file may end the run anywhere, which is a
// finding only when it crashes.
void RunCatchingEnd(const std::function<void()>& step);

// Writes bytes to the file name in the fuzz directory.
void PutFile(std::string_view name, const std::uint8_t* data, std::size_t size);
void PutFile(std::string_view name, std::string_view bytes);

// The DOS name of a file in the fuzz directory ("C:\TMP\...\NAME").
tavrin::String255 FuzzDosName(std::string_view name);
// True when the file name (as the host spells it) is in the fuzz directory.
bool FuzzFileExists(std::string_view name);
// The whole file name (as the host spells it) of the fuzz directory into
// bytes; false when it cannot be read.
bool ReadFuzzFile(std::string_view name, std::string& bytes);
// Deletes the file name (as the host spells it) of the fuzz directory, if it
// is there: outputs of an earlier input must not pass for this one's.
void RemoveFuzzFile(std::string_view name);

}  // namespace fuzzing
