// The update cards' texts that do not depend on the frame: byte counts as the cards
// write them.
#pragma once

#include <cstdint>
#include <string>

namespace tintaver::app {

// "512 bytes", "1.5 KB", "1024.0 KB" (for 1,048,575 bytes), "1.0 MB", "2.0 GB".
std::string format_byte_size(std::uint64_t bytes);

}  // namespace tintaver::app
