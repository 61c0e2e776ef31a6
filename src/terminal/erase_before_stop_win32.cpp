// Win32: a console stops no program; there is nothing to erase before.
#include "terminal/erase_before_stop.h"

namespace oxbrel {

struct EraseBeforeStop::State {};

EraseBeforeStop::EraseBeforeStop() = default;
EraseBeforeStop::~EraseBeforeStop() = default;

void EraseBeforeStop::set(std::string_view) {}

} // namespace oxbrel
