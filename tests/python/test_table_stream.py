"""rodtherm.TableStream against rodtherm-cli --csv on the same bytes, byte for byte."""

import pathlib
import pickle
import random
import subprocess
import sys
import textwrap

import pytest

import rodtherm
from conftest import clock_read_inside

MAX_LINE = 1 << 20

TABLES = {
    "mixed": b'\xef\xbb\xbf"q","R","Ts"\r\n# cases\r\n\r\n1e8,"0.005",500\r\n1e8,0.0.5,500\r\n "1e9" , 0.004 , "600"\r\n'
             b'"1e8\r\n",0,1\r\n' + b"7" * (MAX_LINE + 10) + b"\r\n0,0,-1",
    "bad_rows": b"q,R,Ts\n0,0,1\nq,R,Ts\n1,2\n1e400,1,1\n-1e8,0.001,0\nNaN,1,1\n+5,-Infinity,0\nabc,\xff\x1b,1\n",
    "quotes_across_lines": b'"q\r\n(W/m3)","R, m","Ts\r\n(C)"\r\n1e8,0.005,500\r\nx,"""x""",x\r\n"1e8\n0.005",0,1\n',
    "quote_never_closed": b'"1e8,0.005,500\n0,0,1\n0,0,1',
    "quote_closing_too_late": b'1,"' + b"\n" * 10 + b"x" * MAX_LINE + b'",3\n4,5,6\n',
    "named_columns": b"id,Ts [C],R [m],q [W/m^3],note\n1,500,0.005,1e8,a\n2,600,0.004\n3,600,0.004,1e9,b,c\n",
    "no_header": b"1e8,0.005,500\n" * 3000 + b"1e8,0.005",
    "comments_and_blanks_first": b"\n# c,\"x\n,,\nq,R,Ts\n1e8,0.005,500\n",
    "long_line_ending_in_cr": b"0,0,1\n" + b"5" * (3 << 20) + b"\r",
}


def the_cli(cli, data, *options):
    precision = [] if "--precision" in options else ["--precision", "17"]
    done = subprocess.run([cli, "--csv", *precision, *options], input=data, capture_output=True, timeout=120)
    assert done.returncode in (0, 1), done.stderr
    return done.stdout, done.stderr.decode("utf-8", "surrogateescape")


def fed(stream, data, pieces):
    out, reports = [], []
    at = 0
    for size in pieces:
        o, r = stream.feed(data[at:at + size])
        out.append(o)
        reports.append(r)
        at += size
    o, r = stream.feed(data[at:])
    last, more, end = stream.finish()
    return b"".join(out) + o + last, "".join(reports) + r + more, end


@pytest.mark.parametrize("name", TABLES)
def test_pieces_of_any_size_give_the_cli_bytes(cli, name):
    data = TABLES[name]
    expected = the_cli(cli, data)
    rng = random.Random(name)
    for pieces in ([], [1] * 50 + [2] * 50, [rng.randint(1, 70000) for _ in range(60)]):
        out, reports, end = fed(rodtherm.TableStream(), data, pieces)
        assert (out, reports) == expected, pieces[:5]
        assert end.consumed == len(data)


@pytest.mark.parametrize("name", TABLES)
def test_streams_that_go_on_where_one_stopped_give_the_cli_bytes(cli, name):
    data = TABLES[name]
    expected = the_cli(cli, data)
    rng = random.Random(name)
    for cuts in ([0], [len(data) // 2], sorted(rng.randrange(len(data) + 1) for _ in range(4))):
        out, reports = b"", ""
        begin, end = 0, None
        for cut in cuts + [None]:
            stream = rodtherm.TableStream(start=end, stop_at=None if cut is None else max(0, cut - begin))
            # The start's end may be pickled to another process.
            o, r, end = fed(stream, data[begin:], [rng.randint(1, 1 << 17) for _ in range(30)])
            end = pickle.loads(pickle.dumps(end))
            out, reports, begin = out + o, reports + r, begin + end.consumed
        assert (out, reports) == expected, cuts
        assert begin == len(data)


def test_a_stream_that_stops_is_done_before_the_input_ends():
    stream = rodtherm.TableStream(stop_at=14)
    out, _ = stream.feed(b"1e8,0.005,500\n1e9,0.004,600\n")
    assert stream.done and out.count(b"\n") == 1
    _, _, end = stream.finish()
    assert (end.consumed, end.line, end.rows) == (14, 2, 1)


@pytest.mark.parametrize("options, kwargs", [
    pytest.param(["--locale", "ru_RU"], {"locale": "ru_RU"}, id="russian"),
    pytest.param(["--locale", "ru_RU", "--delimiter", ","], {"locale": "ru_RU", "delimiter": ","}, id="russian_commas"),
    pytest.param(["--delimiter", "tab"], {"delimiter": "tab"}, id="tabs"),
    pytest.param(["--precision", "3"], {"precision": 3}, id="precision"),
    pytest.param(["--solve-for", "q"], {"solve_for": "q"}, id="solve_for"),
    pytest.param(["--rise"], {"rise": True}, id="rise"),
    pytest.param(["--rise", "--locale", "ru_RU"], {"rise": True, "locale": "ru_RU"}, id="rise_russian"),
])
def test_the_format_is_the_cli_options(cli, options, kwargs):
    data = ("q;R;Ts\r\n1E+08;0,005;500\r\n1e8;0.005;500\r\n-1e8;0,001;0\r\n1e8,\"0,005\",500\n0,0,-0,5\n"
            "1e8\t0.005\t500\n1\u00a0000\u00a0000;0,005;500\n0.005,500,600\n").encode()
    out, reports, _ = fed(rodtherm.TableStream(**kwargs), data, [5] * 20)
    assert (out, reports) == the_cli(cli, data, *options)


@pytest.mark.parametrize("kwargs, error, words", [
    ({"locale": "xx_YY"}, ValueError, "locale: 'xx_YY' is not a culture ICU knows"),
    ({"locale": ""}, ValueError, "locale: a culture name is needed"),
    ({"delimiter": '"'}, ValueError,
     "delimiter takes one ASCII character other than a quote, a digit, e, E, + and -, or tab, not '\"'"),
    ({"delimiter": "E"}, ValueError, "delimiter takes one ASCII character other than a quote, a digit, e, E, + and -"),
    ({"delimiter": "\u00e9"}, ValueError, "delimiter takes one ASCII character"),
    ({"delimiter": 5}, TypeError, "delimiter takes str or bytes, not int"),
    ({"precision": 18}, ValueError, "precision takes a count, a whole number of significant digits from 1 to 17, not '18'"),
    ({"precision": True}, TypeError, "precision takes an int, not bool"),
    ({"solve_for": "T0 [C]"}, ValueError, "solve_for takes q, R, Ts or T0, not 'T0 [C]'"),
    ({"rise": True, "solve_for": "q"}, ValueError, "rise goes with solve_for T0 only: it is T0 - Ts"),
    ({"rise": True, "solve_for": "T0"}, None, None),
    ({"line": 0}, ValueError, "line takes a whole number from 1"),
    ({"stop_at": -1}, ValueError, "stop_at takes a whole number from 0"),
    ({"last_end": b"\r"}, ValueError, "last_end takes b'\\n', b'\\r\\n' or b'', not '\\x0D'"),
    ({"start": (1, 2)}, TypeError, "start takes a rodtherm.TableEnd, not tuple"),
    ({"start": None, "line": 3}, None, None),
])
def test_a_bad_format_or_start_is_an_exception_in_the_cli_words(kwargs, error, words):
    if error is None:
        rodtherm.TableStream(**kwargs)
        return
    with pytest.raises(error) as raised:
        rodtherm.TableStream(**kwargs)
    assert words in str(raised.value)


def test_start_and_its_parts_do_not_go_together():
    _, _, end = rodtherm.TableStream().finish()
    with pytest.raises(TypeError, match="start= goes on where a stream ended"):
        rodtherm.TableStream(start=end, line=5)


def test_a_finished_stream_takes_no_more_bytes():
    stream = rodtherm.TableStream()
    with pytest.raises(TypeError, match="not str"):
        stream.feed("1e8,0.005,500\n")
    assert stream.feed(bytearray(b"1e8,0.005,500\n"))[0] == stream.feed(memoryview(b"x1e8,0.005,500\n")[1:])[0]
    stream.finish()
    assert stream.done
    for call in (lambda: stream.feed(b"1,2,3\n"), stream.finish):
        with pytest.raises(ValueError, match="finished"):
            call()


def test_feed_runs_without_the_gil():
    # Decided by order, not by speed: this thread reads the clock while the
    # other is inside feed() only if feed() lets go of the GIL.
    data = b"q,R,Ts\n" + b"1.5e8,0.0051,512\n" * 1_500_000
    assert clock_read_inside(lambda: rodtherm.TableStream().feed(data))


TYPED_USES = {
    "stream": ("t = rodtherm.TableStream(locale='ru_RU', precision=17)\n"
               "out: bytes\nreports: str\nout, reports = t.feed(b'1;2;3\\n')\n"
               "last, more, end = t.finish()\n"
               "n: int = end.rows + end.consumed\nrow: bytes | None = end.first_row\n"
               "u = rodtherm.TableStream(start=end, stop_at=100)\nd: bool = u.done\n", None),
    "feed_of_a_str": ("rodtherm.TableStream().feed('1,2,3')\n", "arg-type"),
    "positional_format": ("rodtherm.TableStream(',')\n", "misc"),
}


def test_the_stub_types_the_stream_as_used(tmp_path):
    for name, (code, _) in TYPED_USES.items():
        (tmp_path / f"{name}.py").write_text("import rodtherm\n" + code, encoding="utf-8")
    # Found as an installed package is (PEP 561), on the interpreter's path.
    package_dir = pathlib.Path(rodtherm.__file__).parent
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
                           str(tmp_path / "cache"), "--show-error-codes",
                           *sorted(str(p) for p in tmp_path.glob("*.py"))],
                          capture_output=True, text=True, cwd=tmp_path,
                          env={"PYTHONPATH": str(package_dir.parent), "PATH": "/usr/bin:/bin"})
    assert "__init__.pyi" not in done.stdout and "import-not-found" not in done.stdout, done.stdout
    for name, (_, expected) in TYPED_USES.items():
        errors = [line for line in done.stdout.splitlines() if line.startswith(f"{name}.py:") and ": error:" in line]
        if expected is None:
            assert errors == [], textwrap.indent(done.stdout, "  ")
        else:
            assert errors and all(f"[{expected}]" in line for line in errors), textwrap.indent(done.stdout, "  ")


def test_the_docstring_example_runs_as_shown():
    import doctest

    finder = doctest.DocTestFinder()
    runner = doctest.DocTestRunner()
    for test in finder.find(rodtherm.TableStream, "TableStream", globs={"rodtherm": rodtherm}):
        runner.run(test)
    assert runner.failures == 0 and runner.tries >= 5


LATER_FILES = {
    "same_header": (b"q,R,Ts\n1e8,0.005,500\n", b"\xef\xbb\xbf# c\n q , R,\"Ts\"\r\n1e9,0.004,600"),
    "no_headers": (b"1e8,0.005,500\n", b"1e9,0.004,600\n"),
    "other_names": (b"q,R,Ts\n1e8,0.005,500\n", b"q,R,T0\n1e8,0.005,500\n"),
    "header_after_data": (b"1e8,0.005,500\n", b"q,R,Ts\n1e8,0.005,500\n"),
}


@pytest.mark.parametrize("name", LATER_FILES)
def test_a_later_file_is_read_as_the_cli_reads_several(cli, tmp_path, name):
    first, later = LATER_FILES[name]
    paths = [tmp_path / "a.csv", tmp_path / "b.csv"]
    for path, data in zip(paths, (first, later)):
        path.write_bytes(data)
    done = subprocess.run([cli, "--csv", "--precision", "17", *map(str, paths)], capture_output=True, timeout=60)
    out, _, end = fed(rodtherm.TableStream(), first, [3] * 5)
    stream = rodtherm.TableStream(later_file=True, first_row=end.first_row)
    more, _, end = fed(stream, later, [2] * 5)
    assert end.first_row_differs == (done.returncode == 2)
    if end.first_row_differs:
        assert end.file_first_row == later.split(b"\n")[0] and stream.done
    else:
        assert out + more == done.stdout


def test_a_header_that_could_mean_two_things_is_refused_in_the_cli_words():
    stream = rodtherm.TableStream()
    with pytest.raises(ValueError, match=r"the table is not read: line 1: columns 1 and 2 both name q"):
        stream.feed(b"Q [W/m3],q,R,Ts\n1,1e8,0.005,500\n")


def test_units_and_the_delimiter_are_read_as_the_cli_reads_them(cli):
    data = "id;q [kW/m3];R [mm];Ts [K]\n1;1e5;5;773.15\n".encode()
    stream = rodtherm.TableStream()
    out, reports = stream.feed(data)
    rest, more, _ = stream.finish()
    expected = subprocess.run([cli, "--csv", "--precision", "17"], input=data, capture_output=True, check=True)
    assert (out + rest, reports + more) == (expected.stdout, expected.stderr.decode())
