/*
 * Expands the text list into a table and checks each entry by converting its bytes to UTF-8 with
 * iconv and comparing the result with the readable form.
 */
#include "text/texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

struct Text {
  const char* name;
  const char* shiftJis;
  const char* readable;
};

const std::vector<Text> allTexts = {
#define QUORVEX_TEXT(name, bytes, readable) {#name, bytes, readable},
#include "text/texts.def"
#undef QUORVEX_TEXT
};

std::string fromCp932(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  std::string in = bytes;
  // Four output bytes for each input byte leave ample room for the UTF-8 form.
  std::string out(in.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  EXPECT_NE(result, static_cast<std::size_t>(-1)) << "not valid CP932";
  // iconv lowers outLeft as it writes, so the difference is the converted length.
  out.resize(out.size() - outLeft);
  return out;
}

// The hand-written Shift_JIS bytes say exactly what their readable forms say.
TEST(ConsoleTexts, ShiftJisBytesMatchTheirReadableForms) {
  // Without this, an empty table would pass the loop unchecked.
  ASSERT_GT(allTexts.size(), 20u);
  for (const Text& text : allTexts) {
    EXPECT_EQ(fromCp932(text.shiftJis), text.readable) << text.name;
  }
}

} // namespace
