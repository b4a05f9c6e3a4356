// Calendar dates of Unix times, in UTC: the contact sheet's day groups and the
// panels' date texts.
#pragma once

#include <cstdint>

namespace tintaver::sheet {

struct CivilTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1;  // 1..12
  std::uint8_t day = 1;    // 1..31
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  bool operator==(const CivilTime&) const = default;
};

// The proleptic Gregorian date and time of day of `seconds` since the epoch, UTC.
CivilTime civil_from_unix(std::int64_t seconds);

}  // namespace tintaver::sheet
