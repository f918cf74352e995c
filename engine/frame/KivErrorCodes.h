// The engine's error codes, 200 to 260, and their fixed texts. Every layer
// stores one of these as its last error when an operation fails; the API
// reports the code and its text to the host.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// The text of a code: its own text, "Error to create SIP response" for a code
// of the range without one, "Unknown Error" outside 200..260.
std::string ErrorText(int32_t code);

}  // namespace kiv
