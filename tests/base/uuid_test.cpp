// The UUID seam: the fixed source for tests, and the form of random UUIDs.
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

bool isCanonicalV4(const std::string& uuid) {
  if (uuid.size() != 36) return false;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return uuid[14] == '4' && (uuid[19] == '8' || uuid[19] == '9' || uuid[19] == 'a' || uuid[19] == 'b');
}

TEST(Uuid, BytesGiveTheCanonicalVersion4Form) {
  const unsigned char ones[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(base::uuidV4FromBytes(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  const unsigned char zeros[16] = {};
  EXPECT_EQ(base::uuidV4FromBytes(zeros), "00000000-0000-4000-8000-000000000000");
}

TEST(Uuid, RandomSourceGivesDistinctVersion4Texts) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string uuid = base::systemUuidSource().nextUuid();
    EXPECT_TRUE(isCanonicalV4(uuid)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, FixedSourceHandsOutItsTextsThenNumberedOnes) {
  base::FixedUuidSource source({"given-1"});
  EXPECT_EQ(source.nextUuid(), "given-1");
  EXPECT_EQ(source.nextUuid(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(source.nextUuid(), "00000000-0000-4000-8000-000000000002");
}

}  // namespace
