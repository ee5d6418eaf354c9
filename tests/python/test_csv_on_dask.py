"""The CSV job on Dask against rodtherm-cli --csv --precision 17 on the same files, byte for byte."""

import io
import os
import pathlib
import random
import subprocess
import sys
import threading
import time

import cloudpickle
import distributed
import pytest

from conftest import load_example
from dask_processes import Cluster

MAX_LINE = 1 << 20


def cli_path():
    return os.environ["RODTHERM_CLI"]


@pytest.fixture(scope="module")
def job(examples_dir):
    return load_example(examples_dir, "csv_on_dask")


class Finished:
    def __init__(self, value):
        self.value = value

    def result(self):
        return self.value

    def release(self):
        pass


class InProcess:
    """A client that runs each task at once: the partition logic without a cluster."""

    def submit(self, function, *args, pure=True):
        return Finished(function(*args))


def cli_options(options):
    """The command line's arguments for TableStream's format keywords."""
    args = ["--precision", str(options.get("precision", 17))]
    for key, value in options.items():
        if key == "rise":
            args += ["--rise"] if value else []
        elif key != "precision":
            args += ["--" + key.replace("_", "-"), value]
    return args


def the_cli_on(cli, paths, options=None):
    """rodtherm-cli on the files as one table, each with its header."""
    return subprocess.run([cli, "--csv", *cli_options(options or {}), *paths], capture_output=True, timeout=120)


def write_inputs(folder, contents):
    folder.mkdir(exist_ok=True)
    paths = []
    for i, data in enumerate(contents):
        path = folder / f"table-{i}.csv"
        path.write_bytes(data)
        paths.append(str(path))
    return paths


def in_process(job, tmp_path, contents, partition_size, options=None):
    """(output, reports, the CLI's run on the same files)."""
    paths = write_inputs(tmp_path / "in", contents)
    out = tmp_path / "out"
    out.mkdir()
    reports = io.BytesIO()
    results = job.run_job(InProcess(), paths, str(out), partition_size, progress=False, reports=reports,
                          options=options)
    parts = sorted(out.iterdir())
    assert [p.name for p in parts] == [f"part-{i:05d}.csv" for i in range(len(results))]
    return b"".join(p.read_bytes() for p in parts), reports.getvalue(), the_cli_on(cli_path(), paths, options)


THREE_TABLES = [
    b"q,R,Ts\n1e8,0.005,500\n1e9,0.004,600\nabc,0.005,500\n-1e20,0.005,500\n",
    b'\xef\xbb\xbfq,R,Ts\r\n"1e8","0.005", 500 \r\n# a comment\r\n\r\n1,2\r\n"2e8\n",0.005,400\r\n',
    b' q ,R,"Ts"\n1e400,0.005,500\n3e8,0.005,1e-400\n' + b"7e7,0.006,450\n" * 2000 + b"NaN,1,1\n5e8,0.003,-Infinity",
]


def test_three_files_with_bad_rows_on_a_cluster_of_processes(job, cli, examples_dir, tmp_path):
    paths = write_inputs(tmp_path / "in", THREE_TABLES)
    expected = the_cli_on(cli, paths)
    assert expected.returncode == 1 and expected.stderr.count(b"\n") == 3
    with Cluster(tmp_path, workers=3) as cluster:
        done = subprocess.run([sys.executable, str(pathlib.Path(examples_dir) / "csv_on_dask.py"), *paths,
                               "--output", str(tmp_path / "out"), "--partition-size", "4k",
                               "--scheduler", cluster.address],
                              capture_output=True, timeout=120)
    parts = sorted((tmp_path / "out").iterdir())
    # One partition a file, and the big third file in several.
    assert len(parts) > 3
    assert b"".join(p.read_bytes() for p in parts) == expected.stdout
    assert done.stderr == expected.stderr and done.returncode == 1
    # Into a pipe, no progress bar: only the throughput.
    assert b"Completed" not in done.stdout and b"rows/s" in done.stdout


NUMBERS = ["1e8", "0.005", "500", "-0", "+1", " 3 ", "\t4", "1e400", "-1e400", "1e-400", "4e-324", "2e-324",
           "1.7976931348623158e308", "1.7976931348623159e308", ".5", "5.", ".", "e5", "1e", "1e+", "NaN", "nan",
           "Infinity", "-Infinity", "+Infinity", "-NaN", "0x10", "1_0", "1;5", "\u0661", "\u22125", "1e8 x",
           "9" * 400, "0." + "0" * 400 + "1", "1E+08", "1\r"]
TEXTS = ["q", "R", "Ts", "abc", "", " ", "T0", "x" * 100, "\u00e9" * 90, "\x1b[2J", "a\x00b", "#c", '"', '"a"b']
# Texts that are nearly numbers: each report names what is wrong, and where.
FAULTS = ["0,005", "1e", "1E+", "-.", ".", "1.5.5", "\u2212x", "5\u2212", "\uff11", "1e5x", "\u066b5", "1\u00b75",
          "1'5", "+-5", "\u2212\u22125", "NaNx", "inf5", " 7 x ", "1e\u2212", "1e-x", "\u202e5", "\u00a05", "9\ufeff"]
HEADERS = ["q,R,Ts", "Q [W/m3], r [m] ,TS", "R,Ts,T0", "T0,q,Ts", "id,q,R,Ts,note", "q,R,Ts,T0", "q,R",
           "q,q,R,Ts", "a,b,c", "case,Ts [C],R [m],q [W/m^3]", "q [W,R,Ts", '"q","R","Ts"']
ODD_LINES = ["", " ", "\t", "# comment", '  # c,"x', ",,", " , , ", '"","",""', '"unclosed,1,2', '1,"open',
             "q,R,Ts", "a,b,c", "1,2", "1,2,3,4"]


def random_field(rng):
    pick = rng.random()
    text = rng.choice(NUMBERS) if pick < 0.6 else rng.choice(TEXTS) if pick < 0.85 else rng.choice(FAULTS)
    if rng.random() < 0.15:
        inner = text.replace('"', '""')
        if rng.random() < 0.3:
            inner += rng.choice(["\n", ",", "\r\n", "\n\n"]) + rng.choice(NUMBERS)
        text = rng.choice(["", " "]) + '"' + inner + '"' + rng.choice(["", " ", "x"])
    return text


def random_tables(rng):
    tables = []
    # Files of one table start with one header, or none; now and then a later one with another.
    header = rng.choice(HEADERS) if rng.random() < 0.6 else None
    for i in range(rng.randint(1, 4)):
        lines = []
        for _ in range(rng.randint(0, 12)):
            if rng.random() < 0.1:
                lines.append(rng.choice(ODD_LINES))
            else:
                lines.append(",".join(random_field(rng) for _ in range(rng.choice([3] * 9 + [1, 2, 4, 5]))))
        text = "".join(line + rng.choice(["\n", "\n", "\r\n"]) for line in lines)
        if text and rng.random() < 0.2:
            text = text[:-1]  # the next file's first line continues this one's last
        if rng.random() < 0.1:
            text = "\ufeff" + text
        if header is not None:
            own = header if i == 0 or rng.random() < 0.9 else rng.choice(HEADERS)
            text = rng.choice(["", "", "\n", ",,\n", "# c\n"]) + own + rng.choice(["\n", "\r\n"]) + text
        tables.append(text.encode())
    return tables


@pytest.mark.parametrize("seed", range(4))
def test_random_tables_cut_anywhere_give_the_cli_bytes(job, cli, tmp_path, seed):
    # Tiny partitions put cuts inside quoted fields, after blank starts and in unended last lines.
    rng = random.Random(seed)
    for case in range(40):
        tables = random_tables(rng)
        size = rng.choice([1, 2, 3, 5, 8, 13, 40, 1000])
        folder = tmp_path / f"case-{case}"
        folder.mkdir()
        try:
            output, reports, expected = in_process(job, folder, tables, size)
        except job.FirstRowDiffers as refused:
            # Refused before any part is written, in the CLI's words.
            expected = the_cli_on(cli, [str(p) for p in sorted((folder / "in").iterdir())])
            assert expected.returncode == 2 and expected.stderr.endswith(b"rodtherm-cli: %s\n" % str(refused).encode())
            assert not any((folder / "out").iterdir())
            continue
        assert expected.returncode != 2
        assert (output, reports) == (expected.stdout, expected.stderr), (tables, size)


# Each format option changes the bytes of these tables; cut into small partitions.
FORMATS = {
    "rise": ({"rise": True}, [b"q,R,Ts\n1e3,0.005,500\n1e8,0.005,500\nx,1,2\n", b"q,R,Ts\n" + b"7e7,0.006,450\n" * 30]),
    "solve_for_q": ({"solve_for": "q"}, [b"0.005,500,2000\n0.005,500,400\n" * 20]),
    "solve_for_R_in_place": ({"solve_for": "R"}, [b"q,R,Ts,T0\n" + b"1e8,,500,2000\n1e8,0.1,500,600\n" * 20]),
    "precision_5": ({"precision": 5}, [b"1e8,0.005,500\n2e8,0.004,300\n" * 25]),
    "ru_RU": ({"locale": "ru_RU"}, [b"q;R;Ts\r\n" + b"1E+08;0,005;500\r\n\"2,5E+08\";0,004;1,5\r\n" * 20]),
    # Fields split at a character no sniffing finds.
    "delimiter": ({"delimiter": ":"}, [b"q:R:Ts\n" + b"1,5:2:3\n3e8:0.002:10\n" * 20]),
}


@pytest.mark.parametrize("name", FORMATS)
def test_format_options_give_the_cli_bytes_with_the_same_options(job, cli, tmp_path, name):
    options, tables = FORMATS[name]
    plain = the_cli_on(cli, write_inputs(tmp_path / "plain", tables))
    for size in [7, 64, 1 << 20]:
        folder = tmp_path / f"size-{size}"
        folder.mkdir()
        output, reports, expected = in_process(job, folder, tables, size, options)
        assert expected.returncode in (0, 1) and expected.stdout != plain.stdout
        assert (output, reports) == (expected.stdout, expected.stderr), size


UTF16_TABLE = "q,R,Ts\r\n1e8,0.005,500\r\n\"2e8\",0.004,300\r\nx,1,2\r\n" * 40


@pytest.mark.parametrize("codec, mark", [("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")])
def test_utf16_files_cut_small_give_the_cli_bytes(job, cli, tmp_path, codec, mark):
    # A cut inside a UTF-16 file would start a task mid-character, with no mark to say how to read it.
    tables = [mark + UTF16_TABLE.encode(codec), b"q,R,Ts\n1e8,0.005,500\n", mark + UTF16_TABLE.encode(codec)]
    output, reports, expected = in_process(job, tmp_path, tables, 16)
    assert expected.returncode == 1 and b"2e8" in expected.stdout
    assert (output, reports) == (expected.stdout, expected.stderr)


LONG = {
    "at_the_limit": [b"1,2," + b"3" * (MAX_LINE - 4) + b"\n1e8,0.005,500\n"],
    "one_over": [b"1,2," + b"3" * (MAX_LINE - 3) + b"\n1e8,0.005,500\n"],
    "one_over_crlf": [b"1,2," + b"3" * (MAX_LINE - 3) + b"\r\n1e8,0.005,500\n"],
    "two_over": [b"1,2," + b"3" * (MAX_LINE - 2) + b"\n1e8,0.005,500\n"],
    "long_last_line_without_end": [b"q,R,Ts\r\n", b"q,R,Ts\n1,2," + b"3" * (MAX_LINE + 1)],
    "quote_closing_in_time": [b'1,"' + b"\n" * 10 + b"x" * (MAX_LINE - 20) + b'",3\n4,5,6\n'],
    "quote_closing_too_late": [b'1,"' + b"\n" * 10 + b"x" * MAX_LINE + b'",3\n4,5,6\n'],
    "long_row_of_empty_cells_before_the_header": [b"," * (MAX_LINE + 10) + b"\nq,R,Ts\n1,2,3\n"],
    "long_utf8": ["\u00e9".encode() * (MAX_LINE // 2 + 5) + b"\n"],
    # After a first row: a first row too long to read refuses the table.
    "one_over_after_a_row": [b"0,0,1\n1,2," + b"3" * (MAX_LINE - 3) + b"\n1e8,0.005,500\n"],
    "one_over_crlf_after_a_row": [b"0,0,1\r\n1,2," + b"3" * (MAX_LINE - 3) + b"\r\n1e8,0.005,500\n"],
    "two_over_after_a_row": [b"0,0,1\n1,2," + b"3" * (MAX_LINE - 2) + b"\n1e8,0.005,500\n"],
    "long_utf8_after_a_row": [b"0,0,1\n" + "\u00e9".encode() * (MAX_LINE // 2 + 5) + b"\n"],
}


@pytest.mark.parametrize("name", LONG)
@pytest.mark.parametrize("size", [MAX_LINE // 3, 1 << 30])
def test_lines_about_the_cli_limit_give_the_cli_bytes(job, cli, tmp_path, name, size):
    try:
        output, reports, expected = in_process(job, tmp_path, LONG[name], size)
    except job.FirstRowDiffers as refused:
        # Refused before any part is written, in the CLI's words.
        expected = the_cli_on(cli, [str(p) for p in sorted((tmp_path / "in").iterdir())])
        assert expected.returncode == 2 and expected.stderr.endswith(b"rodtherm-cli: %s\n" % str(refused).encode())
        return
    assert output == expected.stdout and reports == expected.stderr


@pytest.mark.parametrize("args, message", [
    pytest.param(["nowhere-*.csv"], "'nowhere-*.csv': no such file, and no file matches it", id="no_match"),
    pytest.param(["{tmp}"], "is a directory", id="input_directory"),
    pytest.param(["{csv}", "--partition-size", "0"], "'0': a positive number of bytes", id="partition_zero"),
    pytest.param(["{csv}", "--partition-size", "1x"], "'1x': a positive number of bytes", id="partition_unit"),
    pytest.param(["{csv}", "--scheduler", "nonsense"], "'nonsense' is not an address", id="scheduler"),
    pytest.param(["{csv}", "--precision", "18"], "--precision takes a count", id="precision"),
    pytest.param(["{csv}", "--locale", "xx_YY"], "--locale: 'xx_YY' is not a culture ICU knows", id="locale"),
    pytest.param(["{csv}", "--delimiter", "5"], "--delimiter takes one ASCII character", id="delimiter"),
    pytest.param(["{csv}", "--solve-for", "x"], "invalid choice: 'x'", id="solve_for"),
    pytest.param(["{csv}", "--solve-for", "q", "--rise"], "--rise goes with --solve-for T0 only", id="rise"),
])
def test_a_bad_command_line_is_a_usage_error(examples_dir, tmp_path, args, message):
    table = tmp_path / "t.csv"
    table.write_bytes(b"1e8,0.005,500\n")
    args = [a.format(tmp=tmp_path, csv=table) for a in args]
    done = subprocess.run([sys.executable, str(pathlib.Path(examples_dir) / "csv_on_dask.py"), *args,
                           "--output", str(tmp_path / "out")], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and message in done.stderr and "Traceback" not in done.stderr, done.stderr


def test_an_output_folder_holding_parts_is_refused(examples_dir, tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "part-00000.csv").write_bytes(b"kept\n")
    table = tmp_path / "t.csv"
    table.write_bytes(b"1e8,0.005,500\n")
    done = subprocess.run([sys.executable, str(pathlib.Path(examples_dir) / "csv_on_dask.py"), str(table),
                           "--output", str(tmp_path / "out")], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and "already holds part-*.csv files" in done.stderr
    assert (tmp_path / "out" / "part-00000.csv").read_bytes() == b"kept\n"


def gated(solve, gate):
    """solve_partition, held at the gate for every partition but the first."""
    def task(path, index, *rest):
        if index > 0:
            distributed.Event(gate).wait()
        return solve(path, index, *rest)
    return task


def test_a_worker_killed_mid_job_changes_no_byte(job, cli, tmp_path):
    rows = b"".join(b"%d.5e6,0.00%d,%d\n" % (i % 997, 1 + i % 9, 300 + i % 500) for i in range(100_000))
    tables = [b"q,R,Ts\n" + rows[: len(rows) // 2], b"q,R,Ts\n" + rows[len(rows) // 2:] + b"bad,row\n"]
    paths = write_inputs(tmp_path / "in", tables)
    out = tmp_path / "out"
    out.mkdir()
    # The tasks run in the workers' processes, which cannot import this module.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    with Cluster(tmp_path, workers=3) as cluster:
        gate = distributed.Event(f"gate-{tmp_path.name}", client=cluster.client)
        reports = io.BytesIO()
        finished = []
        running = threading.Thread(target=lambda: finished.append(job.run_job(
            cluster.client, paths, str(out), 100_000, progress=False, reports=reports,
            solve=gated(job.solve_partition, gate.name))))
        running.start()
        # The first partition is solved and held by a worker, every other one waits at the gate.
        deadline = time.monotonic() + 60
        while not (out / "part-00000.csv").exists() or (victim := cluster.worker_holding_data()) is None:
            assert running.is_alive() and time.monotonic() < deadline, "the first partition was never solved"
            time.sleep(0.01)
        cluster.kill(victim)
        assert running.is_alive()
        gate.set()
        running.join(timeout=120)
    assert finished, "the job did not end"
    expected = the_cli_on(cli, paths)
    assert len(finished[0]) > 10
    assert b"".join(p.read_bytes() for p in sorted(out.iterdir())) == expected.stdout
    assert reports.getvalue() == expected.stderr and expected.returncode == 1


def test_a_thousand_files_each_with_its_header_are_one_table(cli, examples_dir, tmp_path):
    header = b"q [W/m3],R [m],Ts [C]\n"
    files = [b"".join(b"%d.25e6,0.00%d,%d\n" % (k + i, 1 + i % 9, 300 + (k * i) % 700) for i in range(100))
             for k in range(1000)]
    (tmp_path / "in").mkdir()
    for k, rows in enumerate(files):
        (tmp_path / "in" / f"rows-{k:04d}.csv").write_bytes(header + rows)
    whole = tmp_path / "whole.csv"
    whole.write_bytes(header + b"".join(files))
    with Cluster(tmp_path, workers=3) as cluster:
        done = subprocess.run([sys.executable, str(pathlib.Path(examples_dir) / "csv_on_dask.py"),
                               str(tmp_path / "in" / "rows-*.csv"), "--output", str(tmp_path / "out"),
                               "--no-progress", "--scheduler", cluster.address],
                              capture_output=True, timeout=240)
    expected = the_cli_on(cli, [str(whole)])
    parts = sorted((tmp_path / "out").iterdir())
    assert len(parts) == 1000 and expected.returncode == 0
    assert b"".join(p.read_bytes() for p in parts) == expected.stdout
    assert done.returncode == 0 and done.stderr == b"" and b"1000 partitions, 100000 rows" in done.stdout
