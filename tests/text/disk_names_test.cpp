#include "text/disk_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

struct Case {
  const char* what;
  std::string stored;
  std::string onDisk; // in UTF-8; empty: the stored bytes are kept
};

// Stored names and the names their files get under a UTF-8 locale (POSIX) and on Windows,
// whose names the program holds as UTF-8.
const std::vector<Case> cases = {
    {"ASCII", "CG01.PMS", "CG01.PMS"},
    {"kanji",
     "\x8A\x47"
     "01.PMS",
     "絵01.PMS"},
    {"kana", "\x83\x51\x81\x5B\x83\x80.ALD", "ゲーム.ALD"},
    {"half-width kana", "\xB6\xDE\xD2\xDD.PMS", "ｶﾞﾒﾝ.PMS"},
    {"trail byte 0x5C is part of the character", "\x95\x5C\x8E\xA6.PMS", "表示.PMS"},
    {"trail byte 0x5C, twice", "\x83\x5C\x94\x5C.VSP", "ソ能.VSP"},
    {"backslash and tilde as ASCII", "A\\B~C.PMS", "A\\B~C.PMS"},
    {"NEC row 13", "\x87\x54.PMS", "Ⅰ.PMS"},
    {"IBM extension, the same character", "\xFA\x4A.PMS", "Ⅰ.PMS"},
    {"a lead byte before a non-trail", "CG\x81.PMS", ""},
    {"unassigned single bytes", "A\x80\xA0\xFD.PMS", ""},
    {"a pair the code page leaves empty", "\x85\x40.PMS", ""},
    {"a lead byte at the end", "CG.PM\x83", ""},
    {"empty", "", ""},
};

#ifndef _WIN32
TEST(DiskNames, ShiftJisNamesBecomeTheLocalesCharacters) {
  const NameCharset utf8 = openNameCharset("UTF-8");
  const NameCharset eucJp = openNameCharset("EUC-JP");
  for (const Case& c : cases) {
    const DiskName disk = diskNameOf(utf8, c.stored);
    EXPECT_EQ(disk.name, c.onDisk.empty() ? c.stored : c.onDisk) << c.what;
    EXPECT_EQ(disk.keptBytes, c.onDisk.empty() && !c.stored.empty()) << c.what;
  }
  // Another ASCII-compatible set: the locale's bytes of the same characters; a character it
  // lacks keeps the name's bytes.
  EXPECT_EQ(diskNameOf(eucJp, "\x8A\x47"
                              "01.PMS")
                .name,
            "\xB3\xA8"
            "01.PMS");
  const DiskName lacking = diskNameOf(eucJp, "\x87\x54.PMS");
  EXPECT_TRUE(lacking.keptBytes);
  EXPECT_EQ(lacking.name, "\x87\x54.PMS");
  closeNameCharset(utf8);
  closeNameCharset(eucJp);
}

// Plain ASCII (the C and POSIX locales), Shift_JIS itself, a set that is not
// ASCII-compatible and a set iconv does not know keep every name's bytes, silently.
TEST(DiskNames, SomeLocalesKeepTheStoredBytes) {
  for (const char* charset :
       {"ANSI_X3.4-1968", "ASCII", "SHIFT_JIS", "CP932", "UTF-16", "UTF-32", "NO-SUCH-SET", ""}) {
    const NameCharset names = openNameCharset(charset);
    for (const Case& c : cases) {
      const DiskName disk = diskNameOf(names, c.stored);
      EXPECT_EQ(disk.name, c.stored) << charset << ", " << c.what;
      EXPECT_FALSE(disk.keptBytes) << charset << ", " << c.what;
    }
    closeNameCharset(names);
  }
}
#else
TEST(DiskNames, ShiftJisNamesBecomeUtf16) {
  const NameCharset names = setUpNameCharset(NameRequest::Locale);
  const NameCharset bytes = setUpNameCharset(NameRequest::StoredBytes);
  for (const Case& c : cases) {
    const DiskName disk = diskNameOf(names, c.stored);
    const DiskName asBytes = diskNameOf(bytes, c.stored);
    if (!c.onDisk.empty()) {
      EXPECT_EQ(disk.name, c.onDisk) << c.what;
      EXPECT_FALSE(disk.keptBytes) << c.what;
      EXPECT_EQ(asBytes.name, c.onDisk) << c.what;
    } else if (!c.stored.empty()) {
      EXPECT_TRUE(disk.keptBytes) << c.what;
    }
    EXPECT_FALSE(asBytes.keptBytes) << c.what;
  }
  // Each byte that is no character becomes U+FFFD; the characters around it stay.
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(diskNameOf(names, "CG\x81.PMS").name, "CG" + replacement + ".PMS");
  EXPECT_EQ(diskNameOf(names, "A\x80\xA0\xFD.PMS").name,
            "A" + replacement + replacement + replacement + ".PMS");
  EXPECT_EQ(diskNameOf(names, "\x85\x40\x8A\x47.PMS").name, replacement + replacement + "絵.PMS");
  EXPECT_EQ(diskNameOf(names, "CG.PM\x83").name, "CG.PM" + replacement);
}
#endif

TEST(DiskNames, RequestsFromTheEnvironment) {
  struct Value {
    const char* value;
    NameRequest request;
  };
  const std::vector<Value> values = {
      {nullptr, NameRequest::Locale},      {"", NameRequest::Locale},
      {"bytes", NameRequest::StoredBytes}, {"BYTES", NameRequest::StoredBytes},
      {"Bytes", NameRequest::StoredBytes}, {"byte", NameRequest::Locale},
      {"locale", NameRequest::Locale},     {"bytes ", NameRequest::Locale},
  };
  for (const Value& v : values) {
    EXPECT_EQ(parseNameRequest(v.value), v.request) << (v.value ? v.value : "(unset)");
  }
}

} // namespace
} // namespace quorvex
