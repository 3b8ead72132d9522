/*
 * Turns the system clock into local calendar fields with the platform's reentrant conversion call,
 * and falls back to the default 1970-01-01 value when that conversion fails.
 */
#include "models/calendar_date.h"

#include <ctime>

CalendarDate CalendarDate::systemToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) return CalendarDate{};
#else
  if (localtime_r(&now, &local) == nullptr) return CalendarDate{};
#endif
  // The C library counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
  return CalendarDate{.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday};
}

LocalMoment LocalMoment::systemNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) return LocalMoment{};
#else
  if (localtime_r(&now, &local) == nullptr) return LocalMoment{};
#endif
  return LocalMoment{.date = {.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday},
                     .hour = local.tm_hour,
                     .minute = local.tm_min,
                     .second = local.tm_sec};
}
