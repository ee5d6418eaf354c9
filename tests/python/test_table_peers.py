"""Tables and their peers: a table LibreOffice Calc exported (its default
CSV and with ';', under en_US, de_DE and ru_RU) is solved by rodtherm-cli,
and what it writes is read back by pandas and by LibreOffice with T0 as
numbers, a row without a solution as a missing cell. LibreOffice runs
headless (Debian's libreoffice-calc-nogui); its part is skipped where it is
absent."""

import io
import os
import shutil
import subprocess
import xml.etree.ElementTree as ET

import pandas as pd
import pytest

CLI = os.environ.get("RODTHERM_CLI")
SOFFICE = shutil.which("soffice")
# A row without a solution: the heat sink is stronger than the rod can be.
ROWS = [("100000000", "0.005", "500"), ("-100000000", "0.001", "0"), ("2500000000", "0.001", "1200.5"),
        ("0", "0", "0")]
SOLVED = [True, False, True, True]
CULTURES = [("en_US", "."), ("de_DE", ","), ("ru_RU", ",")]
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"

pytestmark = pytest.mark.skipif(not CLI, reason="rodtherm-cli is not built")


def libreoffice(folder, culture, source, filter_in, filter_out):
    """source converted by LibreOffice under the culture; the result's path."""
    env = dict(os.environ, LC_ALL=f"{culture}.UTF-8", LANG=f"{culture}.UTF-8")
    out = os.path.join(folder, "out")
    profile = "file://" + os.path.join(folder, "profile")
    run = subprocess.run([SOFFICE, "--headless", "--norestore", f"-env:UserInstallation={profile}",
                          f"--infilter={filter_in}", "--convert-to", filter_out, "--outdir", out, source],
                         env=env, capture_output=True, timeout=180, check=False)
    assert run.returncode == 0, run.stderr
    extension = filter_out.split(":")[0]
    path = os.path.join(out, os.path.splitext(os.path.basename(source))[0] + "." + extension)
    assert os.path.exists(path), run.stderr
    return path


def cells(fods):
    """The rows of a flat ODS file's first sheet as (value-type, value) pairs."""
    rows = []
    sheet = ET.parse(fods).getroot().find(f".//{{{TABLE}}}table")
    for row in sheet.iter(f"{{{TABLE}}}table-row"):
        cells_of_row = []
        for cell in row.iter(f"{{{TABLE}}}table-cell"):
            repeat = int(cell.get(f"{{{TABLE}}}number-columns-repeated", "1"))
            kind = cell.get(f"{{{OFFICE}}}value-type")
            cells_of_row += [(kind, cell.get(f"{{{OFFICE}}}value"))] * min(repeat, 8)
        rows.append(cells_of_row)
    return rows


def check_pandas(out, delimiter, decimal):
    frame = pd.read_csv(io.BytesIO(out), sep=delimiter, decimal=decimal)
    assert list(frame.columns) == ["q", "R", "Ts", "T0"]
    assert frame["T0"].dtype == "float64"
    assert frame["T0"].notna().tolist() == SOLVED
    return frame["T0"]


@pytest.mark.parametrize("culture,decimal", CULTURES)
def test_pandas_reads_t0_as_numbers_with_no_solution_missing(culture, decimal):
    delimiter = ";" if decimal == "," else ","
    table = "q;R;Ts\n" + "".join(";".join(v.replace(".", decimal) for v in row) + "\n" for row in ROWS)
    table = table.replace(";", delimiter)
    run = subprocess.run([CLI, "--csv", "--locale", culture], input=table.encode(), capture_output=True, check=False)
    assert run.returncode == 0, run.stderr
    check_pandas(run.stdout, delimiter, decimal)


@pytest.mark.skipif(not SOFFICE, reason="LibreOffice (libreoffice-calc-nogui) is not installed")
@pytest.mark.parametrize("separator", [",", ";"])
@pytest.mark.parametrize("culture,decimal", CULTURES)
def test_libreoffice_exports_are_solved_and_read_back(tmp_path, culture, decimal, separator):
    folder = str(tmp_path)
    source = os.path.join(folder, "cases.csv")
    with open(source, "w", encoding="utf-8") as file:
        file.write("q,R,Ts\n" + "".join(",".join(row) + "\n" for row in ROWS))
    # Read as numbers, then exported as Calc does under the culture.
    exported = libreoffice(folder, culture, source, "CSV:44,34,76,1,,1033",
                           f"csv:Text - txt - csv (StarCalc):{ord(separator)},34,76,1")
    with open(exported, "rb") as file:
        data = file.read()
    if decimal == ",":
        assert b"0,005" in data, data
    run = subprocess.run([CLI, "--csv", "--locale", culture, exported], capture_output=True, check=False)
    assert run.returncode == 0, run.stderr
    values = check_pandas(run.stdout, separator, decimal)
    solved = os.path.join(folder, "solved.csv")
    with open(solved, "wb") as file:
        file.write(run.stdout)
    sheet = cells(libreoffice(folder, culture, solved, f"CSV:{ord(separator)},34,76,1", "fods"))
    assert [row[3][0] for row in sheet[1:5]] == ["float" if s else None for s in SOLVED], sheet[:5]
    for row, value, solved_row in zip(sheet[1:5], values, SOLVED):
        if solved_row:
            assert float(row[3][1]) == value
