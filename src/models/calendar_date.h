#pragma once
// A day of the local calendar, and the system clock's today.

// A day of the local calendar.
struct CalendarDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31

  // The system clock's local date.
  static CalendarDate systemToday();
};
