// One project's block on standard output.
#include "fanout/block_writer.h"

#include "common/output.h"

namespace oxbrel {

void writeBlock(const std::string& project, std::int32_t status, std::string_view output) {
  if (status != 0)
    writeLine({RUN_ERROR_PREFIX, project});
  writeLine(output);
}

} // namespace oxbrel
