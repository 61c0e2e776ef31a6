// The interrupt (Ctrl+C) caught while the runs go on one at a time, so that
// the running git, which got it too, may end and the tool finish its
// bookkeeping before it ends as interrupted.
#pragma once

namespace oxbrel {

class InterruptCatch {
public:
  // Catches the interrupt until the object goes, unless the tool was
  // started with it ignored; a second interrupt ends the tool at once.
  InterruptCatch();
  InterruptCatch(const InterruptCatch&) = delete;
  InterruptCatch& operator=(const InterruptCatch&) = delete;
  ~InterruptCatch();

  bool caught() const;

private:
  bool handling_ = false;
};

} // namespace oxbrel
