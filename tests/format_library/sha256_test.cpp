// The library's SHA-256 against the FIPS 180 examples and the platform's
// SHA-256, and the value digest with its cache of hash states.
#include "pelvox/sha256.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "cbor_impl.h"
#include "pelvox/cbor.h"
#include "pelvox/merge.h"
#include "sha256_impl.h"

namespace {

using pelvox::Bytes;
using pelvox::mk;
using pelvox::Sha256;
using pelvox::internal::digestCacheHashedBytes;
using pelvox::internal::digestOfEncoding;

std::string hexDigest(std::string_view bytes) { return base::toHex(pelvox::sha256::sha256(bytes)); }

Bytes pseudoRandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

TEST(Sha256, Fips180Examples) {
  const std::string million(1000000, 'a');
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexDigest(c.message), c.digest) << c.message.size() << " bytes";
    EXPECT_EQ(base::sha256Hex(c.message), c.digest) << c.message.size() << " bytes, platform";
  }

  // The million a's fed in uneven pieces.
  Sha256 state;
  std::size_t at = 0;
  for (std::size_t piece = 1; at < million.size(); piece = piece * 3 % 1000 + 1) {
    const std::size_t end = std::min(million.size(), at + piece);
    state.add(million, at, end);
    at = end;
  }
  EXPECT_EQ(base::toHex(state.close()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, AgreesWithThePlatformAroundTheBlockAndPaddingEdges) {
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
    const Bytes message = pseudoRandomBytes(n, static_cast<std::uint32_t>(n));
    EXPECT_EQ(pelvox::sha256::sha256(message), base::sha256(message)) << n << " bytes";
    Sha256 byByte;
    for (std::size_t i = 0; i < n; ++i) byByte.add(message, i, i + 1);
    EXPECT_EQ(byByte.close(), base::sha256(message)) << n << " bytes, one at a time";
  }
}

// The portable compression, which processors without SHA-256 instructions
// run, gives the same digests as the platform.
TEST(Sha256, PortableCompressionAgrees) {
  struct Portable {
    Portable() { pelvox::internal::useOnlyPortableSha256(true); }
    ~Portable() { pelvox::internal::useOnlyPortableSha256(false); }
  } portable;
  EXPECT_EQ(hexDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexDigest(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  for (std::size_t n : {0, 55, 56, 63, 64, 65, 128, 4097, 70000}) {
    const Bytes message = pseudoRandomBytes(n, static_cast<std::uint32_t>(n) + 100);
    EXPECT_EQ(pelvox::sha256::sha256(message), base::sha256(message)) << n << " bytes";
  }
}

TEST(Sha256, CloseLeavesTheStateGoingOn) {
  Sha256 state;
  state.add("ab");
  const Bytes first = state.close();
  EXPECT_EQ(state.close(), first);
  EXPECT_EQ(first, base::sha256("ab"));
  state.add("c");
  EXPECT_EQ(base::toHex(state.close()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, CopiesAreIndependent) {
  Sha256 state;
  state.add(std::string(100, 'x'));
  Sha256 copy = state.copy();
  copy.add("y");
  EXPECT_EQ(state.close(), base::sha256(std::string(100, 'x')));
  EXPECT_EQ(copy.close(), base::sha256(std::string(100, 'x') + "y"));
}

TEST(Sha256, AddTakesARangeInsideTheBytes) {
  Sha256 state;
  state.add("--abc--", 2, 5);
  EXPECT_EQ(state.close(), base::sha256("abc"));
  EXPECT_THROW(state.add("abc", 2, 4), std::out_of_range);
  EXPECT_THROW(state.add("abc", 3, 2), std::out_of_range);
}

TEST(ValueDigest, IsTheSha256OfTheEncoding) {
  const auto value = mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"b", mk<pelvox::UInt>(1)}, {"aa", mk<pelvox::USymbol>("x")}});
  EXPECT_EQ(pelvox::valueDigest(value), base::sha256(pelvox::encode(value)));
  EXPECT_EQ(pelvox::valueDigest(value).size(), 32U);
  try {
    pelvox::valueDigest(mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{}, mk<pelvox::UNull>()));
    ADD_FAILURE() << "expected the encoder's failure";
  } catch (const pelvox::PelvoxException& e) {
    EXPECT_EQ(e.message(), "annotated value has no annotations");
  }
}

TEST(ValueDigest, LargeValuesGiveTheirOwnCopies) {
  const auto value = mk<pelvox::UBytes>(pseudoRandomBytes(1200000, 7));
  Bytes first = pelvox::valueDigest(value);
  const Bytes expected = base::sha256(pelvox::encode(value));
  EXPECT_EQ(first, expected);
  first[0] = static_cast<char>(first[0] ^ 0xFF);
  EXPECT_EQ(pelvox::valueDigest(value), expected);
}

// A block of `persons` persons of about 600 encoded bytes each; `note`
// changes the note of the person `edited`.
pelvox::ValuePtr people(int persons, int edited = -1, const std::string& note = "") {
  std::vector<pelvox::MapEntry> entries;
  for (int i = 0; i < persons; ++i) {
    const std::string n = base::formatInt(i);
    std::vector<pelvox::MapEntry> person;
    person.emplace_back("name", mk<pelvox::UText>("Person " + n));
    person.emplace_back("note", mk<pelvox::UText>(i == edited ? note : std::string(500, static_cast<char>('a' + i % 26))));
    person.emplace_back("born", mk<pelvox::UInt>(1700 + i % 300));
    entries.emplace_back("p" + n, mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation("p" + n)},
                                                         mk<pelvox::UMap>(std::move(person))));
  }
  std::vector<pelvox::MapEntry> root;
  root.emplace_back("persons", mk<pelvox::UMap>(std::move(entries)));
  root.emplace_back("title", mk<pelvox::UText>("Generated"));
  return mk<pelvox::UMap>(std::move(root));
}

// The tree with the note of one person replaced; everything else is shared.
pelvox::ValuePtr withNote(const pelvox::ValuePtr& tree, int person, const std::string& note) {
  const auto* root = pelvox::as<pelvox::UMap>(tree);
  const auto* block = pelvox::as<pelvox::UMap>(root->get("persons"));
  std::vector<pelvox::MapEntry> entries = block->entries();
  auto& entry = entries[*block->indexOf("p" + base::formatInt(person))];
  const auto* annotated = pelvox::as<pelvox::UAnnotated>(entry.value);
  std::vector<pelvox::MapEntry> fields = pelvox::as<pelvox::UMap>(annotated->value())->entries();
  fields[1].value = mk<pelvox::UText>(note);
  entry.value = mk<pelvox::UAnnotated>(annotated->annotations(), mk<pelvox::UMap>(std::move(fields)));
  std::vector<pelvox::MapEntry> top = root->entries();
  top[0].value = mk<pelvox::UMap>(std::move(entries));
  return mk<pelvox::UMap>(std::move(top));
}

// Large values are digested from their encodings in pieces, which share the
// kept encodings of unchanged subtrees: after an edit only the bytes from the
// last boundary before the change are hashed again.
TEST(ValueDigest, EditsOfLargeTreesHashAgainOnlyFromTheChange) {
  const auto tree = people(3000);
  const Bytes encoding = pelvox::encode(tree);
  ASSERT_GT(encoding.size(), 1048576U);
  EXPECT_EQ(pelvox::valueDigest(tree), base::sha256(encoding));

  std::uint64_t before = digestCacheHashedBytes();
  EXPECT_EQ(pelvox::valueDigest(tree), base::sha256(encoding));
  EXPECT_EQ(digestCacheHashedBytes() - before, 0U);

  // The change lies in a person near the end of the encoding.
  const auto edited = withNote(tree, 2999, "Edited.");
  const Bytes editedEncoding = pelvox::encode(people(3000, 2999, "Edited."));
  before = digestCacheHashedBytes();
  EXPECT_EQ(pelvox::valueDigest(edited), base::sha256(editedEncoding));
  const std::uint64_t hashed = digestCacheHashedBytes() - before;
  EXPECT_GT(hashed, 0U);
  EXPECT_LT(hashed, editedEncoding.size() / 4);

  // Alternating with digests of plain encodings and of fresh trees (nothing
  // kept) stays correct.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(digestOfEncoding(std::make_shared<const Bytes>(encoding)), base::sha256(encoding));
    EXPECT_EQ(pelvox::valueDigest(edited), base::sha256(editedEncoding));
    EXPECT_EQ(pelvox::valueDigest(people(3000, 2999, "Edited.")), base::sha256(editedEncoding));
    EXPECT_EQ(pelvox::valueDigest(tree), base::sha256(encoding));
  }
}

// A value asked for again is answered from the cache by identity, also after
// an equal value took its entry; values with the same content but built apart,
// and edits, still get their own digests.
TEST(ValueDigest, RepeatsOfOneValueAnswerFromTheCache) {
  const auto tree = people(3000);
  const auto edited = withNote(tree, 1500, "Edited.");
  const auto rebuilt = people(3000);
  const Bytes digest = base::sha256(pelvox::encode(tree));
  const Bytes editedDigest = base::sha256(pelvox::encode(people(3000, 1500, "Edited.")));
  const struct {
    const pelvox::ValuePtr* value;
    const Bytes* expected;
  } asks[] = {{&tree, &digest},         {&edited, &editedDigest}, {&tree, &digest},  {&rebuilt, &digest},
              {&tree, &digest},         {&rebuilt, &digest},      {&edited, &editedDigest}};
  for (std::size_t i = 0; i < std::size(asks); ++i) {
    const std::uint64_t before = digestCacheHashedBytes();
    EXPECT_EQ(pelvox::valueDigest(*asks[i].value), *asks[i].expected) << "ask " << i;
    if (i >= 2) {
      EXPECT_EQ(digestCacheHashedBytes() - before, 0U) << "ask " << i;
    }
  }
}

// Equality falls back on the encodings, compared in pieces: two large trees
// whose texts differ only in malformed UTF-8 (both written as U+FFFD) are
// equal; a real difference deep inside is not.
TEST(ValueDigest, EqualityOfLargeTreesComparesEncodingsInPieces) {
  const auto tree = people(2500, 1200, "bad \xFF byte");
  const auto repaired = withNote(tree, 1200, "bad \xFE byte");
  const auto different = withNote(tree, 1200, "bad ? byte");
  EXPECT_TRUE(pelvox::equalValues(tree, repaired));
  EXPECT_FALSE(pelvox::equalValues(tree, different));
  EXPECT_EQ(pelvox::valueDigest(tree), pelvox::valueDigest(repaired));
}

// Drives the cache through encodings of chosen lengths and contents; every
// result is checked against the platform's SHA-256, and `hashed` reports how
// many bytes the cache hashed for the call.
class DigestCacheTest : public ::testing::Test {
 protected:
  Bytes digest(const Bytes& encoding, std::uint64_t* hashed = nullptr) {
    const std::uint64_t before = digestCacheHashedBytes();
    Bytes result = digestOfEncoding(std::make_shared<const Bytes>(encoding));
    if (hashed != nullptr) *hashed = digestCacheHashedBytes() - before;
    EXPECT_EQ(result, base::sha256(encoding)) << encoding.size() << " bytes";
    return result;
  }
  static constexpr std::size_t kMiB = 1048576;
  static constexpr std::size_t kBlock = 65536;
};

TEST_F(DigestCacheTest, OnlyEncodingsOfOneMebibyteOrMoreUseIt) {
  const Bytes large = pseudoRandomBytes(kMiB + 5000, 1);
  std::uint64_t hashed = 0;
  digest(large, &hashed);
  EXPECT_EQ(hashed, large.size());

  // Just below the threshold: hashed directly, and the cache keeps `large`.
  digest(pseudoRandomBytes(kMiB - 1, 2), &hashed);
  EXPECT_EQ(hashed, 0U);
  digest(large, &hashed);
  EXPECT_EQ(hashed, 0U);

  // Exactly at the threshold: through the cache, then a repeat costs nothing.
  const Bytes threshold = pseudoRandomBytes(kMiB, 3);
  digest(threshold, &hashed);
  EXPECT_EQ(hashed, kMiB);
  digest(threshold, &hashed);
  EXPECT_EQ(hashed, 0U);
}

TEST_F(DigestCacheTest, EditsHashAgainFromTheLastBoundaryBeforeTheChange) {
  const Bytes base = pseudoRandomBytes(3 * kMiB + 12345, 10);
  std::uint64_t hashed = 0;
  digest(base, &hashed);

  Bytes lastByte = base;
  lastByte.back() = static_cast<char>(lastByte.back() ^ 1);
  digest(lastByte, &hashed);
  EXPECT_EQ(hashed, base.size() % kBlock);

  // A prefix of the last encoding: resumes at its last whole block.
  const Bytes prefix = base.substr(0, 2 * kMiB + 7);
  digest(prefix, &hashed);
  EXPECT_EQ(hashed, 7U);

  Bytes middle = base;
  middle[kMiB + 100] = static_cast<char>(middle[kMiB + 100] ^ 1);
  digest(middle, &hashed);
  EXPECT_EQ(hashed, middle.size() - kMiB);

  const Bytes extension = middle + pseudoRandomBytes(5000, 11);
  digest(extension, &hashed);
  EXPECT_EQ(hashed, middle.size() % kBlock + 5000);

  digest(pseudoRandomBytes(2 * kMiB, 12), &hashed);
  EXPECT_EQ(hashed, 2 * kMiB);
}

// An edit is digested, then diffed against the value it replaced: the diff's
// digests of both find them in the cache, so the tail is hashed once.
TEST_F(DigestCacheTest, TheEditedAndTheReplacedEncodingBothStayKnown) {
  const Bytes before = pseudoRandomBytes(2 * kMiB + 300, 60);
  Bytes after = before;
  after[kMiB + 10] = static_cast<char>(after[kMiB + 10] ^ 1);
  std::uint64_t hashed = 0;
  digest(before, &hashed);
  digest(after, &hashed);
  EXPECT_EQ(hashed, after.size() - kMiB);
  for (int round = 0; round < 2; ++round) {
    digest(before, &hashed);
    EXPECT_EQ(hashed, 0U);
    digest(after, &hashed);
    EXPECT_EQ(hashed, 0U);
  }
  // A third encoding pushes out the one used longest ago.
  const Bytes other = pseudoRandomBytes(kMiB + 5, 61);
  digest(other, &hashed);
  EXPECT_EQ(hashed, other.size());
  digest(after, &hashed);
  EXPECT_EQ(hashed, 0U);
  digest(before, &hashed);
  EXPECT_EQ(hashed, before.size() - kMiB) << "resumed from the edited one, which shares the most";
}

TEST_F(DigestCacheTest, ExtendingAWholeNumberOfBlocksHashesOnlyTheNewBytes) {
  const Bytes whole = pseudoRandomBytes(2 * kMiB, 20);  // 32 blocks of 64 KiB
  std::uint64_t hashed = 0;
  digest(whole, &hashed);
  EXPECT_EQ(hashed, whole.size());
  digest(whole + "0123456789", &hashed);
  EXPECT_EQ(hashed, 10U);
}

TEST_F(DigestCacheTest, AlternatingEncodingsStayCorrect) {
  const Bytes a = pseudoRandomBytes(kMiB + 70000, 30);
  Bytes b = a;
  b[kMiB] = static_cast<char>(b[kMiB] ^ 0x40);
  const Bytes c = pseudoRandomBytes(kMiB + 1, 31);
  for (int round = 0; round < 3; ++round) {
    digest(a);
    digest(b);
    digest(c);
  }
}

TEST_F(DigestCacheTest, ThreadsShareTheCacheSafely) {
  std::vector<Bytes> encodings;
  for (std::uint32_t i = 0; i < 3; ++i) encodings.push_back(pseudoRandomBytes(kMiB + 1000 * i, 40));
  std::vector<Bytes> expected;
  for (const auto& e : encodings) expected.push_back(base::sha256(e));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        const std::size_t k = static_cast<std::size_t>(t + i) % encodings.size();
        if (digestOfEncoding(std::make_shared<const Bytes>(encodings[k])) != expected[k]) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(CommonPrefix, CountsTheAgreeingLeadingBytes) {
  const Bytes a = pseudoRandomBytes(10000, 50);
  for (std::size_t at : {0, 1, 7, 8, 9, 4095, 4096, 4097, 8191, 9999}) {
    Bytes b = a;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    EXPECT_EQ(pelvox::internal::commonPrefix(a, b), at);
  }
  EXPECT_EQ(pelvox::internal::commonPrefix(a, a), a.size());
  EXPECT_EQ(pelvox::internal::commonPrefix(a, a.substr(0, 5000)), 5000U);
  EXPECT_EQ(pelvox::internal::commonPrefix("", a), 0U);
  // Views that do not start on a word boundary.
  EXPECT_EQ(pelvox::internal::commonPrefix(std::string_view(a).substr(3), std::string_view(a).substr(3, 6000)), 6000U);
}

}  // namespace
