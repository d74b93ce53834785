// The name functions on arbitrary bytes (up to the first zero byte, as every caller passes
// a zero-terminated name).
//
// Checked: the output name of a stored name is a suffix of it that starts right after a
// separator (or at the start) and holds no slash or colon at all and no backslash outside
// a Shift_JIS double-byte character, so that nothing is written outside the current
// directory; the directory prefix and base name of a command-line path are its two parts;
// splitPath's components put together give the path back, each of the form its rule
// says; replaceExtension is the drive, directory and name with the new extension; and
// classifyName goes by the upper-cased extension alone.

#include "files/file_layer.h"
#include "files/names.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using quorvex::fuzz::check;
using namespace quorvex;

bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isStoredSeparator(char byte) { return byte == '\\' || byte == '/' || byte == ':'; }

// True when `text` has the byte `separator` outside Shift_JIS double-byte characters,
// read from its start.
template <typename IsSeparator> bool hasSingleByte(std::string_view text, IsSeparator isSeparator) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      ++i;
    } else if (isSeparator(text[i])) {
      return true;
    }
  }
  return false;
}

bool isSuffixView(std::string_view part, std::string_view whole) {
  return part.data() + part.size() == whole.data() + whole.size() && part.size() <= whole.size();
}

bool isPrefixView(std::string_view part, std::string_view whole) {
  return part.data() == whole.data() && part.size() <= whole.size();
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void checkOutputName(std::string_view stored) {
  const std::string_view output = outputNameOf(stored);
  check(isSuffixView(output, stored), "outputNameOf is not a suffix of the stored name");
  check(output.find('/') == std::string_view::npos, "an output name holds a slash");
  check(output.find(':') == std::string_view::npos, "an output name holds a colon");
  check(!hasSingleByte(output, isStoredSeparator), "an output name holds a backslash");
  const std::size_t cut = stored.size() - output.size();
  check(cut == 0 || isStoredSeparator(stored[cut - 1]),
        "an output name does not start after a separator");
}

void checkCommandLinePath(std::string_view path) {
  const std::string_view prefix = directoryPrefixOf(path);
  const std::string_view base = baseNameOf(path);
  check(isPrefixView(prefix, path), "directoryPrefixOf is not a prefix of the path");
  check(isSuffixView(base, path) && prefix.size() + base.size() == path.size(),
        "the directory prefix and the base name are not the path's two parts");
  check(prefix.empty() || isCommandLineSeparator(prefix.back()),
        "a directory prefix ends in no separator");
  // A slash or colon is never the second byte of a double-byte character.
  for (const char c : base) {
    check((c != '/' && c != ':') || !isCommandLineSeparator(c), "a base name holds a separator");
  }
  check(!hasSingleByte(base, isCommandLineSeparator), "a base name holds a separator");
}

void checkSplitPath(std::string_view path) {
  const std::string drive = splitPath(path, Drive);
  const std::string directory = splitPath(path, Directory);
  const std::string name = splitPath(path, Name);
  const std::string extension = splitPath(path, Extension);
  for (unsigned mask = 0; mask < 16; ++mask) {
    const std::string parts = splitPath(path, mask);
    check(parts.size() <= path.size(), "splitPath made a path longer than its input");
    if (path.size() > longestName) continue;
    const std::string expected =
        ((mask & Drive) != 0 ? drive : "") + ((mask & Directory) != 0 ? directory : "") +
        ((mask & Name) != 0 ? name : "") + ((mask & Extension) != 0 ? extension : "");
    check(parts == expected, "splitPath's components do not compose");
  }
  if (path.size() > longestName) return;
  check(drive + directory + name + extension == path, "splitPath's components are not the path");
  check(drive.empty() ||
            (drive.size() == 2 && drive[1] == ':' &&
             ((drive[0] >= 'A' && drive[0] <= 'Z') || (drive[0] >= 'a' && drive[0] <= 'z'))),
        "a drive that is not a letter and a colon");
  check(drive.size() == 2 || path.size() < 2 || path[1] != ':' ||
            !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')),
        "a drive was missed");
  check(directory.empty() || directory.back() == '\\',
        "a directory that does not end in a backslash");
  check(!hasSingleByte(name + extension, [](char c) { return c == '\\'; }),
        "a backslash after the directory");
  check(name.find('.') == std::string::npos, "a name that holds a dot");
  check(extension.empty() || extension.front() == '.',
        "an extension that does not start with a dot");

  std::string renamed(path);
  replaceExtension(renamed, ".BMP");
  if (drive.size() + directory.size() + name.size() + 4 <= longestName) {
    check(renamed == drive + directory + name + ".BMP",
          "replaceExtension is not drive, directory, name and extension");
    std::string again = renamed;
    replaceExtension(again, ".BMP");
    check(again == renamed, "replaceExtension is not idempotent");
    std::string image(path);
    replaceExtension(image, ".pms");
    check(classifyName(image) == NameKind::Pms,
          "a name given the extension .pms is not a PMS name");
  }

  const std::string kindOf = upperAscii(extension);
  const NameKind expected = kindOf == ".ALD"   ? NameKind::Archive
                            : kindOf == ".PMS" ? NameKind::Pms
                            : kindOf == ".VSP" ? NameKind::Vsp
                                               : NameKind::Other;
  check(classifyName(path) == expected, "classifyName does not go by the upper-cased extension");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::string_view input(text, strnlen(text, size));
  checkOutputName(input);
  checkOutputName(input.substr(0, 16)); // a stored name is at most 16 bytes
  checkCommandLinePath(input);
  checkSplitPath(input);
  return 0;
}
