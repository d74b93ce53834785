#include "archive/jobs.h"

#include "archive/ald_table.h"

#include "console/console.h"
#include "console/report.h"
#include "files/file_layer.h"
#include "files/whole_file.h"
#include "formats/pms.h"
#include "formats/vsp.h"
#include "text/ascii.h"
#include "text/texts.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <variant>

namespace quorvex {
namespace {

// Entry blocks larger than this are not kept for the next entry, nor more than this in all;
// nor more than this of image blocks given back.
constexpr std::size_t keptDataBlock = 2u << 20;
constexpr std::size_t keptSpareBytes = 8u << 20;
// The most a loose image claims for its blocks before it is read: those of a 1024 x 768
// picture widened to 24 bits, and a little more.
constexpr std::uint64_t largestLooseBlockGuess = 4u << 20;

std::size_t bytesOf(const ImageBlocks& blocks) {
  return blocks.work.capacity + blocks.bmp.capacity;
}

ImageBlocks takeSpareBlocks(JobShop& shop) {
  const std::lock_guard<std::mutex> lock(shop.spareMutex);
  if (shop.spareBlocks.empty()) return {};
  ImageBlocks blocks = std::move(shop.spareBlocks.back());
  shop.spareBlocks.pop_back();
  return blocks;
}

void giveBackSpareBlocks(JobShop& shop, ImageBlocks blocks) {
  trimBlock(blocks.work, keptImageBlock);
  trimBlock(blocks.bmp, keptImageBlock);
  const std::lock_guard<std::mutex> lock(shop.spareMutex);
  std::size_t kept = bytesOf(blocks);
  for (const ImageBlocks& spare : shop.spareBlocks)
    kept += bytesOf(spare);
  if (kept <= keptSpareBytes) shop.spareBlocks.push_back(std::move(blocks));
}

using ImagePlan = std::variant<std::monostate, PmsPlan, VspPlan>;

// A job from submission to delivery: what it is, its plan, and what its run made of it.
struct JobWork {
  Job job;
  std::uint64_t claimed = 0; // the bytes its claim holds in flight
  bool looseRead = false;
  std::optional<std::string> looseFailure; // why its loose file could not be read
  bool entryUnread = false;                // its archive entry could not be read
  ImagePlan plan;
  ConversionReport report;
  PreparedFile file;
};

ImagePlan planOf(const Job& job) {
  switch (job.kind) {
  case JobKind::ConvertPms: return planPms(job.bytes(), job.widen16);
  case JobKind::ConvertVsp: return planVsp(job.bytes());
  case JobKind::Extract: break;
  }
  return std::monostate{};
}

// The bytes a job holds from its submission to its delivery: its data and what is kept of
// its file and lines. An archive entry's data is read by its run and given back at its end:
// it is held only while the job runs.
std::uint64_t heldBytes(const JobWork& work) {
  return work.job.archive ? 4096 : 4096 + work.job.size;
}

// The bytes a job holds besides while it runs: the blocks its conversion takes on its way
// to the file (no BMP file image where the rows can be written as they lie), given back to
// the shop or released when the run ends.
std::uint64_t planBlockBytes(const ImagePlan& plan) {
  if (const PmsPlan* pms = std::get_if<PmsPlan>(&plan)) return blockBytesOf(*pms);
  if (const VspPlan* vsp = std::get_if<VspPlan>(&plan)) return blockBytesOf(*vsp);
  return 0;
}

std::uint64_t runBlockBytes(const JobWork& work) { return planBlockBytes(work.plan); }

Conversion convert(const JobWork& work, ImageBlocks& blocks) {
  if (const PmsPlan* pms = std::get_if<PmsPlan>(&work.plan)) {
    return convertPmsToRows(work.job.bytes(), *pms, blocks);
  }
  return convertVspToRows(work.job.bytes(), std::get<VspPlan>(work.plan), blocks);
}

// Whether a refusal for memory came from a block that could not be had, which a run with
// nothing else in flight may get, rather than from a size that no run could take.
bool memoryWasShort(const JobWork& work) {
  return work.report.refusal == Refusal::OutOfMemory && runBlockBytes(work) > 0;
}

// A file that could not be written for want of room or of descriptors while other work
// held them is written again once that work is done, with nothing else in flight, as a run
// on one thread would have written it; a full disk also sends the later jobs back, so that
// their finished files give their room to this one first.
pool::Outcome outcomeOfWrite(const PreparedFile& file, const pool::RunPlace& place) {
  if (file.whole || place.alone) return pool::Outcome::Success;
  switch (file.failure) {
  case FileFailure::NoSpace: return pool::Outcome::RetryAloneRedoingLater;
  case FileFailure::TooManyOpen: return pool::Outcome::RetryAlone;
  case FileFailure::Other: break;
  }
  return pool::Outcome::Success;
}

// Raises what an image not yet read claims for its blocks to what this one took, up to a
// few megabytes: one picture that claims a huge size must not leave every later one to run
// alone.
void noteBlockBytes(JobShop& shop, std::uint64_t blocks) {
  const std::uint64_t guess = std::min<std::uint64_t>(blocks, largestLooseBlockGuess);
  std::uint64_t largest = shop.looseBlockBytes.load();
  while (guess > largest && !shop.looseBlockBytes.compare_exchange_weak(largest, guess)) {
  }
}

// Reads the job's loose file and makes its plan, the first time it runs. The outcome, when
// the run ends here: a file that cannot be read succeeds, and its delivery tells why; one
// that needs more than its claim (larger than its search found, or a picture larger than
// those before it) or that could not be opened for want of descriptors runs again alone.
std::optional<pool::Outcome> readLooseFile(JobWork& work, const pool::RunPlace& place,
                                           JobShop& shop) {
  if (work.job.loosePath.empty() || work.looseRead) return std::nullopt;
  std::string reason;
  forgetFileFailure();
  const std::optional<std::size_t> read = loadWholeFile(work.job.loosePath, work.job.data, &reason);
  if (!read) {
    if (!place.alone && lastFileFailure() == FileFailure::TooManyOpen) {
      return pool::Outcome::RetryAlone;
    }
    work.looseRead = true;
    work.looseFailure = std::move(reason);
    return pool::Outcome::Success;
  }
  work.looseRead = true;
  work.job.size = *read;
  work.plan = planOf(work.job);
  const std::uint64_t blocks = runBlockBytes(work);
  const std::uint64_t claim = heldBytes(work) + blocks;
  noteBlockBytes(shop, blocks);
  if (!place.alone && claim > work.claimed) return pool::Outcome::RetryAlone;
  return std::nullopt;
}

void giveBackDataBlock(JobShop& shop, Block block) {
  if (!block.bytes) return;
  const std::lock_guard<std::mutex> lock(shop.spareMutex);
  std::size_t kept = block.capacity;
  for (const Block& spare : shop.freeData)
    kept += spare.capacity;
  if (kept <= keptDataBlock) shop.freeData.push_back(std::move(block));
}

// Reads the job's archive entry and makes its plan, each time it runs, in a block given
// back by an earlier entry. The outcome, when the run ends here: an entry that cannot be
// read succeeds, and its delivery tells it; one whose blocks need more than its claim, or
// whose block could not be had while other work held memory, runs again alone.
std::optional<pool::Outcome> readEntry(JobWork& work, const pool::RunPlace& place, JobShop& shop) {
  Job& job = work.job;
  if (!job.archive) return std::nullopt;
  work.entryUnread = false;
  if (!job.data.bytes) job.data = takeDataBlock(shop);
  const std::optional<std::span<std::uint8_t>> data = takeBlock(job.data, job.size);
  if (!data && !place.alone) return pool::Outcome::RetryAlone;
  if (!data || !readExactly(*job.archive, job.entryDataAt, *data)) {
    work.entryUnread = true;
    return pool::Outcome::Success;
  }
  work.plan = planOf(job);
  const std::uint64_t blocks = runBlockBytes(work);
  if (blocks > job.blockBytesGuess) {
    noteBlockBytes(shop, blocks);
    if (!place.alone) return pool::Outcome::RetryAlone;
  }
  return std::nullopt;
}

pool::Outcome runJob(JobWork& work, const pool::RunPlace& place, JobShop& shop) {
  if (const std::optional<pool::Outcome> read = readLooseFile(work, place, shop)) return *read;
  if (work.looseFailure) return pool::Outcome::Success;
  if (const std::optional<pool::Outcome> read = readEntry(work, place, shop)) return *read;
  if (work.entryUnread) return pool::Outcome::Success;
  if (place.again) {
    // Nothing else runs: every kept block goes before the second try.
    const std::lock_guard<std::mutex> lock(shop.spareMutex);
    shop.spareBlocks.clear();
  }
  work.file = PreparedFile{};
  const std::span<const std::uint8_t> bytes = work.job.bytes();
  if (work.job.kind == JobKind::Extract) {
    work.file = prepareFile(pathInFolder(work.job.outputFolder, work.job.outputName), bytes);
    return outcomeOfWrite(work.file, place);
  }
  ImageBlocks blocks = takeSpareBlocks(shop);
  Conversion conversion = convert(work, blocks);
  work.report = conversion.report;
  const std::string path = pathInFolder(work.job.outputFolder, work.job.outputName);
  if (conversion.rows) {
    work.file = prepareFile(
        path, [&](const WritePieces& write) { writePictureRows(*conversion.rows, write); });
  } else if (conversion.image) {
    work.file = prepareFile(path, bmpFileOf(*conversion.image));
  }
  giveBackSpareBlocks(shop, std::move(blocks));
  // A block that could not be had may be had once the other threads have given theirs back.
  if (!place.again && memoryWasShort(work)) return pool::Outcome::RetryAlone;
  const bool written = conversion.rows || conversion.image;
  return written ? outcomeOfWrite(work.file, place) : pool::Outcome::Success;
}

// The report of a conversion whose run failed for good: the memory text after its size
// line, as a conversion that could not obtain its blocks reports it.
ConversionReport failedReport(const JobWork& work) {
  ConversionReport report;
  report.refusal = Refusal::OutOfMemory;
  if (const PmsPlan* pms = std::get_if<PmsPlan>(&work.plan); pms && pms->refusal == Refusal::None) {
    report.hasSizeLine = true;
    report.size = SizeLine{ImageFormat::Pms, pms->width, pms->height, pms->depth};
  }
  if (const VspPlan* vsp = std::get_if<VspPlan>(&work.plan); vsp && vsp->refusal == Refusal::None) {
    report.hasSizeLine = true;
    report.size =
        SizeLine{ImageFormat::Vsp, vsp->width, vsp->height, vsp->kind == BmpKind::Indexed8 ? 8 : 4};
  }
  return report;
}

const char* stepText(FileStep step) {
  switch (step) {
  case FileStep::None:
  case FileStep::Create: return texts::errorCannotCreate;
  case FileStep::Write: return texts::errorCannotWrite;
  case FileStep::Replace: return texts::errorCannotReplace;
  }
  return texts::errorCannotCreate;
}

void appendFileFailure(ConsoleText& text, const PreparedFile& file) {
  appendFailure(text, {file.finalName, stepText(file.failedStep), file.failureReason});
}

void writeText(const ConsoleText& text, JobShop& shop) {
  writeConsoleText(text);
  pushConsole();
  shop.failures += text.failures;
}

std::string nameKey(std::string name) {
  for (char& c : name)
    c = asciiUpper(c);
  return name;
}

// Puts the job's file in place and renders its lines and failures; true when a file was
// put in place.
bool commitJob(JobWork& work, pool::Outcome outcome, ConsoleText& text) {
  const Job& job = work.job;
  const ConsoleValue shownName = job.shownNameIsEntry ? ConsoleValue(EntryName{job.shownName})
                                                      : ConsoleValue(FileName{job.shownName});
  if (job.kind == JobKind::Extract) {
    appendFormattedValues(text.lines, texts::extractingEntry, {shownName});
    const bool saved = outcome == pool::Outcome::Success && commitFile(work.file);
    appendLine(text.lines, saved ? texts::extracted : texts::createFailed);
    if (!saved) appendFileFailure(text, work.file);
    return saved;
  }
  if (outcome != pool::Outcome::Success) work.report = failedReport(work);
  const bool converted = work.report.refusal == Refusal::None;
  const bool saved = converted && commitFile(work.file);
  appendConversion(text.lines, shownName, work.report,
                   FileName{job.outputName, job.storedOutputName}, saved);
  if (!converted) {
    appendFailure(text, {job.failureName, refusalReason(work.report.refusal)});
  } else if (!saved) {
    appendFileFailure(text, work.file);
  }
  return saved;
}

// Whether the lines of the first pointer's job stand for this one's: the same refusal,
// which the same bytes give again, or the same file, still in place.
bool memoStands(const EntryMemo& memo, const JobShop& shop) {
  if (!memo.delivered || !memo.reusable) return false;
  if (memo.outputName.empty()) return true;
  const auto last = shop.lastCommitOf.find(nameKey(memo.outputName));
  return last != shop.lastCommitOf.end() && last->second == memo.commit;
}

// What standard error has to say of the name of a file in place, after its lines.
void warnOfName(const Job& job) {
  if (job.nameKeptBytes) printWarning(EntryName{job.storedOutputName}, texts::nameKeptBytes);
}

// The lines of an archive entry whose data could not be read when its job ran, as its
// walk tells one that the archive does not hold: the entry leaves the archive's count, and
// a later pointer to it reads it again.
void tellUnreadEntry(JobWork& work, JobShop& shop) {
  const Job& job = work.job;
  ConsoleText text;
  appendFormatted(text.lines, texts::dataBroken, EntryName{job.entryName});
  appendFailure(text, {job.archiveName, job.entryName, texts::errorDamagedEntry});
  writeText(text, shop);
  if (job.entriesCounted) --*job.entriesCounted;
  if (job.memo) job.memo->delivered = true;
}

// Puts the job's file in place and writes its lines, and after them what standard error
// has to say of the name of the file it wrote; on the submitting thread, in order. An
// interruption waits until the file and its lines are both done, so that no file is in
// place without its lines and no line names a file that is not.
void deliverJob(JobWork& work, pool::Outcome outcome, JobShop& shop) {
  ConsoleText text;
  if (work.looseFailure) {
    appendFormatted(text.lines, texts::cannotOpen, FileName{work.job.failureName});
    appendFailure(text, {work.job.failureName, texts::errorCannotOpen, *work.looseFailure});
    writeText(text, shop);
    return;
  }
  const bool memoStandsForIt = work.job.repeatOf && memoStands(*work.job.repeatOf, shop);
  if (work.job.repeatOf && !memoStandsForIt) {
    // Another entry wrote the output since (pointers to A.PMS, A.VSP, A.PMS), or the first
    // pointer's file never got in place: this one is done as if it came alone.
    outcome = runJob(work, pool::RunPlace{0, true, false}, shop);
    if (outcome != pool::Outcome::Success) outcome = pool::Outcome::Failure;
  }
  if (work.entryUnread) {
    tellUnreadEntry(work, shop);
    giveBackDataBlock(shop, std::move(work.job.data));
    return;
  }
  countProgress(work.job.size);
  if (memoStandsForIt) {
    writeText(work.job.repeatOf->text, shop);
    if (!work.job.repeatOf->outputName.empty()) warnOfName(work.job);
  } else {
    holdInterruptions();
    const bool saved = commitJob(work, outcome, text);
    if (saved) shop.lastCommitOf[nameKey(work.file.finalName)] = ++shop.commits;
    if (work.job.memo) {
      EntryMemo& memo = *work.job.memo;
      memo.delivered = true;
      memo.text = text;
      // A refusal for memory may not come again; any other is the bytes' own.
      memo.reusable =
          saved || (work.job.kind != JobKind::Extract && work.report.refusal != Refusal::None &&
                    work.report.refusal != Refusal::OutOfMemory);
      if (saved) {
        memo.outputName = work.file.finalName;
        memo.commit = shop.commits;
      }
    }
    writeText(text, shop);
    releaseInterruptions();
    if (saved) warnOfName(work.job);
  }
  discardFile(work.file);
  giveBackDataBlock(shop, std::move(work.job.data));
}

} // namespace

Block takeDataBlock(JobShop& shop) {
  const std::lock_guard<std::mutex> lock(shop.spareMutex);
  if (shop.freeData.empty()) return {};
  Block block = std::move(shop.freeData.back());
  shop.freeData.pop_back();
  return block;
}

std::span<const std::uint8_t> Job::bytes() const {
  if (!data.bytes) return {};
  return std::span<const std::uint8_t>(data.bytes.get(), size);
}

pool::Job poolJobOf(Job job, JobShop& shop) {
  const auto work = std::make_shared<JobWork>();
  work->job = std::move(job);
  pool::Job poolJob;
  if (work->job.repeatOf) {
    // Done at its turn, from the first pointer's lines where they stand for it, or read
    // and done again then.
    poolJob.claim.bytes = heldBytes(*work) + work->job.size;
    poolJob.run = [](const pool::RunPlace&) { return pool::Outcome::Success; };
  } else if (work->job.archive) {
    // Read in its run, into a block held only while it runs.
    poolJob.claim.bytes = heldBytes(*work);
    poolJob.claim.runBytes = work->job.size + work->job.blockBytesGuess;
    poolJob.claim.descriptors = 1; // the temporary file being written
    poolJob.run = [work, &shop](const pool::RunPlace& place) {
      const pool::Outcome outcome = runJob(*work, place, shop);
      giveBackDataBlock(shop, std::move(work->job.data));
      return outcome;
    };
  } else if (!work->job.loosePath.empty()) {
    // Read in its run: the size its search found, and the blocks of the largest picture yet.
    poolJob.claim.bytes = heldBytes(*work);
    poolJob.claim.runBytes = shop.looseBlockBytes.load();
    work->claimed = poolJob.claim.bytes + poolJob.claim.runBytes;
    poolJob.claim.descriptors = 2; // the loose file being read, then the temporary file
    poolJob.run = [work, &shop](const pool::RunPlace& place) { return runJob(*work, place, shop); };
  } else {
    work->plan = planOf(work->job);
    poolJob.claim.bytes = heldBytes(*work);
    poolJob.claim.runBytes = runBlockBytes(*work);
    poolJob.claim.descriptors = 1; // the temporary file being written
    poolJob.run = [work, &shop](const pool::RunPlace& place) { return runJob(*work, place, shop); };
  }
  poolJob.deliver = [work, &shop](pool::Outcome outcome) { deliverJob(*work, outcome, shop); };
  poolJob.discard = [work] { discardFile(work->file); };
  return poolJob;
}

pool::Job linesJobOf(ConsoleText text, JobShop& shop) {
  pool::Job job;
  job.deliver = [text = std::move(text), &shop](pool::Outcome) { writeText(text, shop); };
  return job;
}

pool::Job laterLinesJobOf(std::function<ConsoleText()> make, JobShop& shop) {
  pool::Job job;
  job.deliver = [make = std::move(make), &shop](pool::Outcome) { writeText(make(), shop); };
  return job;
}

std::uint64_t blockBytesGuessOf(JobKind kind, std::span<const std::uint8_t> head, std::size_t size,
                                bool widen16, const JobShop& shop) {
  ImagePlan plan;
  Refusal refusal = Refusal::None;
  switch (kind) {
  case JobKind::ConvertPms: refusal = plan.emplace<PmsPlan>(planPms(head, widen16)).refusal; break;
  case JobKind::ConvertVsp: refusal = plan.emplace<VspPlan>(planVsp(head)).refusal; break;
  case JobKind::Extract: return 0;
  }
  // A header whose offsets lie past the first bytes plans nothing from them alone.
  if (refusal == Refusal::DataBroken && head.size() < size) return shop.looseBlockBytes.load();
  return planBlockBytes(plan);
}

} // namespace quorvex
