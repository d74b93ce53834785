#include "archive/pipeline.h"

#include "bitmap/bmp_image.h"
#include "files/file_layer.h"
#include "pool/ordered_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <span>
#include <thread>
#include <vector>

namespace quorvex {
namespace {

// Each job in flight may hold a temporary file, which a SIGKILL would leave behind: at most
// four a worker are in flight, one being written and the others waiting for their turn, so
// that the workers go on while the job at the front of the order is still running (a large
// picture, a write that the page cache holds back). The file layer keeps room for a fixed
// number of them, so that an interruption can remove every one.
constexpr unsigned jobsPerWorker = 4;
static_assert(jobsPerWorker * mostWorkers < largestTemporariesInFlight);

// The cores this process may run on: under `taskset -c 0,1` two, however many the machine
// has, since more workers than cores only cost memory and switching.
unsigned usableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  return std::thread::hardware_concurrency();
}

} // namespace

struct Pipeline {
  pool::PoolHandle pool;
  JobShop shop;
  // The files that the jobs handed in write, in their order, and how many of those jobs
  // have been delivered: a delivered job's file is in place (or stays as it was), as in a
  // run on one thread, so only the files of the jobs after them are still to come.
  std::vector<std::string> written;
  std::size_t delivered = 0;
  // The archives whose bytes jobs in flight still read, and how many earlier ones may stay
  // open while the next one is walked.
  std::vector<std::weak_ptr<const ByteSource>> openArchives;
  std::size_t archivesBeside = 1;
};

void PipelineEnd::operator()(Pipeline* pipeline) const {
  if (pipeline == nullptr) return;
  pipeline->pool.reset(); // delivers what is in flight, then ends the threads
  delete pipeline;
}

std::optional<unsigned> parseWorkerCount(std::string_view value) {
  // Digits alone: no sign, no space, no "0x", and not so many that they overflow.
  if (value.empty() || value.size() > 3) return std::nullopt;
  unsigned count = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    count = count * 10 + static_cast<unsigned>(digit - '0');
  }
  if (count < 1 || count > mostWorkers) return std::nullopt;
  return count;
}

unsigned defaultWorkers() { return std::clamp(usableCores(), 1u, 16u); }

PipelineHandle startPipeline(unsigned workers, std::uint64_t budget) {
  PipelineHandle pipeline(new Pipeline);
  pool::Limits limits;
  limits.threads = std::clamp(workers, 1u, mostWorkers);
  limits.bytes = budget;
  limits.jobsPerThread = jobsPerWorker;
  // Each job in flight may hold its temporary file open: no more of them than the
  // descriptors the system leaves, so that a low limit slows the run but fails nothing.
  // One of them is kept for the archive that stays open while the next is walked; where
  // the system leaves only one, each archive is done with before the next is opened.
  const std::uint32_t spare = descriptorsToSpare();
  pipeline->archivesBeside = spare > 1 ? 1 : 0;
  limits.descriptors = spare > 1 ? spare - 1 : spare;
  pipeline->pool = pool::startPool(limits);
  return pipeline;
}

void passText(Pipeline& pipeline, ConsoleText text) {
  if (text.lines.empty() && text.errors.empty()) return;
  pool::submit(*pipeline.pool, linesJobOf(std::move(text), pipeline.shop));
}

void passLaterText(Pipeline& pipeline, std::function<ConsoleText()> make) {
  pool::submit(*pipeline.pool, laterLinesJobOf(std::move(make), pipeline.shop));
}

unsigned long failuresOf(const Pipeline& pipeline) { return pipeline.shop.failures; }

Block takeDataBlock(Pipeline& pipeline) { return takeDataBlock(pipeline.shop); }

std::uint64_t blockBytesGuessOf(const Pipeline& pipeline, JobKind kind,
                                std::span<const std::uint8_t> head, std::size_t size,
                                bool widen16) {
  return blockBytesGuessOf(kind, head, size, widen16, pipeline.shop);
}

void submitJob(Pipeline& pipeline, Job job) {
  pipeline.written.push_back(job.kind == JobKind::Extract ? job.outputName
                                                          : bmpNameOf(job.outputName));
  pool::Job poolJob = poolJobOf(std::move(job), pipeline.shop);
  poolJob.deliver = [deliver = std::move(poolJob.deliver), &pipeline](pool::Outcome outcome) {
    deliver(outcome);
    std::vector<std::string>& written = pipeline.written;
    if (++pipeline.delivered == written.size()) {
      written.clear();
      pipeline.delivered = 0;
    } else if (pipeline.delivered >= 256 && 2 * pipeline.delivered >= written.size()) {
      // Work that never runs dry would keep every name of the run.
      written.erase(written.begin(),
                    written.begin() + static_cast<std::ptrdiff_t>(pipeline.delivered));
      pipeline.delivered = 0;
    }
  };
  pool::submit(*pipeline.pool, std::move(poolJob));
}

void finishPipeline(Pipeline& pipeline) { pool::barrier(*pipeline.pool); }

void awaitWritersOf(Pipeline& pipeline, const std::string& path) {
  while (searchMustWait(pipeline, path) && pool::deliverNext(*pipeline.pool)) {
  }
}

void makeRoomForArchive(Pipeline& pipeline) {
  std::vector<std::weak_ptr<const ByteSource>>& open = pipeline.openArchives;
  for (;;) {
    std::erase_if(open,
                  [](const std::weak_ptr<const ByteSource>& archive) { return archive.expired(); });
    if (open.size() <= pipeline.archivesBeside || !pool::deliverNext(*pipeline.pool)) return;
  }
}

void holdArchive(Pipeline& pipeline, const ArchiveBytes& archive) {
  pipeline.openArchives.push_back(archive);
}

bool searchMustWait(const Pipeline& pipeline, const std::string& pattern) {
  return searchMayFind(pattern,
                       std::span<const std::string>(pipeline.written).subspan(pipeline.delivered));
}

} // namespace quorvex
