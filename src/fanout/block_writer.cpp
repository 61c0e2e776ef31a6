// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"

namespace oxbrel {

void writeBlock(const BlockLabel& label, const std::string& project, std::int32_t status,
                std::string_view output) {
  writeLabelledBlock(label, project, status, output,
                     [](std::initializer_list<std::string_view> pieces) { writeLine(pieces); });
}

} // namespace oxbrel
