/*
 * Turns an enumeration value into readable text; a number past the names prints like "variant 7 of
 * 3".
 */
#include "look/enums.hpp"

#include <ostream>

namespace tintaver::look {

void print_variant(std::span<const std::string_view> names, std::size_t value, std::ostream* os) {
  if (value < names.size())
    *os << names[value];
  else
    *os << "variant " << value << " of " << names.size();
}

}  // namespace tintaver::look
