#include "files/names.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(Names, ClassifyNameTakesTheWholeExtensionWithoutCase) {
  const struct {
    const char* name;
    NameKind kind;
  } cases[] = {
      {"cg01.pms", NameKind::Pms},        {"CG01.PMS", NameKind::Pms},
      {"x.Ald", NameKind::Archive},       {"A.VSP", NameKind::Vsp},
      {"CG01.PM", NameKind::Other},       {"CG01", NameKind::Other},
      {"CG01.PMS.BAK", NameKind::Other},  {"CG.PMS.OLD", NameKind::Other},
      {"dir\\a.b\\x.pms", NameKind::Pms}, {"", NameKind::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classifyName(c.name), c.kind) << c.name;
}

TEST(Names, SplitPathComposesTheChosenComponents) {
  const struct {
    const char* path;
    unsigned mask;
    const char* expected;
  } cases[] = {
      {"c:x.pms", Drive, "c:"},
      {"C:\\dir\\sub\\a.b.pms", Directory, "\\dir\\sub\\"},
      {"C:\\dir\\sub\\a.b.pms", Name, "a"},
      {"C:\\dir\\sub\\a.b.pms", Extension, ".b.pms"},
      {"C:\\dir\\sub\\a.b.pms", Drive | Name, "C:a"},
      {"1:x.pms", Drive, ""},       // a drive is a letter and a colon
      {"dir/a.pms", Name, "dir/a"}, // the slash is an ordinary byte here
      {"noext", Extension, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitPath(c.path, c.mask), c.expected) << c.path << " mask " << c.mask;
  }
}

TEST(Names, ReplaceExtensionKeepsDriveDirectoryAndNameCase) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"CG01.PMS", "CG01.BMP"}, {"a.b.pms", "a.BMP"},
      {"noext", "noext.BMP"},   {"C:\\dir\\x.vsp", "C:\\dir\\x.BMP"},
      {"cg.pms", "cg.BMP"},     {".PMS", ".BMP"},
  };
  for (const auto& c : cases) {
    std::string name = c.before;
    replaceExtension(name, ".BMP");
    EXPECT_EQ(name, c.after);
  }
}

TEST(Names, OutputNameDropsEveryDirectoryPartButStepsOverDoubleByteCharacters) {
  const struct {
    const char* stored;
    const char* output;
  } cases[] = {
      {"CG01.PMS", "CG01.PMS"},
      {"dir\\CG01.PMS", "CG01.PMS"},
      {"a/b\\c:CG01.PMS", "CG01.PMS"},
      {"..\\..\\x.PMS", "x.PMS"},
      {"C:\\x", "x"},
      {"dir\\", ""},
      {"\x95\x5C.PMS", "\x95\x5C.PMS"}, // the second byte of a kanji is no backslash
      {"d\\\x95\x5C\x95\x5C.PMS", "\x95\x5C\x95\x5C.PMS"},
      {"\x81", "\x81"}, // a lone lead byte at the end is kept
      // A lead byte does not hide a slash or colon after it: no output name has a
      // directory part.
      {"\x81/x.PMS", "x.PMS"},
      {"\x8A\x02\x8A/", ""},
      {"\xE0:x.PMS", "x.PMS"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outputNameOf(c.stored), c.output) << c.stored;
}

TEST(Names, CommandLinePathsSplitAtSlashAndBackslash) {
  EXPECT_EQ(directoryPrefixOf("data\\*.ald"), "data\\");
  EXPECT_EQ(directoryPrefixOf("data/sub/*.ald"), "data/sub/");
  EXPECT_EQ(directoryPrefixOf("*.ald"), "");
  EXPECT_EQ(baseNameOf("sub\\cg.pms"), "cg.pms");
  EXPECT_EQ(baseNameOf("a/b/cg.pms"), "cg.pms");
  EXPECT_EQ(baseNameOf("cg.pms"), "cg.pms");
}

} // namespace
} // namespace quorvex
