// POSIX: terminals are detected with isatty; standard error takes raw bytes.
#include "common/output.h"

#include <cstdio>
#include <unistd.h>

namespace oxbrel {

bool standardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

void writeError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

} // namespace oxbrel
