/*
 * Cuts file names into views and puts them back together, keeping nothing between calls.
 * Splitting, changing the extension and classifying share one cut, which knows only the backslash;
 * the scans for output and command-line names each have a rule of their own for what separates.
 * The functions that return a view point into the caller's text, which must outlive the result.
 */
#include "files/names.h"

#include "files/file_layer.h"
#include "text/ascii.h"
#include "text/shift_jis.h"

namespace quorvex {
namespace {

// Views into the path that was cut: joined in this order they give it back byte for byte.
struct PathComponents {
  std::string_view drive, directory, name, extension;
};

PathComponents componentsOf(std::string_view path) {
  PathComponents parts;
  std::string_view rest = path;
  if (rest.size() >= 2 && asciiUpper(rest[0]) >= 'A' && asciiUpper(rest[0]) <= 'Z' &&
      rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  const std::size_t lastBackslash = rest.rfind('\\');
  const std::size_t directoryLength =
      lastBackslash == std::string_view::npos ? 0 : lastBackslash + 1;
  parts.directory = rest.substr(0, directoryLength);
  rest.remove_prefix(directoryLength);
  // The extension begins at the first dot of the name, not the last: A.B.PMS has .B.PMS.
  const std::size_t dot = rest.find('.');
  parts.name = rest.substr(0, dot);
  // Without a dot, `dot` is npos: as a length above it takes the whole rest, but as a start here
  // it would throw.
  if (dot != std::string_view::npos) parts.extension = rest.substr(dot);
  return parts;
}

} // namespace

std::string splitPath(std::string_view path, unsigned mask) {
  const PathComponents parts = componentsOf(path);
  std::string composed;
  if (mask & Drive) composed += parts.drive;
  if (mask & Directory) composed += parts.directory;
  if (mask & Name) composed += parts.name;
  if (mask & Extension) composed += parts.extension;
  return composed;
}

void replaceExtension(std::string& name, std::string_view newExtension) {
  // With .BMP, C:\D\A.B.PMS becomes C:\D\A.BMP. The right side is built before `name` changes, so
  // the new extension may even be a view into it.
  name = splitPath(name, Drive | Directory | Name) + std::string(newExtension);
}

NameKind classifyName(std::string_view name) {
  std::string extension = splitPath(name, Extension);
  for (char& c : extension)
    c = asciiUpper(c);
  if (extension == ".ALD") return NameKind::Archive;
  if (extension == ".PMS") return NameKind::Pms;
  if (extension == ".VSP") return NameKind::Vsp;
  return NameKind::Other;
}

std::string_view outputNameOf(std::string_view storedName) {
  // Stored names are Shift_JIS: the second byte of a double-byte character may be 0x5C,
  // which is not a backslash there.
  std::size_t start = 0;
  for (std::size_t i = 0; i < storedName.size(); ++i) {
    const char byte = storedName[i];
    if (isShiftJisLeadByte(static_cast<unsigned char>(byte)) && i + 1 < storedName.size() &&
        isShiftJisTrailByte(static_cast<unsigned char>(storedName[i + 1]))) {
      // Steps over the trail byte as well. A lead byte with no trail byte after it passes alone,
      // so the byte that follows is still tested.
      ++i;
    } else if (byte == '\\' || byte == '/' || byte == ':') {
      start = i + 1;
    }
  }
  return storedName.substr(start);
}

std::string_view directoryPrefixOf(std::string_view path) {
  // `i` is one past the byte looked at, so the unsigned count can end at 0.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isCommandLineSeparator(path[i - 1])) return path.substr(0, i);
  }
  return path.substr(0, 0);
}

std::string_view baseNameOf(std::string_view path) {
  return path.substr(directoryPrefixOf(path).size());
}

} // namespace quorvex
