#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Keys.h"

namespace {

TEST(KeysTests, EveryNamedKeyIsFoundByItsNameAndNamedByItsBytes) {
  std::set<std::string> names;
  for (const keys::NamedKey& named : keys::kNamedKeys) {
    EXPECT_TRUE(names.insert(named.name).second) << named.name << " is named twice";
    const keys::NamedKey* found = keys::FindKey(named.name);
    ASSERT_NE(found, nullptr) << named.name;
    EXPECT_EQ(found->key, named.key) << named.name;
    EXPECT_STREQ(keys::KeyName(named.key), named.name);
    EXPECT_EQ(named.key.Extended(), named.key.character == 0) << named.name;
  }
  EXPECT_EQ(keys::FindKey("esc"), nullptr) << "names are matched exactly";
  EXPECT_EQ(keys::FindKey("F11"), nullptr);
  EXPECT_EQ(keys::KeyName(keys::Character('B')), nullptr) << "a character is named by itself";
}

TEST(KeysTests, TheModeKeysShareTheirCodesWithLetters) {
  // The adjustment modes rely on these: B, C and D end a mode like F8, F9
  // and F10, and H, K, M, P step like the cursor keys.
  EXPECT_EQ(keys::Extended(keys::kF8).Code(), 'B');
  EXPECT_EQ(keys::Extended(keys::kF9).Code(), 'C');
  EXPECT_EQ(keys::Extended(keys::kF10).Code(), 'D');
  EXPECT_EQ(keys::kUp, 'H');
  EXPECT_EQ(keys::kLeft, 'K');
  EXPECT_EQ(keys::kRight, 'M');
  EXPECT_EQ(keys::kDown, 'P');
}

}  // namespace
