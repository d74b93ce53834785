// Loaded into the real program with LD_PRELOAD by the fault-injection test, so that the
// shipped program carries no seam at all. It counts the file operations that the file
// layer makes (open, read and pread, write, writev, close, rename, linkat, unlink, chmod;
// reads, writes and closes of the standard streams do not count) and makes the N-th of them
// fail once:
//
//   QUORVEX_FAULT_AT      N, counted from 1
//   QUORVEX_FAULT_KIND    eio, enospc, eintr, short (a read or write moves half the bytes
//                         asked), or sigint, sigterm, sighup (the signal is raised just
//                         before the operation)
//   QUORVEX_FAULT_REPORT  a file that receives the name of the operation that was hit;
//                         it is not made when the run has fewer than N operations

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each exported wrapper stands in front of the C library function of the same name, whose address
// it looks up on its first call. It hands its operation's name to faultFor, which counts the call,
// compares the count with the settings read from the environment and returns the fault that
// applies, if one does. The wrapper then returns -1 with errno set, passes a smaller count to the
// real function, or passes the call on unchanged. Settings and counter are shared by the whole
// process, so with several threads the order in which they arrive decides which operation is hit.
enum class Kind { none, eio, enospc, eintr, shortCount, sigint, sigterm, sighup };

struct Settings {
  // Counting starts at 1, so the default 0 matches no operation.
  long at = 0;
  Kind kind = Kind::none;
  const char* report = nullptr;
};

// A missing or unknown word gives Kind::none, which also switches counting off in faultFor.
Kind kindOf(const char* text) {
  if (text == nullptr) return Kind::none;
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"eio", Kind::eio},          {"enospc", Kind::enospc}, {"eintr", Kind::eintr},
               {"short", Kind::shortCount}, {"sigint", Kind::sigint}, {"sigterm", Kind::sigterm},
               {"sighup", Kind::sighup}};
  for (const auto& known : kinds)
    if (std::strcmp(text, known.name) == 0) return known.kind;
  return Kind::none;
}

const Settings& settings() {
  // Built once, on the first counted operation, and thread-safe as a function-local static; later
  // changes to the environment variables have no effect.
  static const Settings read = [] {
    Settings s;
    // atol gives 0 for text that is not a number, and then no fault happens.
    if (const char* at = std::getenv("QUORVEX_FAULT_AT")) s.at = std::atol(at);
    s.kind = kindOf(std::getenv("QUORVEX_FAULT_KIND"));
    s.report = std::getenv("QUORVEX_FAULT_REPORT");
    return s;
  }();
  return read;
}

std::atomic<long> operations{0};

// RTLD_NEXT searches the libraries after this one, so the result is the real function. A plain
// lookup could find the wrapper itself, which would then call itself without end.
template <typename Function> Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using ReadAtFunction = ssize_t (*)(int, void*, size_t, off_t);
using ReadAt64Function = ssize_t (*)(int, void*, size_t, off64_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using WritevFunction = ssize_t (*)(int, const struct iovec*, int);
using CloseFunction = int (*)(int);
using RenameFunction = int (*)(const char*, const char*);
using LinkAtFunction = int (*)(int, const char*, int, const char*, int);
using UnlinkFunction = int (*)(const char*);
using ChmodFunction = int (*)(const char*, mode_t);

// Goes straight to the real functions, because the wrappers would count the report's own open,
// write and close as operations of the program.
void writeReport(const char* operation) {
  if (settings().report == nullptr) return;
  static const OpenFunction realOpen = next<OpenFunction>("open");
  static const WriteFunction realWrite = next<WriteFunction>("write");
  static const CloseFunction realClose = next<CloseFunction>("close");
  const int descriptor = realOpen(settings().report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A report that cannot be opened is dropped, and the fault still takes place.
  if (descriptor < 0) return;
  const ssize_t ignored = realWrite(descriptor, operation, std::strlen(operation));
  (void)ignored;
  realClose(descriptor);
}

// The fault for this operation, or Kind::none. Signals are raised here.
Kind faultFor(const char* operation) {
  const Settings& s = settings();
  if (s.kind == Kind::none) return Kind::none;
  // fetch_add returns the count before this call, so adding 1 gives this operation's own number:
  // with N = 3, the third call gets 2 back and 2 + 1 matches. As the step is atomic, no two
  // threads get the same number, and the fault fires once.
  if (operations.fetch_add(1) + 1 != s.at) return Kind::none;
  // Comes before the signal, since a signal that ends the process would otherwise leave no report.
  writeReport(operation);
  switch (s.kind) {
  // If the program handles the signal and goes on, Kind::none lets the operation itself run
  // normally.
  case Kind::sigint: raise(SIGINT); return Kind::none;
  case Kind::sigterm: raise(SIGTERM); return Kind::none;
  case Kind::sighup: raise(SIGHUP); return Kind::none;
  default: return s.kind;
  }
}

// The result of a failed call: -1 with the errno of the kind.
int failWith(Kind kind) {
  // Callers filter out none and shortCount first, so what is left for EIO here is eio.
  errno = kind == Kind::enospc ? ENOSPC : kind == Kind::eintr ? EINTR : EIO;
  return -1;
}

bool isStandardStream(int descriptor) { return descriptor >= 0 && descriptor <= 2; }

// Takes the mode as a plain parameter because a variadic argument list cannot be forwarded to the
// real open.
int openWith(const char* operation, OpenFunction real, const char* name, int flags, mode_t mode) {
  const Kind kind = faultFor(operation);
  // An open has no byte count to halve, so a short fault is counted and reported here but the open
  // goes ahead.
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(name, flags, mode);
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

namespace {

// A read at an offset counts as a read.
template <typename Function, typename Offset>
ssize_t readAtWith(Function real, int descriptor, void* buffer, size_t count, Offset offset) {
  // Tested before faultFor, so that these calls do not shift the number of later operations.
  if (isStandardStream(descriptor)) return real(descriptor, buffer, count, offset);
  const Kind kind = faultFor("read");
  // Half of 5 bytes is 2, read from the same offset. A count of 1 is left whole, because half of
  // it is 0 and a read of 0 bytes would look like the end of the file.
  if (kind == Kind::shortCount && count > 1) return real(descriptor, buffer, count / 2, offset);
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(descriptor, buffer, count, offset);
}

} // namespace

extern "C" {

int open(const char* name, int flags, ...) {
  static const OpenFunction real = next<OpenFunction>("open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openWith("open", real, name, flags, mode);
}

// Programs built for 64-bit file offsets may call this name instead; it shares the count and the
// reported name with open.
int open64(const char* name, int flags, ...) {
  static const OpenFunction real = next<OpenFunction>("open64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openWith("open", real, name, flags, mode);
}

ssize_t read(int descriptor, void* buffer, size_t count) {
  static const ReadFunction real = next<ReadFunction>("read");
  if (isStandardStream(descriptor)) return real(descriptor, buffer, count);
  const Kind kind = faultFor("read");
  if (kind == Kind::shortCount && count > 1) return real(descriptor, buffer, count / 2);
  // Returns without calling the real read, so neither the buffer nor the file position changes.
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(descriptor, buffer, count);
}

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  static const ReadAtFunction real = next<ReadAtFunction>("pread");
  return readAtWith(real, descriptor, buffer, count, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t count, off64_t offset) {
  static const ReadAt64Function real = next<ReadAt64Function>("pread64");
  return readAtWith(real, descriptor, buffer, count, offset);
}

ssize_t write(int descriptor, const void* buffer, size_t count) {
  static const WriteFunction real = next<WriteFunction>("write");
  if (isStandardStream(descriptor)) return real(descriptor, buffer, count);
  const Kind kind = faultFor("write");
  // The first half really reaches the file, so a caller that continues after the returned count
  // loses nothing.
  if (kind == Kind::shortCount && count > 1) return real(descriptor, buffer, count / 2);
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(descriptor, buffer, count);
}

ssize_t writev(int descriptor, const struct iovec* pieces, int count) {
  static const WritevFunction real = next<WritevFunction>("writev");
  if (isStandardStream(descriptor)) return real(descriptor, pieces, count);
  const Kind kind = faultFor("writev");
  // Halves the first piece alone and leaves out the rest: pieces of 100 and 50 bytes write 50. The
  // count is checked before pieces[0] is touched, and a first piece of 0 or 1 byte lets the whole
  // call through.
  if (kind == Kind::shortCount && count > 0 && pieces[0].iov_len > 1) {
    const struct iovec half = {pieces[0].iov_base, pieces[0].iov_len / 2};
    return real(descriptor, &half, 1);
  }
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(descriptor, pieces, count);
}

int close(int descriptor) {
  static const CloseFunction real = next<CloseFunction>("close");
  if (isStandardStream(descriptor)) return real(descriptor);
  const Kind kind = faultFor("close");
  // The real close runs even when a failure is to be reported, so an injected fault leaks no
  // descriptor. It follows faultFor so that a signal still arrives before the close, and precedes
  // failWith so that the injected errno is the one the caller sees.
  const int result = real(descriptor);
  // Linux releases the descriptor whatever close reports.
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return result;
}

int rename(const char* from, const char* to) {
  static const RenameFunction real = next<RenameFunction>("rename");
  const Kind kind = faultFor("rename");
  // On a fault nothing has been renamed: both names stay as they were.
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static const LinkAtFunction real = next<LinkAtFunction>("linkat");
  const Kind kind = faultFor("linkat");
  // A failed link creates no new name, and the source stays as it was.
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* name) {
  static const UnlinkFunction real = next<UnlinkFunction>("unlink");
  const Kind kind = faultFor("unlink");
  // The file is still there after an injected failure, as the real unlink was not called.
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(name);
}

int chmod(const char* name, mode_t mode) {
  static const ChmodFunction real = next<ChmodFunction>("chmod");
  const Kind kind = faultFor("chmod");
  // On a fault the permission bits stay unchanged; a short fault has nothing to shorten and lets
  // the call through.
  if (kind != Kind::none && kind != Kind::shortCount) return failWith(kind);
  return real(name, mode);
}

} // extern "C"
