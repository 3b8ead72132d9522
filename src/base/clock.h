#pragma once
// The clock and the UUID source behind seams, so that code stamping dates or
// drawing identities stays pure and tests can fix both.
#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace base {

// A day of the local calendar.
struct LocalDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

// Where the current time comes from.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant.
  virtual std::chrono::system_clock::time_point now() const = 0;
  // The local calendar date of the current instant.
  virtual LocalDate today() const = 0;
};

// The machine's clock and its local time zone.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override;
  LocalDate today() const override;
};

// A clock that always tells the same date (midnight UTC of it as `now`).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalDate date) : date_(date) {}
  std::chrono::system_clock::time_point now() const override;
  LocalDate today() const override { return date_; }

 private:
  LocalDate date_;
};

// The process's system clock.
const Clock& systemClock();

// Where new random identities come from.
class UuidSource {
 public:
  virtual ~UuidSource() = default;
  // A new version-4 UUID in its canonical 36-character lower-case form.
  virtual std::string nextUuid() = 0;
};

// Random UUIDs drawn from std::random_device.
class RandomUuidSource final : public UuidSource {
 public:
  std::string nextUuid() override;

 private:
  std::random_device device_;
};

// Hands out the given texts in order, then numbered ones of the same form
// ("00000000-0000-4000-8000-000000000001", …), so a test can predict them.
class FixedUuidSource final : public UuidSource {
 public:
  explicit FixedUuidSource(std::vector<std::string> uuids = {}) : uuids_(std::move(uuids)) {}
  std::string nextUuid() override;

 private:
  std::vector<std::string> uuids_;
  std::size_t next_ = 0;
};

// The calling thread's random UUID source.
UuidSource& systemUuidSource();

// The canonical form of 16 bytes as a version-4 UUID: the version and variant
// bits are set, the rest are taken from the bytes.
std::string uuidV4FromBytes(const unsigned char (&bytes)[16]);

}  // namespace base
