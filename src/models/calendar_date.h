#pragma once
// A day of the local calendar, and the system clock's today; a moment of
// the local clock, and its now.

// A day of the local calendar.
struct CalendarDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31

  // The system clock's local date.
  static CalendarDate systemToday();
};

// A moment of the local clock, to the second.
struct LocalMoment {
  CalendarDate date{};
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60

  // The system clock's local date and time.
  static LocalMoment systemNow();
};
