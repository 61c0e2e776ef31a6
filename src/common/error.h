// The one error type: a failure that ends the run, caught only at the top.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace oxbrel {

// Carries the message of the failure, plus the messages of further failures
// that happened while it was on its way up (a file that would not close, say).
class Error : public std::runtime_error {
public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}

  void addFollowing(std::string message) { following_.push_back(std::move(message)); }
  const std::vector<std::string>& following() const { return following_; }

private:
  std::vector<std::string> following_;
};

// Any failure as the tool reports it: an Error as it is, std::bad_alloc as
// "Out of memory", another standard exception by its what(). Anything else
// goes on up.
Error asError(std::exception_ptr failure);

} // namespace oxbrel
