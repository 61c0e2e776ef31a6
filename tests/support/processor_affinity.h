// The test process's processors narrowed to two for a scope: a tool started
// meanwhile inherits the narrowed set.
#pragma once

#include <memory>

namespace oxbrel::test {

class TwoProcessors {
public:
  TwoProcessors();
  TwoProcessors(const TwoProcessors&) = delete;
  TwoProcessors& operator=(const TwoProcessors&) = delete;
  ~TwoProcessors();

  // How many processors the process had before.
  int before() const;

  struct Saved;

private:
  std::unique_ptr<Saved> saved_;
};

} // namespace oxbrel::test
