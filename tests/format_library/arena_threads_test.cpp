// Large documents read on several threads at once and released on another:
// each document's memory stays its own while the large chunks it is built in
// are handed out, given back and made ready ahead of use on other threads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pelvox/parser.h"

namespace {

using namespace pelvox;

// Enough entries that the document's values take several large chunks.
constexpr int kEntries = 60000;

std::string largeText(int salt) {
  std::string text;
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    text += "p" + n + " { name \"Person " + n + " of set " + std::to_string(salt) + "\", born " +
            std::to_string(salt * 1000000 + i) + ", tags [\"a\", \"b\", " + std::to_string(i % 7) + "] }\n";
  }
  return text;
}

// The entries that do not hold what the text said (a document whose memory
// another one wrote over).
int damagedEntries(const PelvoxDocument& doc, int salt) {
  const auto* root = as<UMap>(doc.body);
  if (root == nullptr || root->size() != static_cast<std::size_t>(kEntries)) return kEntries;
  int damaged = 0;
  for (int i = 0; i < kEntries; ++i) {
    const MapEntry& entry = root->entries()[static_cast<std::size_t>(i)];
    const auto* person = as<UMap>(entry.value);
    const auto* born = person != nullptr ? as<UInt>(person->get("born")) : nullptr;
    const auto* name = person != nullptr ? as<UText>(person->get("name")) : nullptr;
    const std::string n = std::to_string(i);
    if (entry.key.text() != "p" + n || born == nullptr || born->value() != std::int64_t{salt} * 1000000 + i ||
        name == nullptr || name->text() != "Person " + n + " of set " + std::to_string(salt)) {
      ++damaged;
    }
  }
  return damaged;
}

TEST(ArenaThreads, DocumentsReadTogetherAndReleasedElsewhereKeepTheirValues) {
  constexpr int kReaders = 3;
  constexpr int kRounds = 3;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<PelvoxDocument, int>> read;
  int readersLeft = kReaders;

  // Checks each document and releases it, while the readers go on reading.
  int damaged = 0;
  int checked = 0;
  std::thread releaser([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !read.empty() || readersLeft == 0; });
      if (read.empty()) return;
      auto [doc, salt] = std::move(read.front());
      read.pop_front();
      lock.unlock();
      damaged += damagedEntries(doc, salt);
      ++checked;
      doc = PelvoxDocument{};
      lock.lock();
    }
  });

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      for (int round = 0; round < kRounds; ++round) {
        const int salt = r * kRounds + round + 1;
        PelvoxDocument doc = parse(largeText(salt));
        const std::lock_guard lock(mutex);
        read.emplace_back(std::move(doc), salt);
        ready.notify_one();
      }
      const std::lock_guard lock(mutex);
      --readersLeft;
      ready.notify_one();
    });
  }
  for (auto& reader : readers) reader.join();
  releaser.join();
  EXPECT_EQ(checked, kReaders * kRounds);
  EXPECT_EQ(damaged, 0);

  // The chunks given back serve the next document as well.
  EXPECT_EQ(damagedEntries(parse(largeText(99)), 99), 0);
}

}  // namespace
