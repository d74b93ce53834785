#include "archive/jobs.h"

#include "console/console.h"
#include "console/report.h"
#include "files/file_layer.h"
#include "files/whole_file.h"
#include "formats/pms.h"
#include "formats/vsp.h"
#include "text/texts.h"

#include <memory>
#include <variant>

namespace quorvex {
namespace {

// Entry blocks larger than this are not kept for the next entry.
constexpr std::size_t keptDataBlock = 4u << 20;

using ImagePlan = std::variant<std::monostate, PmsPlan, VspPlan>;

// A job from submission to delivery: what it is, its plan, and what its run made of it.
struct JobWork {
  Job job;
  ImagePlan plan;
  ConversionReport report;
  std::string bmpName;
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

// The bytes a job holds while in flight: its data, and the blocks its conversion takes.
std::uint64_t claimedBytes(const JobWork& work) {
  std::uint64_t blocks = 0;
  if (const PmsPlan* pms = std::get_if<PmsPlan>(&work.plan)) blocks = blockBytesOf(*pms);
  if (const VspPlan* vsp = std::get_if<VspPlan>(&work.plan)) blocks = blockBytesOf(*vsp);
  return 4096 + work.job.size + blocks;
}

Conversion convert(const JobWork& work, ImageBlocks& blocks) {
  if (const PmsPlan* pms = std::get_if<PmsPlan>(&work.plan)) {
    return convertPms(work.job.bytes(), *pms, blocks);
  }
  return convertVsp(work.job.bytes(), std::get<VspPlan>(work.plan), blocks);
}

// Whether a refusal for memory came from a block that could not be had, which a run with
// nothing else in flight may get, rather than from a size that no run could take.
bool memoryWasShort(const JobWork& work) {
  return work.report.refusal == Refusal::OutOfMemory && claimedBytes(work) > 4096 + work.job.size;
}

pool::Outcome runJob(JobWork& work, const pool::RunPlace& place, JobShop& shop) {
  if (place.alone) {
    // Nothing else runs: every thread's kept blocks go back before the second try.
    for (ImageBlocks& kept : shop.blocks)
      kept = ImageBlocks{};
  }
  ImageBlocks& blocks = shop.blocks[place.thread];
  work.file = PreparedFile{};
  const std::span<const std::uint8_t> bytes = work.job.bytes();
  if (work.job.kind == JobKind::Extract) {
    work.file = prepareFile(pathInFolder(work.job.outputFolder, work.job.outputName), bytes);
    return pool::Outcome::Success;
  }
  const Conversion conversion = convert(work, blocks);
  work.report = conversion.report;
  if (conversion.image) {
    work.bmpName = bmpNameOf(work.job.outputName);
    work.file = prepareFile(pathInFolder(work.job.outputFolder, work.bmpName),
                            bmpFileOf(*conversion.image));
  }
  trimBlock(blocks.work, keptImageBlock);
  trimBlock(blocks.bmp, keptImageBlock);
  return memoryWasShort(work) ? pool::Outcome::RetryAlone : pool::Outcome::Success;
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
  shop.failures += text.failures;
}

// Puts the job's file in place and renders its lines; on the submitting thread, in order.
void deliverJob(JobWork& work, pool::Outcome outcome, JobShop& shop) {
  ConsoleText text;
  const Job& job = work.job;
  countProgress(job.size);
  if (job.kind == JobKind::Extract) {
    appendFormatted(text.lines, texts::extractingEntry, job.shownName.c_str());
    const bool saved = outcome == pool::Outcome::Success && commitFile(work.file);
    appendLine(text.lines, saved ? texts::extracted : texts::createFailed);
    if (!saved) appendFileFailure(text, work.file);
  } else {
    if (outcome != pool::Outcome::Success) work.report = failedReport(work);
    const bool converted = work.report.refusal == Refusal::None;
    const bool saved = converted && commitFile(work.file);
    appendConversion(text.lines, job.shownName.c_str(), work.report, work.bmpName.c_str(), saved);
    if (!converted) {
      appendFailure(text, {job.failureName, refusalReason(work.report.refusal)});
    } else if (!saved) {
      appendFileFailure(text, work.file);
    }
  }
  discardFile(work.file);
  writeText(text, shop);
  if (work.job.data.bytes && work.job.data.capacity <= keptDataBlock) {
    shop.freeData.push_back(std::move(work.job.data));
  }
}

} // namespace

std::span<const std::uint8_t> Job::bytes() const {
  if (!loose.empty()) return std::span<const std::uint8_t>(loose).first(size);
  if (!data.bytes) return {};
  return std::span<const std::uint8_t>(data.bytes.get(), size);
}

pool::Job poolJobOf(Job job, JobShop& shop) {
  const auto work = std::make_shared<JobWork>();
  work->job = std::move(job);
  work->plan = planOf(work->job);
  pool::Job poolJob;
  poolJob.claim.bytes = claimedBytes(*work);
  poolJob.claim.descriptors = 1; // the temporary file being written
  poolJob.run = [work, &shop](const pool::RunPlace& place) { return runJob(*work, place, shop); };
  poolJob.deliver = [work, &shop](pool::Outcome outcome) { deliverJob(*work, outcome, shop); };
  poolJob.discard = [work] { discardFile(work->file); };
  return poolJob;
}

pool::Job linesJobOf(ConsoleText text, JobShop& shop) {
  pool::Job job;
  job.deliver = [text = std::move(text), &shop](pool::Outcome) { writeText(text, shop); };
  return job;
}

} // namespace quorvex
