"""Prints what a terminal shows after the bytes of a transcript, one row a
line, without trailing blanks: "\\r" goes back to the row's start, "\\n"
to the next row, "\\b" one column back, "ESC [ K" clears from the cursor to
the row's end, "ESC [ n P" deletes n characters, every other escape
sequence shows nothing; rows do not wrap.

  python3 screen.py TRANSCRIPT
"""
import re
import sys

SEQUENCE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07]*\x07|[ -/]*[0-~])")


def main():
    data = open(sys.argv[1], "rb").read()
    rows = [bytearray()]
    row = column = 0
    at = 0
    while at < len(data):
        match = SEQUENCE.match(data, at)
        if match:
            at = match.end()
            body = match.group(1)
            if body.endswith(b"K"):
                del rows[row][column:]
            elif body.endswith(b"P") and body.startswith(b"["):
                count = int(body[1:-1] or b"1")
                del rows[row][column:column + count]
            continue
        byte = data[at]
        at += 1
        if byte == 0x0D:
            column = 0
        elif byte == 0x0A:
            row += 1
            if row == len(rows):
                rows.append(bytearray())
        elif byte == 0x08:
            column = max(column - 1, 0)
        elif byte == 0x07 or byte < 0x20:
            continue
        else:
            line = rows[row]
            if len(line) < column:
                line.extend(b" " * (column - len(line)))
            if column < len(line):
                line[column] = byte
            else:
                line.append(byte)
            column += 1
    for line in rows:
        sys.stdout.write(line.rstrip(b" ").decode("utf-8", "replace") + "\n")


main()
