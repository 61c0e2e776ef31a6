// One project's block written as git writes its output.
#include "fanout/streamed_block.h"

#include "fanout/block_writer.h"

namespace oxbrel {

StreamedBlock::StreamedBlock(const BlockLabel& label, const std::string& project,
                             const LineWrite& lines, const ByteWrite& bytes)
    : label_(label), project_(project), lines_(lines), bytes_(bytes),
      prefix_(label.style == LabelStyle::Prefix ? linePrefix(label, project) : std::string()),
      gathered_(lines) {}

void StreamedBlock::begin() {
  if (begun_)
    return;
  begun_ = true;
  if (label_.style == LabelStyle::Header)
    writeHeader(label_, project_, lines_);
}

void StreamedBlock::add(std::string_view output) {
  if (output.empty())
    return;
  any_ = true;
  endsLine_ = output.back() == '\n';
  if (label_.style == LabelStyle::Prefix)
    addPrefixed(output);
  else
    addPlain(output);
}

void StreamedBlock::addPlain(std::string_view output) {
  const std::size_t end = output.find_last_of("\n\r");
  if (end == std::string_view::npos) {
    if (held_.size() + output.size() <= STREAM_HELD_LINE) {
      held_.append(output);
      return;
    }
    begin();
    bytes_(held_);
    bytes_(output);
    held_.clear();
    return;
  }
  begin();
  // As they came, in one write where nothing was held: a large output costs
  // no more writes than reads.
  if (!held_.empty()) {
    bytes_(held_);
    held_.clear();
  }
  bytes_(output.substr(0, end + 1));
  const std::string_view rest = output.substr(end + 1);
  if (rest.size() <= STREAM_HELD_LINE)
    held_.assign(rest);
  else
    bytes_(rest);
}

void StreamedBlock::addPrefixed(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (lineOpen_) {
      if (end == std::string_view::npos) {
        bytes_(output);
        return;
      }
      gathered_.flush();
      lines_({output.substr(0, end)});
      lineOpen_ = false;
    } else if (end == std::string_view::npos) {
      if (held_.size() + output.size() <= STREAM_HELD_LINE) {
        held_.append(output);
        break;
      }
      begin();
      gathered_.flush();
      bytes_(prefix_);
      bytes_(held_);
      bytes_(output);
      held_.clear();
      lineOpen_ = true;
      return;
    } else {
      begin();
      if (held_.empty()) {
        gathered_.add(prefix_, output.substr(0, end));
      } else {
        held_.append(output.substr(0, end));
        gathered_.add(prefix_, held_);
        held_.clear();
      }
    }
    output.remove_prefix(end + 1);
  }
  gathered_.flush();
}

void StreamedBlock::finish(std::int32_t status, std::string_view limitLine) {
  // As writeFinishedRun marks it.
  std::string mark(limitLine);
  if (!mark.empty() && any_ && !endsLine_)
    mark.insert(mark.begin(), '\n');
  const bool failed = status != 0;
  if (!begun_ && (!failed || (held_.empty() && mark.empty()))) {
    // Nothing has gone out and nothing will move, so the block goes whole,
    // as it does unstreamed: in memory, one part, no part of a line alone.
    HeldOutput whole;
    whole.append(held_);
    writeLabelledBlock(label_, project_, status, whole,
                       BlockWrites{lines_, [this](std::initializer_list<std::string_view> pieces) {
                                     for (const std::string_view piece : pieces)
                                       bytes_(piece);
                                   }});
    return;
  }
  // Held to the end or not, a failed run's line comes after its output, so
  // the block is the same however the run was scheduled.
  if (!begun_) {
    begin();
    const std::string output = std::move(held_);
    held_.clear();
    add(output);
  }
  add(mark);
  if (label_.style == LabelStyle::Prefix) {
    if (!held_.empty())
      gathered_.add(prefix_, held_);
    else if (lineOpen_)
      gathered_.add("", "");
    if (failed)
      gathered_.add(RUN_ERROR_PREFIX, project_);
    gathered_.flush();
    return;
  }
  // The block's closing newline ends a last line without its own; after a
  // whole last line it is the block's empty line, which stays last.
  if (endsLine_) {
    if (failed)
      lines_({RUN_ERROR_PREFIX, project_});
    lines_({""});
  } else {
    lines_({held_});
    if (failed)
      lines_({RUN_ERROR_PREFIX, project_});
  }
}

} // namespace oxbrel
