// Temporary names: what a run names its files, folders and set-aside files while it writes.
// Every file system must take them, no entry may meet them, and a later run must tell them
// from a user's files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temporary_name.h"

namespace quarnex::platform {
namespace {

bool takenByEveryFileSystem(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '.' && c != '-' && c != '~' && c != '_') return false;
  }
  return true;
}

TEST(TemporaryNameTest, EveryKindIsANameEveryFileSystemTakesAndReadsBack) {
  for (const unsigned variant : {0U, 1U, 12U}) {
    for (const auto kind : {TemporaryName::Kind::newFile, TemporaryName::Kind::folder,
                            TemporaryName::Kind::movedAside}) {
      TemporaryName name = nextTemporaryName(variant, kind);
      if (kind == TemporaryName::Kind::movedAside) name.originalName = "body.ini";
      const std::string text = name.text();
      EXPECT_TRUE(takenByEveryFileSystem(text)) << text;
      const auto parsed = TemporaryName::parse(text);
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(parsed->variant, variant);
      EXPECT_EQ(parsed->owner, currentProcessId());
      EXPECT_EQ(parsed->count, name.count);
      EXPECT_EQ(parsed->kind, kind);
      EXPECT_EQ(parsed->originalName, name.originalName);
    }
  }
  EXPECT_NE(nextTemporaryName(0, TemporaryName::Kind::newFile).text(),
            nextTemporaryName(0, TemporaryName::Kind::newFile).text());
}

// A user's file that merely looks like one is never taken for a run's.
TEST(TemporaryNameTest, NamesThatOnlyLookLikeOnesAreNotTaken) {
  TemporaryName made;
  made.owner = 4194305;
  made.count = 3;
  made.kind = TemporaryName::Kind::movedAside;
  made.originalName = "a.txt";
  const std::string real = made.text();
  std::string otherCheck = real;
  otherCheck[otherCheck.find('.', 1) - 1] ^= 1;
  std::string otherName = real;
  otherName.back() = 'x';
  const std::vector<std::string> lookAlikes{
      otherCheck,
      otherName,
      ".QUARNEX" + real.substr(8),
      real.substr(0, real.find('.', 1) + 1) + "new",
      ".quarnex-1-2-00000000.new",
      ".quarnex0-4194305" + real.substr(16),
      ".quarnex-04194305" + real.substr(16),
      ".quarnex-4194305-3",
      ".quarnex-",
      "quarnex-4242-0.",
      ".quarnex\\4194305-0",
  };
  ASSERT_TRUE(TemporaryName::parse(real));
  for (const std::string& name : lookAlikes) {
    EXPECT_FALSE(TemporaryName::parse(name)) << name;
  }
}

// The run's variant is one whose names begin no name of the archive, in any folder and in
// any letter case, so no entry can meet a temporary name; one pass finds it however many
// names try to block variants.
TEST(TemporaryNameTest, TheVariantIsOneNoNameOfTheArchiveBegins) {
  struct Case {
    std::vector<std::string> names;
    unsigned variant;
  };
  const std::vector<Case> cases{
      {{}, 0},
      {{"data/cars", "body.ini", ".quarnex", ".quarnexx-1", "quarnex-1"}, 0},
      {{".quarnex-1-2-3.new"}, 1},
      {{"data/.QUARNEX-9", ".Quarnex1-x", "a\\.quarnex2-"}, 3},
      {{".quarnex-", ".quarnex2-", ".quarnex01-"}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temporaryVariantFor(c.names), c.variant) << ::testing::PrintToString(c.names);
  }
  std::vector<std::string> many;
  for (unsigned variant = 0; variant < 5000; ++variant) {
    many.push_back(variant == 0 ? ".quarnex-" : ".quarnex" + std::to_string(variant) + "-");
  }
  EXPECT_EQ(temporaryVariantFor(many), 5000U);
}

}  // namespace
}  // namespace quarnex::platform
