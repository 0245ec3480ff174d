// Fuzz target: the aperture file, and the shape file of its custom apertures.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/aperture_file.h"
#include "convert/aperture_table.h"
#include "fuzz/fuzz_support.h"
#include "options/option_set.h"
#include "testkit/run_buffers.h"

// The input is the aperture file, a NUL byte, then the shape file PAD.CAP
// that a line "6 PAD" of the aperture file draws; without a NUL, the shape
// file is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t apertureSize = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
  fuzzing::PutFile("holes.gap", data, apertureSize);
  const std::size_t shapeStart = nul != nullptr ? apertureSize + 1 : size;
  fuzzing::PutFile("pad.cap", data + shapeStart, size - shapeStart);
  testkit::StartFreshRun();
  RunSettings settings;
  settings.options.apertureFile = fuzzing::FuzzDosName("HOLES.GAP");
  Apertures apertures;
  fuzzing::RunCatchingEnd([&] {
    const String255 failure = LoadApertureFile(settings.options.apertureFile, apertures, settings);
    if (failure.empty()) DeriveDiameters(apertures);
  });
  return 0;
}
