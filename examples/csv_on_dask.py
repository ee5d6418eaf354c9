#!/usr/bin/python3
"""CSV tables too big for one machine, solved on a Dask cluster: rodtherm-cli --csv --precision 17, partitioned.

    examples/csv_on_dask.py 'tables/*.csv' --output solved/              # this machine
    examples/csv_on_dask.py huge.csv --output /shared/solved --scheduler tcp://host:8786

The inputs (files, or glob patterns, which are expanded and sorted) are read as
one stream, in the order given, and cut into partitions: at every file and
every --partition-size bytes, each cut moved to the start of the next row. Each
partition is solved by one task with rodtherm's ufunc and written to
DIR/part-NNNNN.csv. Concatenated in order, those files hold byte for byte what
`cat INPUTS | rodtherm-cli --csv --precision 17` writes: the rows as they
came, each with T0 appended, the header with T0, blank lines and comments as
they are, bad rows with an empty T0. Bad rows are reported on standard error
as rodtherm-cli reports them, `line N: ...`, N counted in the whole stream,
and the exit status is then 1 (2 for a usage error).

Tasks are pure: a task lost with its worker is redone elsewhere and writes
the same file (written under a temporary name, then renamed). The workers
must see the inputs and DIR at the same paths (one machine, or a shared file
system).
"""

import argparse
import glob
import math
import os
import re
import sys
import time

import numpy as np

import rodtherm

# rodtherm-cli's limits and symbols, which the output must reproduce.
MAX_LINE_BYTES = 1 << 20
WINDOW = MAX_LINE_BYTES + 2
BYTE_ORDER_MARK = b"\xef\xbb\xbf"
DELIMITER = b","
PRECISION = 17
CSV_SPACE = b" \t\v\f"
NUMBER_SPACE = b" \t\n\v\f\r"
DEFAULT_PARTITION = 64 << 20

# An unquoted row of three plain numbers, the common case, read at once.
_PLAIN = rb"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
PLAIN_ROW = re.compile(rb"(" + _PLAIN + rb")," + rb"(" + _PLAIN + rb")," + rb"(" + _PLAIN + rb")")
NUMBER = re.compile(rb"([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?)([0-9]+))?")


# --- One number, as rodtherm-cli reads and writes it ------------------------

class NotANumber:
    """What rodtherm-cli says of a text that is no number, after its quote."""

    def __init__(self, what):
        self.what = what


OVERFLOW = NotANumber(b"is beyond the range of double")
MINUS_SIGN = b"\xe2\x88\x92"
# Marks that other cultures write for decimals: a report then names ".".
DECIMAL_MARKS = (b".", b",", "\u066b".encode(), b"'", "\u2019".encode(), "\u00b7".encode())


def character_length(text, i):
    """The length of the UTF-8 sequence at text[i], 1 for a byte that starts none."""
    lead = text[i]
    n = 1 if lead < 0xC2 else 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4 if lead < 0xF5 else 1
    if i + n > len(text) or any(b & 0xC0 != 0x80 for b in text[i + 1:i + n]):
        return 1
    return n


def quoted_character(c):
    """One character for a report: escaped, and named by its code point where it is not ASCII."""
    escaped = escape_controls(c)
    if escaped == c and c[:1] >= b"\xc0":
        return b"'%s', U+%04X" % (c, ord(c.decode("utf-8")))
    return b"'" + escaped + b"'"


def why_not_a_number(text):
    """rodtherm-cli's reason, in its words, why a text is no number with "." and no grouping."""
    start, end = 0, len(text)
    while start < end and text[start] in NUMBER_SPACE:
        start += 1
    while end > start and text[end - 1] in NUMBER_SPACE:
        end -= 1
    if start == end:
        return b"it is empty"

    def position(i):
        return 1 + sum(1 for b in text[:i] if b & 0xC0 != 0x80)

    def not_a_digit(i):
        c = text[i:i + character_length(text, i)]
        hint = b" (the decimal separator is '.')" if c != b"." and c in DECIMAL_MARKS else b""
        return b"character %d %s is not a digit here%s" % (position(i), quoted_character(c), hint)

    def sign(i):
        if text[i:i + 1] in (b"-", b"+"):
            return i + 1
        return i + len(MINUS_SIGN) if text.startswith(MINUS_SIGN, i) and i + len(MINUS_SIGN) <= end else i

    def digits(i):
        while i < end and 0x30 <= text[i] <= 0x39:
            i += 1
        return i

    i = sign(start)
    after = digits(i)
    any_digit = after > i
    i = after
    if i < end and text[i] == 0x2E:
        after = digits(i + 1)
        any_digit = any_digit or after > i + 1
        i = after
    if not any_digit:
        return b"it has no digits" if i == end else not_a_digit(i)
    if i < end and text[i] in b"eE":
        mark = i
        i = sign(i + 1)
        if i == end:
            return b"no exponent digits follow '%s' at character %d" % (text[mark:mark + 1], position(mark))
        if not 0x30 <= text[i] <= 0x39:
            return not_a_digit(i)
        i = digits(i)
    return not_a_digit(i) if i < end else b"it does not read"


def read_number(text):
    """A float, or a NotANumber: rodtherm-cli's reading with "." and no grouping."""
    original = text
    text = text.strip(NUMBER_SPACE)
    # U+2212 MINUS SIGN reads as a minus, before the number and its exponent.
    if b"\xe2\x88\x92" in text:
        text = re.sub(rb"^\xe2\x88\x92|(?<=[eE])\xe2\x88\x92", b"-", text)
    if text == b"NaN":
        return math.nan
    if text == b"Infinity":
        return math.inf
    if text == b"-Infinity":
        return -math.inf
    match = NUMBER.fullmatch(text)
    if match is None or not (match.group(2) or match.group(3)):
        word = number_word(text)
        return word if word is not None else NotANumber(b"is not a number: " + why_not_a_number(original))
    value = float(text)
    # Correctly rounded both ways; only overflow is an error, underflow is zero.
    return OVERFLOW if math.isinf(value) else value


def is_no_number(read):
    """Neither a number nor one beyond the range: a name, in a header."""
    return isinstance(read, NotANumber) and read is not OVERFLOW


def number_word(text):
    """nan, inf and infinity in any case, after one optional sign, as scripts and spreadsheets write them."""
    negative = text[:1] == b"-"
    word = text[1:] if text[:1] in (b"-", b"+") else text
    word = word.lower()
    if word == b"nan":
        return math.nan
    if word in (b"inf", b"infinity"):
        return -math.inf if negative else math.inf
    return None


def format_number(value, precision=PRECISION):
    """rodtherm-cli's writing: fixed notation for decimal exponents -5 < x < precision, else d.dddE+XX."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "Infinity" if value > 0 else "-Infinity"
    if value == 0.0:
        return "-0" if math.copysign(1.0, value) < 0 else "0"
    mantissa, exponent = f"{abs(value):.{precision - 1}e}".split("e")
    exponent = int(exponent)
    digits = mantissa.replace(".", "").rstrip("0") or "0"
    sign = "-" if value < 0 else ""
    if -5 < exponent < precision:
        if exponent < 0:
            return f"{sign}0.{'0' * (-exponent - 1)}{digits}"
        whole = exponent + 1
        if len(digits) <= whole:
            return sign + digits + "0" * (whole - len(digits))
        return f"{sign}{digits[:whole]}.{digits[whole:]}"
    fraction = "." + digits[1:] if len(digits) > 1 else ""
    return f"{sign}{digits[0]}{fraction}E{'-' if exponent < 0 else '+'}{abs(exponent):02d}"


def excerpt(text, length):
    """The quoted text of a report: at most 80 UTF-8 characters, else cut with the length in bytes."""
    characters = cut = 0
    while cut < len(text) and cut < 4 * 80:
        if text[cut] & 0xC0 != 0x80:
            if characters == 80:
                break
            characters += 1
        cut += 1
    if cut == len(text) and length == len(text):
        return b"'" + escape_controls(text) + b"'"
    return b"'" + escape_controls(text[:cut]) + b"...' (" + str(length).encode() + b" bytes)"


def _escaped(c):
    code = ord(c)
    if 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
        return "\\x%02X" % (code - 0xDC00)
    if code < 0x20 or code == 0x7F:
        return "\\x%02X" % code
    if 0x80 <= code <= 0x9F or code in (0x061C, 0x200E, 0x200F) or 0x202A <= code <= 0x202E \
            or 0x2066 <= code <= 0x2069:
        return "\\u%04X" % code
    return c


def escape_controls(text):
    """Quoted input as one line that cannot drive a terminal, as rodtherm-cli escapes it."""
    decoded = text.decode("utf-8", "surrogateescape")
    return "".join(map(_escaped, decoded)).encode("utf-8", "surrogateescape")


# --- Columns, by the header's names or the first three ---------------------

QUANTITIES = ("q", "R", "Ts", "T0")
# The unknown's ufunc; its arguments are the other three, in QUANTITIES order.
SOLVERS = {"T0": "center_temperature", "q": "heat_density", "R": "radius", "Ts": "surface_temperature"}


def known_quantities(unknown):
    return tuple(q for q in QUANTITIES if q != unknown)


class Layout:
    """Which columns hold the three known quantities, and how many a row may have."""

    def __init__(self, unknown="T0", columns=(0, 1, 2), named=False, header_width=3):
        self.unknown, self.columns, self.named, self.header_width = unknown, tuple(columns), named, header_width

    def __eq__(self, other):
        return vars(self) == vars(other)

    @property
    def needed(self):
        return max(self.columns) + 1

    @property
    def most(self):
        return max(self.header_width, self.needed) if self.named else 3


def quantity_named(name):
    name = name.strip(b" \t")
    if name.endswith(b"]"):
        opening = name.rfind(b"[")
        if opening < 0:
            return None
        name = name[:opening].strip(b" \t")
    for quantity in QUANTITIES:
        if name.lower() == quantity.lower().encode():
            return quantity
    return None


def layout_from_header(fields):
    """The layout a header gives where it names three or four of q, R, Ts, T0, else None."""
    at = {}
    for i, field in enumerate(fields):
        quantity = quantity_named(field)
        if quantity is not None and quantity not in at:
            at[quantity] = i
    if len(at) < 3:
        return None
    unknown = next((q for q in QUANTITIES if q not in at), "T0")
    return Layout(unknown, [at[q] for q in known_quantities(unknown)], True, len(fields))


def first_row_outcome(body):
    """(layout, fourth column) where the first row is a header, else None."""
    fields = split_row(body)
    layout = layout_from_header(fields)
    if layout is not None:
        return layout, layout.unknown.encode()
    if len(fields) == 3 and all(is_no_number(read_number(f)) and not is_blank(f) for f in fields):
        return Layout(), b"T0"
    return None


# --- Rows, as rodtherm-cli frames and solves them ----------------------------

def is_blank(text):
    return not text.strip(CSV_SPACE)


def is_comment(text):
    return text.lstrip(CSV_SPACE)[:1] == b"#"


def is_empty_cells(text):
    return not text.strip(CSV_SPACE + DELIMITER + b'"')


def is_pass_through(text):
    return is_blank(text) or is_comment(text) or is_empty_cells(text)


def quote_open(row, end):
    """Whether a quoted field is open at `end`, following the row's quotes from its start."""
    state = "start"
    for c in row[:end]:
        if state == "quoted":
            if c == 0x22:
                state = "closing"
        elif c == 0x2C:
            state = "start"
        elif state == "closing":
            state = "quoted" if c == 0x22 else "plain"
        elif state == "start" and c == 0x22:
            state = "quoted"
        elif state == "start" and c not in CSV_SPACE:
            state = "plain"
    return state == "quoted"


def read_quoted(text):
    """(field, rest) for a field in double quotes at the start of text, else None."""
    open_at = len(text) - len(text.lstrip(CSV_SPACE))
    if open_at == len(text) or text[open_at] != 0x22:
        return None
    close = open_at + 1
    doubled = False
    while True:
        if close >= len(text):
            return None
        if text[close] != 0x22:
            close += 1
            continue
        if close + 1 < len(text) and text[close + 1] == 0x22:
            doubled = True
            close += 2
            continue
        break
    after = close + 1
    while after < len(text) and text[after] in CSV_SPACE:
        after += 1
    if after != len(text) and text[after] != 0x2C:
        return None
    field = text[open_at + 1:close]
    return (field.replace(b'""', b'"') if doubled else field), text[after:]


def split_row(text):
    """The row's fields, quotes undone, as rodtherm-cli splits them."""
    fields = []
    while True:
        quoted = read_quoted(text)
        if quoted is None:
            end = text.find(DELIMITER)
            field, rest = (text, b"") if end < 0 else (text[:end], text[end:])
        else:
            field, rest = quoted
        fields.append(field)
        if not rest:
            return fields
        text = rest[1:]


class Rows:
    """Frames and solves the rows of one stretch of the stream, as rodtherm-cli does.

    `data` holds the bytes from the stretch's start to the end of the stream, or
    far enough past `stop` to end the row there; `at_end` says whether the
    stream ends with `data`.
    """

    def __init__(self, data, at_end, seen_content, last_end, layout):
        self.data, self.at_end, self.layout = data, at_end, layout
        self.seen_content, self.last_end = seen_content, last_end
        self.used_last_end = False
        self.content = False  # a row with content in this stretch
        self.pieces, self.reports, self.plain = [], [], []
        self.lines = 0  # line breaks consumed: the next row's line is self.lines + 1
        self.rows = 0  # rows other than blank lines and comments
        self.framed = 0  # lines and rows of every kind
        self.first_body = None  # the stream's first row, where this stretch holds it
        self.stop_at_content = False

    def add_line(self, begin, size, has_end, breaks):
        data = self.data
        number = self.lines + 1
        self.lines += breaks + has_end
        self.framed += 1
        body = data[begin:begin + size]
        if body.endswith(b"\r"):
            body, end = body[:-1], b"\r\n"
        elif has_end:
            end = b"\n"
        else:
            end, self.used_last_end = self.last_end, self.framed == 1
        self.last_end = end
        if len(body) > MAX_LINE_BYTES:
            kind = "too long"
        elif is_pass_through(body):
            kind = "pass"
        else:
            kind = "row" if self.seen_content else "first"
        if kind == "first":
            self.first_body = body
        if kind != "pass":
            self.seen_content = self.content = True
        self.pieces.append(body)
        if kind != "pass":
            self.rows += 1
            self.pieces.append(DELIMITER)
            self.pieces.append(self.solve(body, kind, number))
        self.pieces.append(end)
        return begin + size + has_end

    def long_line(self, begin):
        """A line of WINDOW bytes or more, copied through and reported as rodtherm-cli does."""
        data = self.data
        lf = data.find(b"\n", begin)
        stop = lf if lf >= 0 else len(data)
        body = data[begin:stop]
        if body.endswith(b"\r"):
            body, end = body[:-1], b"\r\n"
        else:
            end = b"\n" if lf >= 0 else self.last_end
            self.used_last_end = lf < 0 and self.framed == 0
        self.framed += 1
        self.report(self.lines + 1, b"longer than %d bytes: " % MAX_LINE_BYTES + excerpt(body[:320], len(body)))
        self.lines += lf >= 0
        self.last_end, self.seen_content, self.content = end, True, True
        self.rows += 1
        self.pieces += [body, DELIMITER, b"", end]
        return stop + (lf >= 0)

    def report(self, number, what):
        self.reports.append((number, what))

    def solve(self, body, kind, number):
        if kind == "too long":
            self.report(number, b"longer than %d bytes: " % MAX_LINE_BYTES + excerpt(body, len(body)))
            return b""
        layout = self.layout
        if kind == "first":
            header = first_row_outcome(body)
            if header is not None:
                return header[1]
            layout = Layout()
        if kind == "row" and layout.columns == (0, 1, 2) and b'"' not in body:
            plain = PLAIN_ROW.fullmatch(body)
            if plain is not None:
                values = [float(v) for v in plain.groups()]
                if not any(map(math.isinf, values)):
                    # Solved later, all at once; the piece is filled in then.
                    self.plain.append((len(self.pieces), *values))
                    return b""
        fields = split_row(body)
        count = len(fields)
        known = known_quantities(layout.unknown)
        if count < layout.needed or count > layout.most:
            if count > layout.most and layout.named:
                what = b"expected at most %d columns, as in the header, found %d" % (layout.most, count)
            elif layout.columns == (0, 1, 2) and layout.most == 3:
                what = b"expected 3 columns %s, found %d" % (",".join(known).encode(), count)
            else:
                last = max(range(3), key=lambda k: (layout.columns[k], -k))
                what = b"expected at least %d columns (%s is column %d), found %d" % (
                    layout.needed, known[last].encode(), layout.columns[last] + 1, count)
            self.report(number, what)
            return b""
        reads = []
        for name, column in zip(known, layout.columns):
            field = fields[column]
            read = read_number(field)
            if isinstance(read, NotANumber):
                self.report(number, name.encode() + b" " + excerpt(field, len(field)) + b" " + read.what)
                return b""
            reads.append(read)
        self.plain.append((len(self.pieces), *reads))
        return b""

    def frame(self, begin, stop):
        """Every row that starts before `stop`; the offset where the next row starts."""
        data = self.data
        while begin < stop and begin < len(data) and not (self.stop_at_content and self.content):
            remaining = len(data) - begin
            # rodtherm-cli looks for a row's end within WINDOW bytes of its start.
            lf = data.find(b"\n", begin, begin + min(remaining, WINDOW))
            if lf < 0 and remaining >= WINDOW:
                begin = self.long_line(begin)
                continue
            if lf < 0:
                begin = self.add_line(begin, remaining, False, 0)
                continue
            if b'"' not in data[begin:lf]:
                begin = self.add_line(begin, lf - begin, True, 0)
                continue
            begin = self.quoted_row(begin, lf)
        return begin

    def quoted_row(self, begin, lf):
        """A row with quotes, whose line breaks inside quotes belong to a field."""
        data = self.data
        remaining = len(data) - begin
        window = data[begin:begin + min(remaining, WINDOW)]
        at = lf - begin
        first_line = window[:at]
        if is_blank(first_line) or is_comment(first_line) or not quote_open(window, at):
            return self.add_line(begin, at, True, 0)
        breaks = 1
        while True:
            next_lf = window.find(b"\n", at + 1)
            if next_lf < 0:
                break
            at = next_lf
            if not quote_open(window, at):
                return self.add_line(begin, at, True, breaks)
            breaks += 1
        # No end of the quote within the window: the quote is no quote, unless
        # the stream ends first, in a row whose quotes do close.
        first_end = lf - begin
        if remaining < WINDOW and not quote_open(window, len(window)):
            return self.add_line(begin, remaining, False, breaks)
        return self.add_line(begin, first_end, True, 0)

    def finish(self):
        """Solves the rows with the unknown's ufunc and writes the results into their places."""
        if self.plain:
            at, a, b, c = (np.array(column) for column in zip(*self.plain))
            solved = getattr(rodtherm, SOLVERS[self.layout.unknown])(a, b, c)
            for i, t in zip(at.tolist(), solved.tolist()):
                self.pieces[i] = format_number(t).encode()
        return b"".join(self.pieces)


# --- The stream: files read as one, in the order given -----------------------

class Stream:
    def __init__(self, paths, starts=None):
        self.paths = list(paths)
        if starts is None:
            starts = [0]
            for p in self.paths:
                starts.append(starts[-1] + os.path.getsize(p))
        self.starts = starts

    @property
    def size(self):
        return self.starts[-1]

    def read(self, offset, size):
        """Bytes [offset, offset + size) of the stream, or fewer at its end."""
        out = []
        for i, path in enumerate(self.paths):
            low, high = self.starts[i], self.starts[i + 1]
            if high <= offset or low >= offset + size:
                continue
            with open(path, "rb") as f:
                f.seek(offset - low if offset > low else 0)
                out.append(f.read(min(high, offset + size) - max(low, offset)))
        return b"".join(out)

    def line_start(self, offset):
        """The first offset at or after `offset` that starts a line."""
        if offset == 0:
            return 0
        at = offset - 1
        while at < self.size:
            block = self.read(at, 1 << 16)
            lf = block.find(b"\n")
            if lf >= 0:
                return at + lf + 1
            at += len(block)
        return self.size


def stream_layout(stream):
    """The columns the stream's first row gives all the others, found from its start."""
    size = 4 * WINDOW
    while True:
        data = stream.read(0, size)
        at_end = len(data) >= stream.size
        rows = Rows(data, at_end, False, b"\n", Layout())
        rows.stop_at_content = True
        rows.frame(len(BYTE_ORDER_MARK) if data.startswith(BYTE_ORDER_MARK) else 0,
                   len(data) if at_end else len(data) - WINDOW - 1)
        if rows.content or at_end:
            header = first_row_outcome(rows.first_body) if rows.first_body is not None else None
            return header[0] if header else Layout()
        size *= 4


def solve_partition(stream, index, begin, cuts, seen_content, last_end, layout, folder):
    """Task: the rows that start in [begin, the line start at or after cuts[1]), into part-<index>.csv.

    begin None: the line start at or after cuts[0]. seen_content and last_end
    are what the stream before begin is assumed to have left; the result says
    which assumptions the output depends on, for the caller to check.
    """
    cut, next_cut = cuts
    if begin is None:
        begin = stream.line_start(cut)
    stop = stream.line_start(next_cut) if next_cut < stream.size else stream.size
    # Enough bytes to end the last row, however long rodtherm-cli would let it be.
    data = stream.read(begin, max(0, stop - begin) + WINDOW + 1)
    rows = Rows(data, begin + len(data) >= stream.size, seen_content, last_end, layout)
    prefix, start = b"", 0
    if begin == 0 and data.startswith(BYTE_ORDER_MARK):
        prefix, start = BYTE_ORDER_MARK, len(BYTE_ORDER_MARK)
    end = rows.frame(start, max(start, stop - begin))
    output = prefix + rows.finish()
    path = os.path.join(folder, f"part-{index:05d}.csv")
    temporary = f"{path}.{os.getpid()}.partial"
    with open(temporary, "wb") as f:
        f.write(output)
    os.replace(temporary, path)
    return {
        "index": index, "begin": begin, "end": begin + end, "lines": rows.lines, "rows": rows.rows,
        "assumed": (seen_content, last_end), "used_seen_content": rows.rows > 0,
        "used_last_end": rows.used_last_end, "content": rows.content,
        "last_end": rows.last_end if rows.framed else None, "reports": rows.reports,
    }


# --- The job ----------------------------------------------------------------

def stream_size(paths):
    return sum(os.path.getsize(p) for p in paths)


def expand(inputs):
    paths = []
    for given in inputs:
        if os.path.exists(given):
            paths.append(given)
            continue
        found = sorted(glob.glob(given))
        if not found:
            raise UsageError(f"'{given}': no such file, and no file matches it")
        paths += found
    for p in paths:
        if os.path.isdir(p):
            raise UsageError(f"'{p}' is a directory")
        if not os.access(p, os.R_OK):
            raise UsageError(f"'{p}' cannot be read")
    return paths


def cuts(stream, partition_size):
    """Nominal cuts: every file start and every partition_size bytes within a file."""
    points = set()
    for low, high in zip(stream.starts, stream.starts[1:]):
        points.update(range(low, high, partition_size))
    return sorted(points) or [0]


class UsageError(Exception):
    pass


def run_job(client, paths, folder, partition_size, progress=True):
    """Solves the stream on the client's cluster: (the reports, one result a partition)."""
    stream = Stream(paths)
    points = cuts(stream, partition_size)
    bounds = list(zip(points, points[1:] + [stream.size]))
    # Every partition but the first is guessed to start at a line start, after
    # content; the guesses are checked in order below.
    layout = stream_layout(stream)
    futures = [client.submit(solve_partition, stream, i, 0 if i == 0 else None, bound, i > 0, b"\n", layout,
                             folder, pure=False)
               for i, bound in enumerate(bounds)]
    if progress:
        from distributed import progress as progress_bar

        progress_bar(futures)
        print()
    results = []
    begin, seen, last_end = 0, False, b"\n"
    for i, future in enumerate(futures):
        done = future.result()
        wrong = (done["begin"] != begin or (done["used_seen_content"] and done["assumed"][0] != seen)
                 or (done["used_last_end"] and done["assumed"][1] != last_end))
        if wrong:
            # A quoted field ran across the cut, or the stream so far holds no content: redo it, knowing.
            done = client.submit(solve_partition, stream, i, begin, bounds[i], seen, last_end, layout, folder,
                                 pure=False).result()
        future.release()
        results.append(done)
        begin, seen = done["end"], seen or done["content"]
        last_end = done["last_end"] or last_end
    reports = []
    line = 0
    for done in results:
        reports += [b"line %d: %s\n" % (line + n, what) for n, what in done["reports"]]
        line += done["lines"]
    return reports, results


def connect(args):
    from distributed import Client, LocalCluster

    if args.scheduler:
        try:
            return Client(args.scheduler, timeout=args.timeout), None
        except (OSError, TimeoutError) as error:
            raise UsageError(f"--scheduler: no scheduler answers at '{args.scheduler}' "
                             f"within {args.timeout:g} s ({error.__class__.__name__})") from None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
    return Client(cluster, timeout=args.timeout), cluster


def byte_count(text):
    units = {"": 1, "k": 1 << 10, "m": 1 << 20, "g": 1 << 30}
    match = re.fullmatch(r"([0-9]+)\s*([kKmMgG]?)(?:i?[bB])?", text.strip())
    if match is None or int(match.group(1)) == 0:
        raise argparse.ArgumentTypeError(f"'{text}': a positive number of bytes, e.g. 64M")
    return int(match.group(1)) * units[match.group(2).lower()]


def main(argv=None):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import uncertainty

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="CSV files or glob patterns, in order")
    parser.add_argument("--output", required=True, metavar="DIR", help="where part-NNNNN.csv go (made if missing)")
    parser.add_argument("--partition-size", type=byte_count, default=DEFAULT_PARTITION, metavar="BYTES",
                        help="bytes a task at most, plus the end of its last row (default 64M)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="an existing cluster, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=uncertainty.positive_int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one a core)")
    parser.add_argument("--timeout", type=uncertainty.positive_seconds, default=10.0, metavar="SECONDS",
                        help="how long to wait for the scheduler and its first worker (default 10)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    try:
        paths = expand(args.inputs)
        if os.path.exists(args.output) and not os.path.isdir(args.output):
            raise UsageError(f"--output: '{args.output}' is not a directory")
        os.makedirs(args.output, exist_ok=True)
        if not os.access(args.output, os.W_OK):
            raise UsageError(f"--output: cannot write into '{args.output}'")
        if glob.glob(os.path.join(glob.escape(args.output), "part-*.csv")):
            raise UsageError(f"--output: '{args.output}' already holds part-*.csv files of another run")
        if args.scheduler:
            uncertainty.check_scheduler_address(args.scheduler)
    except (UsageError, uncertainty.UsageError, OSError) as error:
        parser.error(str(error))

    uncertainty.quiet_distributed()
    try:
        client, cluster = connect(args)
    except (UsageError, uncertainty.UsageError) as error:
        parser.error(str(error))
    started = time.monotonic()
    failed = True
    try:
        client.wait_for_workers(1, timeout=args.timeout)
        reports, results = run_job(client, paths, os.path.abspath(args.output), args.partition_size,
                                   progress=not args.no_progress and sys.stdout.isatty())
        failed = False
    except Exception as error:  # noqa: BLE001  a lost cluster, an unreadable input: one line, exit 1
        where = f"the scheduler at '{args.scheduler}'" if args.scheduler else "the local cluster"
        print(f"{parser.prog}: the job failed on {where}: {error.__class__.__name__}: {error}"
              " (the part files written so far are incomplete)", file=sys.stderr)
        return 1
    finally:
        client.close(timeout=uncertainty.CLOSE_AFTER_FAILURE if failed else args.timeout)
        if cluster is not None:
            cluster.close()
    seconds = time.monotonic() - started
    sys.stderr.buffer.write(b"".join(reports))
    sys.stderr.flush()
    size = stream_size(paths)
    rows = sum(r["rows"] for r in results)
    print(f"{len(results)} partitions, {rows} rows, {size} bytes in {seconds:.2f} s: "
          f"{size / 1e6 / seconds:.1f} MB/s, {rows / seconds:,.0f} rows/s")
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main())
