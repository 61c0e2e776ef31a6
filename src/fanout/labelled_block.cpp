// The bytes of one project's block in each label style.
#include "fanout/labelled_block.h"

namespace oxbrel {
namespace {

void writeDefaultBlock(const std::string& project, std::int32_t status, std::string_view output,
                       const LineWrite& write) {
  if (status != 0)
    write({RUN_ERROR_PREFIX, project});
  write({output});
}

} // namespace

void writeHeader(const BlockLabel& label, const std::string& project, const LineWrite& write) {
  const std::string_view on = label.bold ? BOLD_ON : std::string_view();
  const std::string_view off = label.bold ? BOLD_OFF : std::string_view();
  write({on, "==> ", project, " <==", off});
}

std::string linePrefix(const BlockLabel& label, const std::string& project) {
  std::string prefix;
  if (label.bold)
    prefix += BOLD_ON;
  prefix += project;
  prefix += ": ";
  if (label.bold)
    prefix += BOLD_OFF;
  return prefix;
}

void LineGatherer::add(std::string_view label, std::string_view line) {
  const std::size_t size = label.size() + line.size() + 1;
  if (size > LABELLED_WRITE_SIZE) {
    flush();
    write_({label, line});
    return;
  }
  if (gathered_.size() + size > LABELLED_WRITE_SIZE)
    flush();
  if (gathered_.capacity() < LABELLED_WRITE_SIZE)
    gathered_.reserve(LABELLED_WRITE_SIZE);
  gathered_ += label;
  gathered_ += line;
  gathered_ += '\n';
}

void LineGatherer::flush() {
  if (gathered_.empty())
    return;
  write_({std::string_view(gathered_).substr(0, gathered_.size() - 1)});
  gathered_.clear();
}

namespace {

void writeHeaderBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                      std::string_view output, const LineWrite& write) {
  const std::string_view on = label.bold ? BOLD_ON : std::string_view();
  const std::string_view off = label.bold ? BOLD_OFF : std::string_view();
  if (status != 0)
    write({on, "==> ", project, " <==", off, "\n", RUN_ERROR_PREFIX, project});
  else
    writeHeader(label, project, write);
  write({output});
}

void writePrefixedBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                        std::string_view output, const LineWrite& write) {
  const std::string prefix = linePrefix(label, project);
  LineGatherer lines(write);
  if (status != 0) {
    const std::string failed = std::string(RUN_ERROR_PREFIX) + project;
    lines.add("", failed);
  }
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    lines.add(prefix, output.substr(0, end));
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  lines.flush();
}

} // namespace

void writeLabelledBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                        std::string_view output, const LineWrite& write) {
  if (label.hideEmpty && status == 0 && output.empty())
    return;
  switch (label.style) {
  case LabelStyle::Prefix:
    writePrefixedBlock(label, project, status, output, write);
    return;
  case LabelStyle::Header:
    writeHeaderBlock(label, project, status, output, write);
    return;
  case LabelStyle::None:
    break;
  }
  writeDefaultBlock(project, status, output, write);
}

} // namespace oxbrel
