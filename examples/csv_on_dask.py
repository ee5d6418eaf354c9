#!/usr/bin/python3
"""CSV tables too big for one machine, solved on a Dask cluster: rodtherm-cli --csv, partitioned.

    examples/csv_on_dask.py 'tables/*.csv' --output solved/              # this machine
    examples/csv_on_dask.py huge.csv --output /shared/solved --scheduler tcp://host:8786

The inputs (files, or glob patterns, which are expanded and sorted) are one
table, in the order given, each file with its header, as for
`rodtherm-cli --csv FILE...` or dask.dataframe.read_csv on a glob: the output
holds the first header only, and a later file whose first row is not that
header (or is one where the first file has none) is refused, naming it. Each
file is cut into partitions every --partition-size bytes, each cut moved to
the start of the next row; each partition is solved by one task with
rodtherm.TableStream, the command line's own table engine, and written to
DIR/part-NNNNN.csv. Concatenated in order, those files hold byte for byte
what `rodtherm-cli --csv --precision 17 INPUTS...` writes, with the same
--solve-for, --rise, --locale and --delimiter where given (and --precision,
17 unless given): the rows as they came, each with its unknown (T0 unless
--solve-for says) appended or filled in, the header with it, blank lines and comments as
they are, bad rows with an empty cell. Bad rows are reported on standard error
as rodtherm-cli reports them, `line N: ...` (after the file's name where
there are several), and the exit status is then 1 (2 for a usage error).

A task reads its range a block at a time, so that a worker's memory does not
grow with the partition size. Tasks are pure: a task lost with its worker is
redone elsewhere and writes the same files (written under a temporary name,
then renamed). The workers must see the inputs and DIR at the same paths (one
machine, or a shared file system).
"""

import argparse
import glob
import os
import re
import sys
import time

import rodtherm

PRECISION = 17
# Bytes a task reads at a time: its memory is a few of these, whatever the
# partition size.
BLOCK = 1 << 16
# Measured with bench/dask_csv_bench.py on 2.25 GB and 15 workers: 16 and
# 32 MiB alike fastest (2.5 GB/s), 8 MiB slower by the tasks' overhead, 64
# and 128 MiB by the last partitions that leave workers idle. Memory does not
# depend on it; of the two, the one with half the tasks for the scheduler.
DEFAULT_PARTITION = 32 << 20


# --- A file's bytes, a block at a time ---------------------------------------

def line_start(path, offset):
    """The first offset at or after `offset` that starts a line of the file."""
    if offset == 0:
        return 0
    with open(path, "rb") as f:
        f.seek(offset - 1)
        at = offset - 1
        while True:
            block = f.read(1 << 16)
            if not block:
                return at
            lf = block.find(b"\n")
            if lf >= 0:
                return at + lf + 1
            at += len(block)


class Start:
    """What a partition's stream starts with: TableStream's start, and whether it is a guess.

    `options` are the table's format, TableStream's keywords (precision,
    delimiter, locale, solve_for, rise), the same for every partition.
    """

    def __init__(self, line=1, seen_content=False, last_end=b"\n", file_start=True, first_row=None,
                 later_file=False, options=None):
        self.line, self.seen_content, self.last_end = line, seen_content, last_end
        self.file_start, self.first_row, self.later_file = file_start, first_row, later_file
        self.options = {"precision": PRECISION, **(options or {})}

    def stream(self, stop_at):
        return rodtherm.TableStream(**self.options, line=self.line, seen_content=self.seen_content,
                                    last_end=self.last_end, file_start=self.file_start, first_row=self.first_row,
                                    later_file=self.later_file, stop_at=stop_at)


def first_row_of(path, start):
    """The stream's end once the file's first row is behind it (or the file's end), reading no more than that."""
    size = os.path.getsize(path)
    stop = 1
    while True:
        stream = start.stream(stop)
        try:
            with open(path, "rb") as f:
                while not stream.done:
                    block = f.read(BLOCK)
                    if not block:
                        break
                    stream.feed(block)
            end = stream.finish()[2]
        except ValueError as error:
            # A header that could mean two things: refused as rodtherm-cli refuses it.
            reason = str(error).removeprefix("the table is not read: ")
            raise TableRefused(f"the table in {rodtherm.quoted(path)} is not read: {reason}") from None
        if end.saw_content or end.first_row_differs or stop >= size:
            return end
        stop *= 16


def report_lines(lines):
    """(N, what) for each "line N: what" of a stream's reports."""
    for line in lines:
        number, what = line.split(": ", 1)
        yield int(number[len("line "):]), what


def solve_partition(path, index, begin, cuts, start, folder):
    """Task: the rows of the file that start in [begin, the line start at or after cuts[1]), into part-<index>.csv.

    begin None: the line start at or after cuts[0]. `start` is what the file
    before begin is assumed to have left; the result says which assumptions
    the output depends on, for the caller to check. The reports go to
    part-<index>.reports, numbered from start.line.
    """
    cut, next_cut = cuts
    size = os.path.getsize(path)
    if begin is None:
        begin = line_start(path, cut)
    stop = line_start(path, next_cut) if next_cut < size else size
    stream = start.stream(max(0, stop - begin))
    name = os.path.join(folder, f"part-{index:05d}")
    suffix = f".{os.getpid()}.partial"
    with open(path, "rb") as f, open(name + ".csv" + suffix, "wb") as out, \
            open(name + ".reports" + suffix, "w", encoding="utf-8", errors="surrogateescape",
                 newline="\n") as reports:
        f.seek(begin)
        block = bytearray(BLOCK)
        while not stream.done:
            n = f.readinto(block)
            if not n:
                break
            rows, bad = stream.feed(memoryview(block)[:n])
            out.write(rows)
            reports.write(bad)
        rows, bad, end = stream.finish()
        out.write(rows)
        reports.write(bad)
    os.replace(name + ".reports" + suffix, name + ".reports")
    os.replace(name + ".csv" + suffix, name + ".csv")
    return {"index": index, "begin": begin, "end": begin + end.consumed, "start": start, "stream_end": end}


# --- The job ----------------------------------------------------------------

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


UTF16_MARKS = (b"\xff\xfe", b"\xfe\xff")


def partitions(paths, partition_size):
    """(file, cut, next cut) of every partition: every partition_size bytes of each file; one for an empty file.

    A UTF-16 file is one partition: only its start says how its bytes are
    read, and a cut could fall inside a character.
    """
    bounds = []
    for i, path in enumerate(paths):
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            whole = f.read(2) in UTF16_MARKS
        points = [0] if whole else list(range(0, size, partition_size)) or [0]
        bounds += [(i, low, high) for low, high in zip(points, points[1:] + [size])]
    return bounds


class UsageError(Exception):
    pass


class FirstRowDiffers(UsageError):
    pass


class TableRefused(FirstRowDiffers):
    """A table its header refuses, before any part is written."""


def first_rows(paths, options=None):
    """Each file's start: the table's first row behind it where a file before holds it.

    A later file whose first row is neither that header nor data under it is
    refused here, before any part is written.
    """
    starts, table_row, row_from = [], None, None
    for i, path in enumerate(paths):
        start = Start(first_row=table_row, later_file=i > 0, options=options)
        starts.append(start)
        end = first_row_of(path, start)
        if end.first_row_differs:
            raise FirstRowDiffers(f"{rodtherm.quoted(path)}: its first row {rodtherm.quoted(end.file_first_row)} is "
                                  f"not that of {row_from}, {rodtherm.quoted(table_row)}: the files of one table "
                                  "start with the same header")
        if table_row is None and end.first_row is not None:
            table_row, row_from = end.first_row, rodtherm.quoted(path)
    return starts, table_row


def run_job(client, paths, folder, partition_size, progress=True, reports=None, solve=None, options=None):
    """Solves the table on the client's cluster: one result a partition.

    `options`: TableStream's format keywords, as Start takes them.

    The reports are written to `reports`, a binary file (standard error by
    default), in order; each result's "bad_rows" counts its own. `solve`
    stands for solve_partition, e.g. to hold tasks until a test is ready.
    """
    solve = solve or solve_partition
    reports = reports or sys.stderr.buffer
    starts, table_row = first_rows(paths, options)
    bounds = partitions(paths, partition_size)
    # A partition at a file's start knows its start; every other is guessed to
    # start at a line start after the first row, and the guesses are checked
    # in order below.
    first_of_file = [j == 0 or bounds[j - 1][0] != file for j, (file, _, _) in enumerate(bounds)]

    def guess(j):
        file = bounds[j][0]
        if first_of_file[j]:
            return starts[file]
        return Start(seen_content=True, file_start=False, first_row=table_row, options=options)

    futures = [client.submit(solve, paths[file], j, 0 if first_of_file[j] else None, (low, high), guess(j), folder,
                             pure=False)
               for j, (file, low, high) in enumerate(bounds)]
    if progress:
        from distributed import progress as progress_bar

        progress_bar(futures)
        print()
    results = []
    named = len(paths) > 1
    for j, future in enumerate(futures):
        file = bounds[j][0]
        done = future.result()
        if first_of_file[j]:
            begin, actual = 0, starts[file]
        assumed, end = done["start"], done["stream_end"]
        wrong = (done["begin"] != begin or (end.used_seen_content and assumed.seen_content != actual.seen_content)
                 or (end.used_start_end and assumed.last_end != actual.last_end))
        if wrong:
            # A quoted field ran across the cut, or the file so far holds no row: redo it, knowing.
            done = client.submit(solve, paths[file], j, begin, bounds[j][1:], actual, folder, pure=False).result()
            assumed, end = done["start"], done["stream_end"]
        future.release()
        if end.first_row_differs:
            raise RuntimeError(f"{paths[file]}: its first row was refused by a task, not before the job")
        # The reports, numbered as in the whole file.
        shift = actual.line - assumed.line
        prefix = rodtherm.quoted(paths[file]) + ": " if named else ""
        part_reports = os.path.join(folder, f"part-{j:05d}.reports")
        with open(part_reports, encoding="utf-8", errors="surrogateescape", newline="\n") as f:
            for n, what in report_lines(f):
                reports.write(f"{prefix}line {n + shift}: {what}".encode("utf-8", "surrogateescape"))
        os.remove(part_reports)
        done["bad_rows"] = end.bad_rows
        done["rows"] = end.rows
        results.append(done)
        begin = done["end"]
        seen = actual.seen_content or end.saw_content
        # A partition that framed nothing says the line end it was given.
        last_end = end.last_end if end.consumed else actual.last_end
        actual = Start(line=actual.line + end.lines, seen_content=seen, last_end=last_end, file_start=False,
                       first_row=table_row if seen else starts[file].first_row, later_file=starts[file].later_file,
                       options=options)
    return results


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
                        help="bytes of a file a task solves, plus the end of its last row (default 32M)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="an existing cluster, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=uncertainty.positive_int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one a core)")
    parser.add_argument("--timeout", type=uncertainty.positive_seconds, default=10.0, metavar="SECONDS",
                        help="how long to wait for the scheduler and its first worker (default 10)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    table = parser.add_argument_group("the table's format, as rodtherm-cli --csv takes it")
    table.add_argument("--precision", type=int, default=PRECISION, metavar="N",
                       help="significant digits, 1-17 (default 17, which round-trips)")
    table.add_argument("--solve-for", choices=["q", "R", "Ts", "T0"], metavar="U",
                       help="the unknown: q, R, Ts or T0 (the default)")
    table.add_argument("--rise", action="store_true", help="a column dT, the rise T0 - Ts exact and rounded once")
    table.add_argument("--locale", metavar="NAME",
                       help="numbers in the culture NAME (ru_RU, de_DE...); the workers' own is never used")
    table.add_argument("--delimiter", metavar="C", help="fields separated by C (tab for a tab) instead of sniffed")
    args = parser.parse_args(argv)
    options = {"precision": args.precision, "solve_for": args.solve_for, "rise": args.rise,
               "locale": args.locale, "delimiter": args.delimiter}
    options = {key: value for key, value in options.items() if value is not None}
    try:
        # Refused here in TableStream's words, not by every task.
        rodtherm.TableStream(**options)
    except ValueError as error:
        keyword, rest = re.match(r"([a-z_]*)(.*)", str(error), re.S).groups()
        parser.error(f"--{keyword.replace('_', '-')}{rest.replace('solve_for', '--solve-for')}")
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
        results = run_job(client, paths, os.path.abspath(args.output), args.partition_size,
                          progress=not args.no_progress and sys.stdout.isatty(), options=options)
        failed = False
    except FirstRowDiffers as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 2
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
    sys.stderr.buffer.flush()
    size = sum(os.path.getsize(p) for p in paths)
    rows = sum(r["rows"] for r in results)
    print(f"{len(results)} partitions, {rows} rows, {size} bytes in {seconds:.2f} s: "
          f"{size / 1e6 / seconds:.1f} MB/s, {rows / seconds:,.0f} rows/s")
    return 1 if any(r["bad_rows"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
