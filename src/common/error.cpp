// Any failure as the tool reports it.
#include "common/error.h"

#include <new>

namespace oxbrel {

Error asError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return Error("Out of memory");
  } catch (const std::exception& error) {
    return Error(error.what());
  }
}

} // namespace oxbrel
