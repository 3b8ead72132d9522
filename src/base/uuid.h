#pragma once
// The UUID source behind a seam, so that code drawing new identities stays
// pure and tests can fix them. (The date seam is GedcomService::TodayFunction.)
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace base {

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
