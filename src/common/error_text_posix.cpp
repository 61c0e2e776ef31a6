// POSIX: system error codes are errno values.
#include "common/error_text.h"

namespace oxbrel {

std::string systemErrorText(unsigned long code) {
  return runtimeErrorText(static_cast<int>(code));
}

} // namespace oxbrel
