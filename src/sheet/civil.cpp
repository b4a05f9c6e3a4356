#include "sheet/civil.hpp"

#include "util/stop.hpp"

namespace tintaver::sheet {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

// Days from civil in reverse: eras of 400 years (146097 days) counted from 1 March 0000,
// so the leap day falls at the end of each computed year.
CivilTime civil_from_unix(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t second_of_day = seconds - days * 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t m = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * m + 2) / 5 + 1;
  const std::int64_t month = m < 10 ? m + 3 : m - 9;
  if (month < 1 || month > 12) stop("a month between one and twelve");
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  CivilTime t;
  t.year = static_cast<std::int32_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(second_of_day / 3600);
  t.minute = static_cast<std::uint8_t>((second_of_day % 3600) / 60);
  t.second = static_cast<std::uint8_t>(second_of_day % 60);
  return t;
}

}  // namespace tintaver::sheet
