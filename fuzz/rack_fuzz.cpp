// Fuzz target: the rack file, then the choice of a bit for drills of every size around its bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "convert/drill_rack.h"
#include "fuzz/fuzz_support.h"
#include "testkit/run_buffers.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

// A chosen bit's window must hold the drill: the fit never gives a hole a
// bit that the rack's tolerances do not allow.
void CheckChoice(const tavrin::Rack& rack, long double diameter) {
  const tavrin::RackBit* bit = tavrin::ChooseBit(rack, diameter);
  if (bit == nullptr) return;
  const long double minus = bit->minus >= 0 ? bit->minus : rack.tolerance;
  const long double plus = bit->plus >= 0 ? bit->plus : rack.tolerance;
  const long double slack = 1e-9L * (1 + bit->diameter);
  if (diameter < bit->diameter - minus - slack || diameter > bit->diameter + plus + slack) {
    std::abort();
  }
  if (rack.rounding == tavrin::RackRounding::Up && bit->diameter < diameter - slack) std::abort();
  if (rack.rounding == tavrin::RackRounding::Down && bit->diameter > diameter + slack) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  fuzzing::PutFile("shop.rck", data, size);
  testkit::StartFreshRun();
  Rack rack;
  fuzzing::RunCatchingEnd([&] {
    if (!LoadRackFile(fuzzing::FuzzDosName("SHOP.RCK"), rack).empty()) return;
    for (const RackBit& bit : rack.bits) {
      for (const long double offset : {-0.2L, -0.05L, -0.01L, 0.0L, 0.01L, 0.05L, 0.2L}) {
        CheckChoice(rack, bit.diameter + offset);
      }
    }
  });
  return 0;
}
