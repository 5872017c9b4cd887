"""The Python package against the command line (VARISP_BINARY) and as a Python user meets it."""

import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
import types
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import varisp

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
BINARY = os.environ.get("VARISP_BINARY", "")
needs_binary = pytest.mark.skipif(not BINARY, reason="VARISP_BINARY is not set")

# The column guide (docs/tables.md): text and whole-number columns; every other column holds
# doubles (single-precision values as the double their 9 digits read as). The whole numbers
# that every row has are int64 (row; class and pairs of classes.tsv), the others float64 (a
# regression row has no class, an untested statistic no permutations), as read_csv reads them.
TEXT = {"analysis", "variable", "statistic", "scheme", "distance_range", "added", "kind", "variable1", "variable2"}
WHOLE = {"row", "class", "pairs", "permutations"}
TABLES = ("moran", "geary", "classes", "correlations", "run")


def guide_dtypes(path):
    if Path(path).name == "run.tsv":   # keys and values, all text
        return {"key": str, "value": str}
    header = Path(path).read_text().split("\n", 1)[0].split("\t")
    always = {"row"} | ({"class", "pairs"} if Path(path).name == "classes.tsv" else set())
    return {c: str if c in TEXT else "int64" if c in always else "float64" for c in header}


def cli_tables(tmp_path, data, *options):
    out = tmp_path / "t"
    subprocess.run([BINARY, "--quiet", *options, "--tables", str(out), str(data), str(tmp_path / "r.txt")],
                   check=True, capture_output=True)
    return {t: pd.read_csv(out / f"{t}.tsv", sep="\t", dtype=guide_dtypes(out / f"{t}.tsv"),
                           float_precision="round_trip")
            for t in TABLES}


def assert_same_table(mine, theirs, name):
    """Columns, their types and their values as pandas reads the TSV file with the column
    guide's types: equal to the bit, empty tables included."""
    pd.testing.assert_frame_equal(mine.reset_index(drop=True), theirs, check_exact=True, check_index_type=False,
                                  obj=name)


@needs_binary
@pytest.mark.parametrize("example, by_type, engine", [
    ("woodland", True, "specified"), ("woodland", False, "specified"), ("woodland", False, "large"),
    ("meadow", None, "specified"), ("meadow", None, "large")])
def test_tables_equal_the_command_line(tmp_path, example, by_type, engine):
    path = EXAMPLES / f"{example}.txt"
    options = ["--permutations", "199", "--seed", "17", "--engine", engine]
    if by_type is not None:
        options += ["--by-type", "yes" if by_type else "no"]
    theirs = cli_tables(tmp_path, path, *options)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        mine = varisp.correlogram(varisp.read(path), permutations=199, seed=17, by_type=by_type, engine=engine)
    for table in ("moran", "geary", "classes", "correlations"):
        assert_same_table(getattr(mine, table), theirs[table], table)
    same = ["version", "seed", "permutations", "analyses_by_type", "individuals", "variables", "locations",
            "classes", "class_mode", "distance"]
    run_mine = dict(zip(mine.run["key"], mine.run["value"]))
    run_theirs = dict(zip(theirs["run"]["key"], theirs["run"]["value"]))
    assert {k: run_mine[k] for k in same} == {k: run_theirs[k] for k in same}
    # read_tables gives the same frames, and column_types is the guide's.
    back = varisp.read_tables(tmp_path / "t")
    for table in TABLES[:4]:
        assert_same_table(getattr(back, table), theirs[table], table)
        assert varisp.column_types(tmp_path / "t" / f"{table}.tsv") == guide_dtypes(tmp_path / "t" / f"{table}.tsv")


def test_an_empty_table_has_the_guides_types():
    # One variable, every individual at a place of its own: no correlation to give; the empty
    # table has the dtypes of one with rows.
    w = varisp.read(EXAMPLES / "woodland.txt")
    one = pd.DataFrame({"x": [0.0, 1, 3, 6, 10], "y": 0.0, "v": [1.0, 2, 4, 3, 5]})
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        empty = varisp.correlogram(one, seed=1)
        plain = varisp.correlogram(w, by_type=False, seed=1)
    assert len(empty.correlations) == 0 and len(plain.correlations) > 0
    assert empty.correlations.dtypes.to_dict() == plain.correlations.dtypes.to_dict()
    assert plain.geary["pairs"].dtype == np.float64 and plain.geary["p_holm"].dtype == np.float64
    assert plain.classes["pairs"].dtype == np.int64 and plain.moran["row"].dtype == np.int64
    assert plain.geary["scheme"].dtype == object and plain.geary["scheme"].isna().all()
    with pytest.raises(ValueError, match="table=pairs is not moran"):
        varisp.column_types("pairs")


def test_bounds_follow_the_data_files_rule():
    """Bounds that do not ascend make classes of no pair, as on a data file's line 2 (the
    command line's run of the file with 3, 400, 200 and -5 there)."""
    w = varisp.read(EXAMPLES / "woodland.txt")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        classes = varisp.correlogram(w, bounds=[400, 200, -5]).classes
    assert list(classes["distance_range"]) == ["0", "(0, 400]", "none", "none", "(400, 1150.06]"]
    assert list(classes["pairs"]) == [190, 3900, 0, 0, 7085]


@pytest.mark.parametrize("call, error, message", [
    (lambda w: varisp.correlogram(w, permutations=7), ValueError,
     "permutations=7 is not 0 or a number from 40 to 10000"),
    (lambda w: varisp.correlogram(w, seed=0), ValueError, "seed=0 is not a number from 1 to 2147483646"),
    (lambda w: varisp.correlogram(w, threads=0), ValueError, "threads=0 is not a number of threads from 1 on"),
    (lambda w: varisp.correlogram(w, bounds=[10, np.inf]), ValueError, "bounds=10, inf is not a list of finite numbers"),
    (lambda w: varisp.correlogram(w, classes=0), ValueError, "classes=0 is not a number of classes from 1 to 101"),
    (lambda w: varisp.correlogram(w.assign(name="one"), by_type=True), ValueError,
     "by_type=True: the individuals of data do not carry exactly two names"),
    (lambda w: varisp.correlogram(w.iloc[:1]), ValueError, "the data hold 1 individual(s): at least 2 are needed"),
    (lambda w: varisp.correlogram(w.assign(name=w.name.where(w.index % 50 != 7)).set_index(w.index + 100)),
     ValueError, "name='name' is missing on rows 107, 157, 207"),
    (lambda w: varisp.correlogram(w, seed=2**40), ValueError, "seed=1099511627776 is not a number from 1 to 2147483646"),
    (lambda w: varisp.correlogram(w, bounds="159"), ValueError, "bounds='159' is not a number or a sequence"),
    (lambda w: varisp.correlogram(w, bounds=["10", 50]), ValueError, "bounds=['10', 50] is not a sequence of numbers"),
    (lambda w: varisp.correlogram(w.assign(h=w.height.astype(str)), variables=["h"]), ValueError,
     "variables=['h']: not columns of real numbers"),
    (lambda w: varisp.correlogram(w.assign(h=w.height > 20), variables=["h"]), ValueError,
     "variables=['h']: not columns of real numbers"),
    (lambda w: varisp.correlogram(w.assign(h=w.height + 1j), variables=["h"]), ValueError,
     "variables=['h']: not columns of real numbers"),
    (lambda w: varisp.correlogram(w.assign(x=np.where(w.index == 2, np.nan, w.x))), ValueError,
     "coordinate missing on row 3"),
    (lambda w: varisp.correlogram(w, distance="great-circle"), ValueError, "latitude outside -90..90 on row 1"),
    (lambda w: varisp.correlogram(w, x="lon"), ValueError,
     'x="lon" is not a column of data, whose columns are name, x, y, height, dbh, bark, seeds'),
    (lambda w: varisp.correlogram(w.assign(y=w.y.astype(str))), ValueError, "y='y' is not a column of real numbers"),
    (lambda w: varisp.correlogram(w, permutations=40.5), ValueError, "permutations=40.5 is not a whole number"),
    (lambda w: varisp.read("/nonexistent/data.txt"), OSError, "cannot open inputfile /nonexistent/data.txt"),
])
def test_errors_carry_the_library_message(call, error, message):
    w = varisp.read(EXAMPLES / "woodland.txt")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        with pytest.raises(error) as info:
            call(w)
    assert message in str(info.value)


@pytest.mark.parametrize("make, warning", [
    (lambda w: varisp.correlogram(w), "add by_type=True for them"),
    (lambda w: varisp.correlogram(w.sample(frac=1, random_state=2), by_type=False),
     "share their coordinates with individuals on rows not next to them"),
    (lambda w: varisp.correlogram(w[["x", "y", "height"]].assign(x=(w.x / 50).round(2), y=(w.y / 50).round(2))),
     "use distance=\"great-circle\""),
    (lambda w: varisp.correlogram(pd.DataFrame({"x": range(20), "y": [i * i % 7 for i in range(20)],
                                                "v": np.sin(range(20))})),
     "9 classes of about equal numbers of pairs"),
    # 7 classes: 279 permutations give p_holm 0.05 at best, not below.
    (lambda w: varisp.correlogram(w, permutations=279, by_type=False, seed=1),
     "no class can pass Holm's adjustment (p_holm < 0.05): over 7 tested classes the smallest P value must be "
     "below 0.05/7, and with 279 permutations it is at least 2/280; permutations=280 or more would allow it"),
])
def test_data_warnings_are_python_warnings(make, warning):
    w = varisp.read(EXAMPLES / "woodland.txt")
    with pytest.warns(varisp.VarispWarning, match=warning.replace("(", r"\(").replace(")", r"\)")):
        make(w)


def test_seed_threads_matrices_and_a_mapping_of_columns():
    w = varisp.read(EXAMPLES / "woodland.txt")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        drawn = varisp.correlogram(w, permutations=40)
        capped = varisp.correlogram(w, permutations=40, threads=10000, seed=3, matrices="averages")
        mapping = varisp.correlogram({c: w[c].to_numpy() for c in w.columns}, permutations=40, seed=3,
                                     bounds=w.attrs["bounds"])
    run = dict(zip(drawn.run["key"], drawn.run["value"]))
    assert run["seed_source"] == "random" and 1 <= int(run["seed"]) <= 2147483646
    threads = dict(zip(capped.run["key"], capped.run["value"]))["threads"]
    assert 1 <= int(threads) <= (os.cpu_count() or 1)
    m = capped.matrices
    assert m["distance"].shape == (150, 150) and m["distance"][0, 0] == -2.0
    assert list(m["coefficients"]) == ["weighted average", "unweighted average"]
    assert np.array_equal(m["coefficients"]["weighted average"], m["coefficients"]["weighted average"].T,
                          equal_nan=True)
    pd.testing.assert_frame_equal(mapping.moran, capped.moran)


@pytest.mark.parametrize("third, said", [
    ("b\t201\t2\t2,5", "cannot read float from 2,5"),
    ("b\t201\t2\t  ", "cannot read float from   "),
    ("b\t201\t2\t0x2", "cannot read float from 0x2"),
    ("b\t201\t2\t2.5 cm", None),
])
def test_read_takes_a_number_whole_or_refuses_it(tmp_path, third, said):
    path = tmp_path / "d.txt"
    path.write_text("\n".join(["3\t1\t-9\tv", "0", "a\t200\t0\t1.5", third, "c\t202\t5\t3", "END"]) + "\n")
    if said is not None:
        with pytest.raises(ValueError, match=said):
            varisp.read(path)
        return
    with pytest.warns(varisp.VarispWarning, match=r"a number followed by text on line 4 \('2.5 cm'\)"):
        d = varisp.read(path)
    assert list(d["v"]) == [1.5, 2.5, 3.0]


def test_the_analysis_releases_the_gil_and_ctrl_c_stops_it():
    w = varisp.read(EXAMPLES / "meadow.txt")
    # Another thread runs Python while the analysis computes, between two progress calls: it
    # can take the GIL only when the analysis lets it go (the switch interval is made too long
    # to hand it over otherwise). The run is stopped, as by Ctrl-C, once it has; a run that
    # held the GIL would end with all its permutations instead. No clock decides: the other
    # thread has every stretch of computing between two of the hundred progress calls of each
    # scheme to run in.
    state = {"in_callback": False, "ran_outside": False}
    started, stop = threading.Event(), threading.Event()

    def other():
        started.wait()
        while not stop.is_set():
            if not state["in_callback"]:
                state["ran_outside"] = True
            stop.wait(0.0005)

    def watch(scheme, p, schemes):
        state["in_callback"] = True
        started.set()
        if state["ran_outside"]:
            signal.raise_signal(signal.SIGINT)
        state["in_callback"] = False

    counter = threading.Thread(target=other)
    earlier_interval = sys.getswitchinterval()
    earlier = signal.signal(signal.SIGINT, signal.default_int_handler)
    counter.start()
    sys.setswitchinterval(1000.0)
    try:
        with pytest.raises(KeyboardInterrupt):
            varisp.correlogram(w, permutations=10000, seed=1, threads=1, progress=watch)
    finally:
        sys.setswitchinterval(earlier_interval)
        signal.signal(signal.SIGINT, earlier)
        stop.set()
        started.set()
        counter.join()

    def interrupt(scheme, p, schemes):
        if p >= 200:
            signal.raise_signal(signal.SIGINT)

    # Python raises KeyboardInterrupt only where SIGINT is not ignored (a shell ignores it in
    # background jobs): the handler of an interactive session, for this test.
    earlier = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            varisp.correlogram(w, permutations=10000, seed=1, threads=1, progress=interrupt)
    finally:
        signal.signal(signal.SIGINT, earlier)


def test_plain_progress_counts_each_scheme_on_its_own(monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "tqdm", None)   # no tqdm: the plain line
    monkeypatch.setattr(varisp, "_on_terminal", lambda: True)
    tell = varisp._progress_bar(999)
    tell(1, 9, 2)
    tell(2, 999, 2)
    err = capsys.readouterr().err
    assert "permutations (scheme 1 of 2): 9/999" in err
    assert err.endswith("permutations (scheme 2 of 2): 999/999\n")
    tell = varisp._progress_bar(40)
    tell(1, 40, 1)
    assert capsys.readouterr().err == "\rpermutations: 40/40\n"


def test_tqdm_progress_has_a_bar_per_scheme(monkeypatch):
    bars = []

    class FakeBar:
        def __init__(self, total, desc, unit):
            self.total, self.desc, self.n, self.closed = total, desc, 0, False
            bars.append(self)

        def update(self, k):
            self.n += k

        def close(self):
            self.closed = True

    monkeypatch.setitem(sys.modules, "tqdm", types.SimpleNamespace(tqdm=FakeBar))
    monkeypatch.setattr(varisp, "_on_terminal", lambda: True)
    tell = varisp._progress_bar(999)
    for scheme in (1, 2):
        for p in (9, 500, 999):
            tell(scheme, p, 2)
    assert [(b.desc, b.total, b.n, b.closed) for b in bars] == [
        ("permutations (scheme 1 of 2)", 999, 999, True), ("permutations (scheme 2 of 2)", 999, 999, True)]


def test_progress_into_a_log_is_a_line_per_stage(monkeypatch, capsys):
    # Standard error a file (capsys): no carriage return and no bar, tqdm or not.
    monkeypatch.setitem(sys.modules, "tqdm", types.SimpleNamespace(tqdm=None))
    tell = varisp._progress_bar(999)
    for scheme in (1, 2):
        for p in range(9, 1000, 9):
            tell(scheme, p, 2)
    assert capsys.readouterr().err == ("permutations (scheme 1 of 2): 999/999\n"
                                       "permutations (scheme 2 of 2): 999/999\n")


def test_progress_follows_the_passes_before_the_tests(monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "tqdm", None)   # no tqdm: the plain lines
    rng = np.random.default_rng(1)
    d = pd.DataFrame({"x": rng.uniform(0, 1000, 6000), "y": rng.uniform(0, 1000, 6000),
                      "v": rng.normal(size=6000)})
    with pytest.warns(varisp.VarispWarning, match=r"the large engine runs \(as asked, for 6000 individuals\): "
                      "the regressions on distance are not tested"):
        varisp.correlogram(d, classes=5, permutations=40, seed=1, progress=True, engine="large")
    err = capsys.readouterr().err
    # The selection's two counting passes and the class pass, the observed pass, the tests.
    assert err.count("distance classes: pairs: 100 %\n") == 3
    assert err.count("observed statistics: pairs: 100 %\n") == 1
    assert err.index("observed statistics") < err.index("permutations: 40/40")


def test_read_write_round_trip_with_the_fewest_digits(tmp_path):
    w = varisp.read(EXAMPLES / "woodland.txt")
    path = tmp_path / "w.txt"
    varisp.write(w, path)
    back = varisp.read(path)
    pd.testing.assert_frame_equal(back, w)
    assert back.attrs == w.attrs
    assert "000000" not in path.read_text()


@needs_binary
def test_utf8_names_through_the_tables_and_pandas(tmp_path):
    d = pd.DataFrame({"name": ["Fagus_sylvaticé", "Fagus_sylvaticé", "Quercus"], "x": [0.0, 1, 0],
                      "y": [0.0, 0, 2], "hauteur_éé": [1.0, 2, 4]})
    varisp.write(d, tmp_path / "d.txt", classes=2)
    theirs = cli_tables(tmp_path, tmp_path / "d.txt", "--permutations", "0", "--seed", "1")
    # The data file cuts the name to 10 bytes, on a character boundary: valid UTF-8 for pandas.
    assert set(theirs["moran"]["variable"]) == {"hauteur_é"}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        mine = varisp.correlogram(d, classes=2)
    assert set(mine.moran["variable"]) == {"hauteur_éé"}


def test_plot_draws_without_a_display(tmp_path):
    import matplotlib

    matplotlib.use("Agg")
    w = varisp.read(EXAMPLES / "woodland.txt")
    result = varisp.correlogram(w, permutations=99, by_type=True, seed=3)
    fig = result.plot(analysis="between", vars=["height", "dbh", "weighted average"], unit="m")
    assert len([ax for ax in fig.axes if ax.get_visible()]) == 3
    assert fig.axes[0].get_xlabel() == "mean distance of the class (m)"
    fig.savefig(tmp_path / "between.png")
    assert (tmp_path / "between.png").stat().st_size > 10000
    with pytest.raises(ValueError, match="vars"):
        result.plot(vars=["nothing"])
    fig = result.plot(statistic="geary")   # by type: the analysis over all individuals
    assert fig.axes[0].get_ylabel() == "Geary's c"
    with pytest.raises(ValueError, match="analysis"):
        result.plot(statistic="geary", analysis="between")
    overall = varisp.correlogram(w, permutations=99, by_type=False, seed=3)
    fig = overall.plot(statistic="geary", unit="m")
    assert fig.axes[0].get_ylabel() == "Geary's c"
    assert fig.axes[0].get_lines()[0].get_ydata()[0] == 1   # the line at 1
    fig.savefig(tmp_path / "geary.png")
    assert (tmp_path / "geary.png").stat().st_size > 10000
    assert "classes with Holm-adjusted P < 0.05" in repr(result)


def test_the_large_engine_gives_the_specified_engines_statistics():
    w = varisp.read(EXAMPLES / "woodland.txt")
    a = varisp.correlogram(w, permutations=99, by_type=False, seed=5, engine="specified")
    with pytest.warns(varisp.VarispWarning, match="averages over variables are not tested by the large engine"):
        b = varisp.correlogram(w, permutations=99, by_type=False, seed=5, engine="large")
    i = a.moran["statistic"] == "I"
    assert np.allclose(b.moran["observed"][i], a.moran["observed"][i], rtol=1e-5, atol=1e-6)
    assert np.allclose(b.geary["observed"], a.geary["observed"], rtol=1e-5, atol=1e-6)
    assert dict(zip(b.run["key"], b.run["value"]))["engine"] == "large"
    with pytest.raises(ValueError, match="by_type"):
        varisp.correlogram(w, by_type=True, engine="large")
    with pytest.raises(ValueError, match="engine"):
        varisp.correlogram(w, engine="fast")


def test_a_single_name_and_a_single_bound_are_taken_as_one():
    w = varisp.read(EXAMPLES / "woodland.txt")
    one = varisp.correlogram(w, variables="height", bounds=300, permutations=0, by_type=False, seed=1)
    listed = varisp.correlogram(w, variables=["height"], bounds=[300.0], permutations=0, by_type=False, seed=1)
    assert list(one.moran["variable"].unique()) == ["height"]
    pd.testing.assert_frame_equal(one.moran, listed.moran)
    pd.testing.assert_frame_equal(one.classes, listed.classes)


def test_a_variable_without_two_values_is_named_in_a_warning():
    d = pd.DataFrame({"x": [0.0, 1, 2, 3, 5], "y": [0.0, 1, 0, 1, 3], "v": [1.0, 2, 3, 4, 6], "c": [7.0] * 5,
                      "m": [np.nan] * 5})
    with pytest.warns(varisp.VarispWarning, match=r"the variables c \(every value equal\), m \(no value\): their"):
        r = varisp.correlogram(d, classes=2)
    assert r.moran.loc[r.moran["variable"] == "c", "observed"].isna().all()
    assert r.moran.loc[r.moran["variable"] == "v", "observed"].notna().any()


def _woodland_result(**options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        return varisp.correlogram(varisp.read(EXAMPLES / "woodland.txt"), seed=1, **options)


def test_print_names_classes_by_distance_and_the_classes_added():
    # woodland: bounds 100 ... 1100, individuals sharing places, pairs up to 1150 apart.
    r = _woodland_result(permutations=99, by_type=False)
    assert r.class_labels() == {1: "0", 2: "(0, 100]", 3: "(100, 200]", 4: "(200, 400]", 5: "(400, 700]",
                                6: "(700, 1100]", 7: "(1100, 1150.06]"}
    assert r.added_classes() == {1: "individuals share places", 7: "pairs lie beyond the last bound"}
    text = repr(r)
    assert max(len(line) for line in text.splitlines()) <= 80   # pandas' display.width
    assert "1: 0 (added: individuals share places)" in text
    assert "7: (1100, 1150.06] (added: pairs lie beyond the last bound)" in text
    # Bounds that cover every pair, on places not shared: nothing added.
    d = pd.DataFrame({"x": [0.0, 1, 3, 6, 10], "y": [0.0] * 5, "v": [1.0, 2, 4, 3, 5]})
    assert varisp.correlogram(d, bounds=[2, 10], distance="euclidean").added_classes() == {}


def test_summary_gives_the_significant_classes_and_the_chi_square():
    r = _woodland_result(permutations=999, by_type=False)   # enough for Holm over 7 classes
    s = r.summary()
    assert list(s.columns) == ["analysis", "variable", "classes_tested", "significant", "chisq", "p_chisq"]
    height = s[s["variable"] == "height"].iloc[0]
    i = r.moran[(r.moran["variable"] == "height") & (r.moran["statistic"] == "I")]
    assert height["classes_tested"] == i["p_two_sided"].notna().sum() == 7
    chisq = r.moran[(r.moran["variable"] == "height") & (r.moran["statistic"] == "chisq")].iloc[0]
    assert height["chisq"] == chisq["observed"] and height["p_chisq"] == chisq["p_perm"]
    low = i[i["p_holm"] < 0.05]
    assert height["significant"].split("; ") == [
        f"{r.class_labels()[int(c)]} {'+' if o > m else '-'}"
        for c, o, m in zip(low["class"], low["observed"], low["perm_mean"])]
    assert "(0, 100] +" in height["significant"]   # neighbours alike in height
    # A class beyond every arrangement: p_perm 2/1000, times the 7 classes of Holm's first step.
    assert "(P = 0.014)" in repr(r)


def test_the_summary_prints_a_block_per_row_within_the_display_width():
    s = _woodland_result(permutations=199, by_type=True).summary()
    for width in (80, 50):
        with pd.option_context("display.width", width):
            lines = str(s).splitlines()
        assert max(len(line) for line in lines) <= width
        # A block per row, beginning with its analysis (the types by their names) and variable:
        # the third analysis's sixth row (weighted and unweighted average, 4 variables).
        starts = [line for before, line in zip(lines, lines[1:]) if before == ""]
        assert len(starts) == len(s) == 5 * 6 and starts[2 * 6 + 5].startswith("within hornbeam: seeds:")
        assert sum(line.strip() == "significant: none" for line in lines) == \
            (s["significant"] == "").sum()
    taken = s[s["variable"] == "bark"]
    assert type(taken) is pd.DataFrame and "classes_tested" in repr(taken)


def test_plot_greys_a_class_of_few_pairs_outside_the_scale():
    import matplotlib

    matplotlib.use("Agg")
    rng = np.random.default_rng(3)
    d = pd.DataFrame({"x": np.r_[rng.uniform(0, 10, 20), 1000.0], "y": np.r_[rng.uniform(0, 10, 20), 0.0],
                      "v": np.r_[rng.normal(size=20), 40.0]})
    r = varisp.correlogram(d, bounds=[5, 20], permutations=99, seed=2)
    few = r.moran[(r.moran["statistic"] == "I") & (r.moran["pairs"] < 30)]
    assert len(few) == 1 and int(few["class"].iloc[0]) == 3   # the far place's 20 pairs, added
    fig = r.plot()
    ax = fig.axes[0]
    grey = [line for line in ax.get_lines() if line.get_label().startswith("fewer than 30 pairs")]
    assert len(grey) == 1 and len(grey[0].get_xdata()) == 1
    low, high = ax.get_ylim()
    steady = r.moran[(r.moran["statistic"] == "I") & (r.moran["pairs"] >= 30)]
    assert low <= steady["observed"].min() and steady["observed"].max() <= high
    value = few["observed"].iloc[0]
    assert not (low < value < high) or abs(value) < max(abs(low), abs(high))


def test_a_geodataframe_of_points_gives_the_plain_frames_results_with_its_crs_distance():
    gpd = pytest.importorskip("geopandas")
    rng = np.random.default_rng(7)
    d = pd.DataFrame({"lon": rng.uniform(-5, 5, 40), "lat": rng.uniform(40, 50, 40), "v": rng.normal(size=40),
                      "w": rng.normal(size=40)})
    geo = gpd.GeoDataFrame(d[["v", "w"]], geometry=gpd.points_from_xy(d["lon"], d["lat"]), crs="EPSG:4326")
    options = dict(classes=4, permutations=99, seed=3)
    plain = varisp.correlogram(d, x="lon", y="lat", distance="great-circle", **options)
    spatial = varisp.correlogram(geo, **options)
    for table in ("moran", "geary", "classes"):
        pd.testing.assert_frame_equal(getattr(spatial, table), getattr(plain, table), check_exact=True)
    assert spatial._run_value("distance") == "great-circle" and spatial.unit == "km"

    utm = geo.to_crs("EPSG:32631")   # metres on a plane
    flat = varisp.correlogram(pd.DataFrame({"x": utm.geometry.x, "y": utm.geometry.y, "v": d["v"], "w": d["w"]}),
                              **options)
    projected = varisp.correlogram(utm, **options)
    for table in ("moran", "geary", "classes"):
        pd.testing.assert_frame_equal(getattr(projected, table), getattr(flat, table), check_exact=True)
    assert projected.unit == "m"

    with pytest.raises(ValueError, match="distance='euclidean' does not fit the CRS of data"):
        varisp.correlogram(geo, distance="euclidean")
    shapely = pytest.importorskip("shapely.geometry")
    squares = gpd.GeoDataFrame({"v": [1.0, 2.0]}, geometry=[shapely.box(0, 0, 1, 1), shapely.box(2, 0, 3, 1)])
    with pytest.raises(ValueError, match="data holds Polygon geometries: give points"):
        varisp.correlogram(squares)


@needs_binary
def test_write_gives_the_command_line_the_classes_correlogram_takes_and_warns_of_cut_names(tmp_path):
    rng = np.random.default_rng(5)
    d = pd.DataFrame({"name": [f"Quercus_robur_plot_{i:02d}" for i in range(40)], "x": rng.uniform(0, 100, 40),
                      "y": rng.uniform(0, 100, 40), "v": rng.normal(size=40)})
    with pytest.warns(varisp.VarispWarning, match=r"40 individual names are the same once cut to 15 characters "
                                                  r"\(first: 'Quercus_robur_plot_00' and 'Quercus_robur_plot_01', "
                                                  r"both read as 'Quercus_robur_p'\)"):
        varisp.write(d, tmp_path / "d.txt")
    # No class definition given: Sturges' rule on 780 pairs, ceil(log2(780) + 1) = 11 classes.
    assert (tmp_path / "d.txt").read_text().split("\n")[1] == "-11"
    theirs = cli_tables(tmp_path, tmp_path / "d.txt", "--permutations", "0", "--seed", "1")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        mine = varisp.correlogram(d, seed=1)
    assert_same_table(mine.classes, theirs["classes"], "classes")
    assert_same_table(mine.moran, theirs["moran"], "moran")


@needs_binary
def test_names_that_are_not_utf8_are_read_as_latin1_and_a_lone_surrogate_names_its_argument(tmp_path):
    data = tmp_path / "latin1.txt"
    data.write_bytes(b"4\t1\t-9\thauteur_\xe9\n0\nch\xeane\t0\t0\t1\nch\xeane\t1\t0\t2\n"
                     b"h\xeatre\t0\t1\t3\nh\xeatre\t1\t1\t5\nEND\n")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varisp.VarispWarning)
        d = varisp.read(data)
        assert list(d["name"]) == ["chêne", "chêne", "hêtre", "hêtre"]
        assert list(d.columns) == ["name", "x", "y", "hauteur_é"]
        subprocess.run([BINARY, "--quiet", "--permutations", "0", "--seed", "1", "--tables", str(tmp_path / "t"),
                        str(data), str(tmp_path / "r.txt")], check=True, capture_output=True)
        assert set(varisp.read_tables(tmp_path / "t").moran["variable"]) == {"hauteur_é"}
        for column, argument in (("name", "name: the name of row 2"), ("hauteur_é", "variables: the name of variable 1")):
            bad = d.copy()
            if column == "name":
                bad.loc[1, "name"] = "ch\udceane"
            else:
                bad = bad.rename(columns={"hauteur_é": "hauteur_\udce9"})
            with pytest.raises(ValueError, match=argument + " holds a lone surrogate"):
                varisp.correlogram(bad)


def test_write_refuses_a_name_the_reader_would_take_for_the_end(tmp_path):
    d = pd.DataFrame({"name": ["a", "END", "b"], "x": [0.0, 1, 2], "y": [0.0, 1, 0], "v": [1.0, 2, 3]})
    with pytest.raises(ValueError, match="names=END is read as the END line"):
        varisp.write(d, tmp_path / "d.txt", classes=1)
    assert not (tmp_path / "d.txt").exists()


def test_options_the_data_refuse_come_before_any_pass_over_the_pairs(monkeypatch):
    # 20,000 individuals at one place, with equal-count classes that no pass can make: a
    # refusal that comes first came before the passes, whose progress never starts.
    told = []
    monkeypatch.setattr(varisp, "_passes_bar", lambda: lambda stage, fraction: told.append(stage))
    n = 20000
    d = pd.DataFrame({"name": ["a", "b"] * (n // 2), "x": np.zeros(n), "y": np.zeros(n), "v": np.arange(n) % 7})
    for options, message in (({"engine": "specified"}, 'engine="specified": the specified engine takes at most'),
                             ({"by_type": True}, "by_type=True: the analyses within and between types need")):
        with pytest.raises(ValueError, match=message):
            varisp.correlogram(d, classes=5, progress=True, **options)
        assert told == []
    with pytest.raises(ValueError, match="Number of distance intervals=5 is higher than the number of pairs"):
        varisp.correlogram(d, classes=5, progress=True)


@pytest.mark.parametrize("engine", ["specified", "large"])
def test_ctrl_c_ends_a_run_that_is_running(engine):
    # The child is known to be running when the signal comes: it has told its first progress.
    child = textwrap.dedent(f"""
        import signal, sys
        import numpy as np, pandas as pd
        import varisp
        signal.signal(signal.SIGINT, signal.default_int_handler)
        n = 800
        d = pd.DataFrame({{"x": np.arange(n) % 40 * 1.0, "y": np.arange(n) // 40 * 1.0, "v": np.arange(n) % 13 * 1.0}})
        def told(scheme, p, schemes):
            if p == 100:
                print("running", flush=True)
        try:
            varisp.correlogram(d, classes=8, permutations=10000, seed=1, threads=1, engine="{engine}",
                               progress=told)
            print("completed", flush=True)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
    """)
    with subprocess.Popen([sys.executable, "-c", child], stdout=subprocess.PIPE, text=True) as run:
        assert run.stdout.readline() == "running\n"
        run.send_signal(signal.SIGINT)
        rest, _ = run.communicate(timeout=600)
    assert rest == "interrupted\n"


def _left_out_text(*columns):
    return "columns left out of the variables, as they hold no numbers: " + ", ".join(columns)


@pytest.mark.parametrize("change, outcome", [
    # (what a user does to the woodland frame, the warning or error it gets)
    (lambda w: w.assign(species=w["name"]).drop(columns="name"), ("warns", _left_out_text("species (text)"))),
    (lambda w: w.assign(plot=w["name"].astype("category")), ("warns", _left_out_text("plot (category)"))),
    (lambda w: w.assign(tall=w["height"] > 22), ("warns", _left_out_text("tall (bool)"))),
    (lambda w: w.assign(mixed=[1.5] * 149 + ["b"]), ("warns", _left_out_text("mixed (object)"))),
    (lambda w: pd.concat([w, w[["height"]]], axis=1), ("error", "the data hold columns of the same name: "
                                                                 "'height' (2 columns)")),
    (lambda w: w.assign(cadmium=["11,7", "8,6", "6,5"] * 50),
     ("error", "the column cadmium holds numbers written with decimal commas ('11,7'), read as text: "
               'read the file with pandas.read_csv(..., decimal=",")')),
    (lambda w: w.rename(columns={"x": "lon"}), ("error", 'x="x" is not a column of data, whose columns are '
                                                        "name, lon, y")),
    (lambda w: w.iloc[:0], ("error", "the data hold no row: at least 2 individuals are needed")),
])
def test_front_end_mistakes_get_a_word(change, outcome):
    w = varisp.read(EXAMPLES / "woodland.txt")
    kind, text = outcome
    if kind == "error":
        with pytest.raises(ValueError) as info:
            varisp.correlogram(change(w), by_type=False)
        assert text in str(info.value)
        return
    with pytest.warns(varisp.VarispWarning) as seen:
        r = varisp.correlogram(change(w), by_type=False)
    assert [str(m.message) for m in seen if "left out" in str(m.message)] == [text]
    assert list(dict.fromkeys(r.moran["variable"]))[2:] == ["height", "dbh", "bark", "seeds"]


def test_a_column_with_one_none_is_numbers_and_by_type_points_to_name():
    w = varisp.read(EXAMPLES / "woodland.txt")
    holes = w.assign(height=pd.Series([None] + list(w["height"].iloc[1:]), dtype=object))   # floats, one None
    assert holes["height"].dtype == object
    with warnings.catch_warnings():
        warnings.simplefilter("error", varisp.VarispWarning)
        r = varisp.correlogram(holes, by_type=False)
        full = varisp.correlogram(w.assign(height=[np.nan] + list(w["height"].iloc[1:])), by_type=False)
    pd.testing.assert_frame_equal(r.moran, full.moran, check_exact=True)
    species = w.rename(columns={"name": "species"}).set_index(pd.RangeIndex(150))
    with pytest.raises(ValueError, match=r'the row names name them \(150 names\); give the column of the two '
                                         r'types as name="species"'):
        varisp.correlogram(species, by_type=True)


def test_read_gives_the_decimal_values_and_renames_repeated_variables(tmp_path):
    oaks = varisp.read(EXAMPLES / "oaks.txt")
    assert oaks["height"].iloc[2] == 9.8 and oaks["weight"].iloc[3] == 3.3
    # Every value the double of its text, as float() reads it.
    lines = (EXAMPLES / "woodland.txt").read_text().splitlines()[2:152]
    w = varisp.read(EXAMPLES / "woodland.txt")
    texts = [line.split("\t")[3:] for line in lines]
    for k, v in enumerate(["height", "dbh", "bark", "seeds"]):
        expected = [np.nan if t[k] == "-9" else float(t[k]) for t in texts]
        assert np.array_equal(w[v].to_numpy(), np.array(expected), equal_nan=True)
    # Variables of one name, and one named x: columns of their own, named in the warning.
    path = tmp_path / "d.txt"
    path.write_text("4\t3\t-9\tv\tv\tx\n0\na\t0\t0\t1\t2\t3\nb\t1\t0\t2\t2\t5\nc\t3\t1\t4\t1\t5\n"
                    "d\t6\t2\t3\t7\t2\nEND\n")
    with pytest.warns(varisp.VarispWarning, match=r"variables of one name: 'v' \(variables 1, 2\); renamed in "
                                                  r"the data frame, beside its columns name, x and y: 'v' \(variable "
                                                  r"2\) as v.1, 'x' \(variable 3\) as x.1"):
        d = varisp.read(path)
    assert list(d.columns) == ["name", "x", "y", "v", "v.1", "x.1"]
    assert list(d["x.1"]) == [3.0, 5.0, 5.0, 2.0] and list(d["x"]) == [0.0, 1.0, 3.0, 6.0]


def test_every_table_column_takes_query_and_comparisons():
    r = _woodland_result(permutations=99, by_type=True)
    for engine in ["python"] + (["numexpr"] if importlib.util.find_spec("numexpr") else []):
        two = r.moran.query("`class` == 2 and pairs > 300", engine=engine)
        # Class 2 of the analysis all alone has more than 300 pairs (334): its six rows.
        assert len(two) == ((r.moran["class"] == 2) & (r.moran["pairs"] > 300)).sum() == 6
        assert len(r.classes.query("`class` == 2", engine=engine)) == 5
        assert len(r.geary.query("permutations == 99", engine=engine)) == len(r.geary)
    assert len(r.moran.query("`class` == 2")) > 0   # pandas' default engine
