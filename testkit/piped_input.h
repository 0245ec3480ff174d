// Standard input replaced by a pipe, for the keyboard code's piped paths.
#pragma once

#include <string_view>

namespace testkit {

// Standard input becomes a pipe that holds bytes and then ends, and the
// keyboard detects it afresh. Fails the test when the pipe cannot be set up.
void PipeToStandardInput(std::string_view bytes);

}  // namespace testkit
