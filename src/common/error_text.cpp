// Portable half of the error texts.
#include "common/error_text.h"

#include <cstring>

namespace oxbrel {

std::string runtimeErrorText(int errnoValue) {
  return std::strerror(errnoValue);
}

} // namespace oxbrel
