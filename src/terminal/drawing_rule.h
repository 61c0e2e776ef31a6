// The one rule every writer on standard error's terminal asks: may the
// tool draw there now? Decorations (the progress line, the failure summary)
// are not written at all when it says no; lines that tell the user what the
// blocks do not (a skipped entry, a retry) are written whatever it says,
// since losing them costs more than a line on a pager's screen.
#pragma once

namespace oxbrel {

// Whether the tool may ever draw on standard error's terminal in this run:
// standard error is a terminal (a console) and standard output goes to no
// reader that may share it (a pager or tee behind a pipe or a socket, whose
// screen a drawn line would land on and whose prompt an erase would erase).
bool standardErrorDrawable();

// Whether it may draw there now: standardErrorDrawable, and the tool is in
// the terminal's foreground (a background job leaves the screen to the
// shell and what runs in front).
bool mayDrawOnStandardError();

// Whether that terminal clears to the end of a line by escape sequence:
// not a dumb one (TERM, as git has it), and on Windows a console that shows
// escape sequences now. Otherwise a line is erased by writing spaces over it.
bool clearsToLineEnd();

} // namespace oxbrel
