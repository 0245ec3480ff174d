// The built-in user manual: the text that WriteManual puts into TAVRIN.DOC.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin {

// The whole manual as it is written to disk, byte for byte: Russian text in
// code page 866, lines of at most 70 columns justified to 70, every line (the
// last one too) ending with CR LF, no tabs, no end-of-file character.
std::string_view ManualText();

// The manual's length in bytes, kept with the text. OfferManual compares the
// size of an existing TAVRIN.DOC with it to tell whether the manual is there.
extern const std::uint32_t ManualLength;

}  // namespace tavrin
