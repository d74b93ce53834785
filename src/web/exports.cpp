// The module's entry points, called by the page's worker (web/worker.js) by these names.

#include "web/binding.h"

#include <emscripten.h>

#include <string_view>

using namespace quorvex;

namespace {

// The view borrows the bytes and needs no terminating zero. The length must not be negative, as
// the cast would make -1 the largest size_t.
std::string_view bytesAt(const char* bytes, int length) {
  return {bytes, static_cast<std::size_t>(length)};
}

} // namespace

extern "C" {

// Sizes cross from JavaScript as doubles, which hold whole numbers exactly up to 2^53, well past
// 32 bits. A listing of two records puts 16 + 2 * 36 = 88 in `*size`.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* quorvexList(int file, double fileSize,
                                                     std::uint32_t* size) {
  // `workerFile` takes the id by reference; the parameter `file` lives until the listing is done.
  const std::span<const std::uint8_t> listing =
      web::listArchive(web::workerFile(file, static_cast<std::int64_t>(fileSize)));
  *size = static_cast<std::uint32_t>(listing.size());
  return listing.data();
}

// `position` is signed because a loose file passes -32: the data follows a 32-byte header, so it
// then starts at byte 0.
EMSCRIPTEN_KEEPALIVE std::int32_t* quorvexConvertEntry(int file, double fileSize, double position,
                                                       std::int32_t dataSize, int kind,
                                                       const char* storedName, int nameLength,
                                                       int widen16, int wantPixels) {
  return web::convertEntry(web::workerFile(file, static_cast<std::int64_t>(fileSize)),
                           static_cast<std::int64_t>(position), dataSize, kind,
                           bytesAt(storedName, nameLength), widen16 != 0, wantPixels != 0);
}

EMSCRIPTEN_KEEPALIVE std::int32_t*
quorvexConvertBytes(const std::uint8_t* bytes, std::uint32_t length, int kind, int widen16) {
  return web::convertBytes(std::span<const std::uint8_t>(bytes, length), kind, widen16 != 0);
}

EMSCRIPTEN_KEEPALIVE const char* quorvexText(int which, const char* name, int nameLength,
                                             std::uint32_t* length) {
  return web::programText(which, bytesAt(name, nameLength), length);
}

// The caller provides `runs`: a name of 4 bytes needs room for 3 * 4 + 3 = 15 values.
EMSCRIPTEN_KEEPALIVE int quorvexSplitName(const char* bytes, int length, std::int32_t* runs) {
  return web::splitName(bytesAt(bytes, length), runs);
}

} // extern "C"
