// The bytes of one project's block in each label style.
#include "fanout/labelled_block.h"

namespace oxbrel {

// The label goes out in one call, with empty views in place of the bold codes when bold is off;
// write adds the newline.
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
  // The extra 1 counts the newline: label "a: " and line "ok" take 6 bytes.
  const std::size_t size = label.size() + line.size() + 1;
  if (size > LABELLED_WRITE_SIZE) {
    // What was gathered earlier must go out first, or this long line would overtake it.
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
  // With nothing gathered, the write below would still put out its own newline, a stray empty
  // line.
  if (gathered_.empty())
    return;
  // The write adds the final newline itself, so "a\nb\n" is handed over as "a\nb".
  write_({std::string_view(gathered_).substr(0, gathered_.size() - 1)});
  gathered_.clear();
}

namespace {

// The output as it is, then one newline: in memory a single write, as the
// whole output is its one part.
void writeOutput(const HeldOutput& output, const BlockWrites& write) {
  // A part that ends in a newline gives it up to line, which puts it back; the last part keeps its
  // own, so a final "ab\n" is followed by an empty line.
  output.readBack([&](std::string_view part, bool last) {
    if (last)
      write.line({part});
    else if (part.back() == '\n')
      write.line({part.substr(0, part.size() - 1)});
    else
      write.partOfLine({part});
  });
}

void writeDefaultBlock(const std::string& project, std::int32_t status, const HeldOutput& output,
                       const BlockWrites& write) {
  if (status != 0)
    write.line({RUN_ERROR_PREFIX, project});
  writeOutput(output, write);
}

void writeHeaderBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                      const HeldOutput& output, const BlockWrites& write) {
  const std::string_view on = label.bold ? BOLD_ON : std::string_view();
  const std::string_view off = label.bold ? BOLD_OFF : std::string_view();
  if (status != 0)
    write.line({on, "==> ", project, " <==", off, "\n", RUN_ERROR_PREFIX, project});
  else
    writeHeader(label, project, write.line);
  writeOutput(output, write);
}

void writePrefixedBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                        const HeldOutput& output, const BlockWrites& write) {
  const std::string prefix = linePrefix(label, project);
  LineGatherer lines(write.line);
  if (status != 0) {
    // Added with an empty label, the failure line carries no prefix and shares a write with the
    // first output lines when they fit.
    const std::string failed = std::string(RUN_ERROR_PREFIX) + project;
    lines.add("", failed);
  }
  // A line longer than a part goes out as its parts come, after the lines
  // gathered before it; its end closes it.
  bool lineOpen = false;
  output.readBack([&](std::string_view part, bool last) {
    while (!part.empty()) {
      const std::size_t end = part.find('\n');
      if (end == std::string_view::npos && !last) {
        // The lines before this one leave first to keep the order; only the line's first piece
        // then carries the prefix.
        lines.flush();
        if (lineOpen)
          write.partOfLine({part});
        else
          write.partOfLine({prefix, part});
        lineOpen = true;
        return;
      }
      const std::string_view line = part.substr(0, end);
      // An open line already has its prefix, and the gatherer was flushed when it opened, so its
      // end can be written directly.
      if (lineOpen)
        write.line({line});
      else
        lines.add(prefix, line);
      lineOpen = false;
      // After "a\n" nothing remains and the loop stops, so no empty prefixed line follows.
      part.remove_prefix(end == std::string_view::npos ? part.size() : end + 1);
    }
    // Reached with a line still open only when the last part is empty; the write then supplies
    // just the missing newline.
    if (last && lineOpen)
      write.line({});
  });
  // The gatherer does not flush on destruction, so without this the last lines would be lost.
  lines.flush();
}

} // namespace

void writeLabelledBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                        const HeldOutput& output, const BlockWrites& write) {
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
