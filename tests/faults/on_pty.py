"""Runs a command on a fresh pseudo-terminal that is its controlling
terminal, plays the part of the user at it, and reports what happened.

  python3 on_pty.py TRANSCRIPT COMMAND [ARG...] -- ACTION...

ACTION, in order:
  see:TEXT     waits until TEXT appears on the terminal after what the last
               see: matched (Python escapes allowed: \\n, \\x03)
  file:PATH    waits until the file PATH is there
  state:FILE:S waits until the process whose id FILE holds is in state S
               (a letter of /proc/<pid>/stat: T stopped, S sleeping)
  send:TEXT    types the bytes (escapes as for see:)
  touch:PATH   creates the file PATH
Each wait is bounded (20 s): past it the command is killed and the report
says what was awaited. Then the command's end is awaited (bounded too).
Prints one line: "status N" (its exit code, or 128 + the signal that ended
it), or "gave up on ACTION"; everything shown on the terminal goes to
TRANSCRIPT.
"""
import codecs
import os
import pty
import select
import signal
import sys
import time

BOUND = 20.0


def unescape(text):
    return codecs.decode(text, "unicode_escape").encode("latin-1")


def main():
    transcript_path = sys.argv[1]
    split = sys.argv.index("--")
    command = sys.argv[2:split]
    actions = sys.argv[split + 1:]
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    shown = bytearray()
    seen_up_to = 0
    ended = None

    def pump(timeout):
        nonlocal ended
        ready, _, _ = select.select([master], [], [], timeout)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                # Nothing holds the terminal open any more.
                time.sleep(timeout)
            shown.extend(data)
        if ended is None:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                ended = status

    def wait_until(condition):
        limit = time.monotonic() + BOUND
        while time.monotonic() < limit:
            if condition():
                return True
            pump(0.05)
        return condition()

    def process_state(pid_file):
        try:
            with open(pid_file) as f:
                child = f.read().strip()
            with open("/proc/%s/stat" % child) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return None

    failed = None
    for action in actions:
        kind, _, value = action.partition(":")
        if kind == "see":
            wanted = unescape(value)

            def found():
                return shown.find(wanted, seen_up_to) >= 0
            if not wait_until(found):
                failed = action
                break
            seen_up_to = shown.find(wanted, seen_up_to) + len(wanted)
        elif kind == "file":
            if not wait_until(lambda: os.path.exists(value)):
                failed = action
                break
        elif kind == "state":
            pid_file, _, state = value.rpartition(":")
            if not wait_until(lambda: process_state(pid_file) == state):
                failed = action
                break
        elif kind == "send":
            os.write(master, unescape(value))
        elif kind == "touch":
            open(value, "a").close()
        else:
            failed = "unknown action " + action
            break
    if failed is None and not wait_until(lambda: ended is not None):
        failed = "the end"
    if ended is None:
        os.killpg(pid, signal.SIGKILL)
        ended = os.waitpid(pid, 0)[1]
    # What is left on the terminal after the end.
    pump(0.1)
    with open(transcript_path, "wb") as f:
        f.write(shown)
    if failed is not None:
        print("gave up on " + failed)
    elif os.WIFSIGNALED(ended):
        print("status %d" % (128 + os.WTERMSIG(ended)))
    else:
        print("status %d" % os.WEXITSTATUS(ended))


main()
