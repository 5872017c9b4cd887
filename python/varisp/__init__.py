"""Spatial autocorrelation analysis of quantitative data: Moran's I and Geary's c per
distance class.

The same library as the ``varisp`` command-line program, in-process: the same data and seed
give the same numbers, value for value, and the same checks, limits and messages.

    >>> import varisp
    >>> woodland = varisp.read("woodland.txt")
    >>> result = varisp.correlogram(woodland, permutations=999, by_type=True, seed=1)
    >>> result.moran.query("statistic == 'I' and p_holm < 0.05")
"""

from __future__ import annotations

import math
import os
import sys
import warnings
from dataclasses import dataclass, field
from collections.abc import Iterable
from typing import Any, Callable, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd

from . import _core

__all__ = ["read", "write", "correlogram", "read_tables", "column_types", "Result", "Summary", "VarispWarning"]
__version__ = _core.version


class VarispWarning(UserWarning):
    """Data that look wrong without being wrong (the command line's warnings)."""


def _warn(texts: Sequence[str]) -> None:
    for text in texts:
        warnings.warn(text, VarispWarning, stacklevel=3)


def _frame(table: list) -> pd.DataFrame:
    """A library table with one type per column, whatever the data (empty tables too): text as
    objects (NaN where empty), whole numbers that no row leaves empty as int64, every other
    number as float64 (NaN where empty): what ``pandas.read_csv(f, sep="\\t",
    dtype=varisp.column_types(f), float_precision="round_trip")`` reads from the TSV file. Every
    column takes ordinary comparisons and ``DataFrame.query`` with either engine."""
    columns = {}
    for name, kind, values in table:
        if kind == "text":
            columns[name] = pd.Series([np.nan if v is None else v for v in values], dtype=object)
        elif kind == "count":
            columns[name] = np.asarray(values, dtype=np.float64).astype(np.int64)
        else:
            columns[name] = np.asarray(values, dtype=np.float64)
    return pd.DataFrame(columns)


def column_types(table: Union[str, "os.PathLike[str]"]) -> dict:
    """The dtype of every column of a table, for ``pandas.read_csv(..., dtype=...)``: ``str``
    for text, ``"int64"`` for the whole numbers that no row leaves empty (``row``; the ``class``
    and ``pairs`` of classes.tsv), ``"float64"`` for the others (the other whole numbers can be
    empty: ``class`` and ``pairs`` of a regression row, ``permutations`` of an untested
    statistic; read_csv reads them so too). ``table`` is a table's name (``"moran"``,
    ``"geary"``, ``"classes"``, ``"correlations"``, ``"run"``) or the path of its TSV file::

        pd.read_csv("out/moran.tsv", sep="\\t", dtype=varisp.column_types("out/moran.tsv"),
                    float_precision="round_trip")

    gives the frame that ``Result.moran`` holds for the same run, value for value."""
    name = os.path.basename(os.fspath(table))
    if name.endswith(".tsv"):
        name = name[:-4]
    dtypes = {"text": str, "count": "int64", "integer": "float64", "real": "float64"}
    return {column: dtypes[kind] for column, kind, _ in _core.table_columns(name)}


def _as_numbers(column: pd.Series) -> Optional[pd.Series]:
    """A column of real numbers as float64 (NaN where missing): numeric columns, and object
    columns whose cells are all numbers or missing (None, NaN, pd.NA); None for any other."""
    if pd.api.types.is_bool_dtype(column) or pd.api.types.is_complex_dtype(column):
        return None
    if pd.api.types.is_numeric_dtype(column):
        return column
    if column.dtype != object:
        return None
    present = column[column.notna()]
    if all(isinstance(v, (int, float, np.integer, np.floating)) and not isinstance(v, (bool, np.bool_))
           for v in present):
        return pd.to_numeric(column.astype(object).where(column.notna(), np.nan), errors="raise").astype(float)
    return None


def _kind(column: pd.Series) -> str:
    """A column's kind in a warning: text, category, bool, complex or object."""
    if isinstance(column.dtype, pd.CategoricalDtype):
        return "category"
    if pd.api.types.is_bool_dtype(column):
        return "bool"
    if pd.api.types.is_complex_dtype(column):
        return "complex"
    if pd.api.types.is_string_dtype(column) and all(isinstance(v, str) for v in column.dropna()):
        return "text"
    return "object" if column.dtype == object else str(column.dtype)


def _columns(data: Any, x: str, y: str, name: Optional[str], variables: Optional[Sequence[str]],
             source: str) -> dict:
    """The columns of a data frame (or a mapping of columns, or a NumPy structured array) for
    the library. Without a column `name` (and `name` left as "name"), the index names the
    individuals."""
    if isinstance(data, np.ndarray) and data.dtype.names:
        data = pd.DataFrame({n: data[n] for n in data.dtype.names})
    elif isinstance(data, Mapping) and not isinstance(data, pd.DataFrame):
        data = pd.DataFrame(dict(data))
    if not isinstance(data, pd.DataFrame):
        raise TypeError("data must be a pandas DataFrame, a mapping of columns or a structured array")
    columns = [str(c) for c in data.columns]
    _core.check_column_names(columns)
    for arg, col in (("x", x), ("y", y)):
        if col not in data.columns:
            raise ValueError(_core.missing_column(arg, str(col), columns))
        if not pd.api.types.is_numeric_dtype(data[col]) or pd.api.types.is_bool_dtype(data[col]):
            raise ValueError(f"{arg}={col!r} is not a column of real numbers")
    names_column = ""
    if name is not None and name in data.columns:
        missing = data.index[data[name].isna()]
        if len(missing):   # a missing name is no type of its own
            shown = ", ".join(str(label) for label in missing[:10])
            more = f" and {len(missing) - 10} more" if len(missing) > 10 else ""
            raise ValueError(f"name={name!r} is missing on rows {shown}{more}")
        names = [str(v) for v in data[name]]
        names_column = str(name)
    elif name not in (None, "name"):
        raise ValueError(_core.missing_column("name", str(name), columns))
    else:
        names = [str(v) for v in data.index]
    numbers = {c: _as_numbers(data[c]) for c in data.columns}
    left_out = []
    if variables is None:
        variables = [c for c in data.columns if c not in (x, y, name) and numbers[c] is not None]
        left_out = [(str(c), _kind(data[c]), ["" if pd.isna(v) else str(v) for v in data[c]])
                    for c in data.columns if c not in (x, y, name) and numbers[c] is None]
    if isinstance(variables, str):   # one column by its name, not its letters
        variables = [variables]
    variables = list(variables)
    absent = [v for v in variables if v not in data.columns]
    if absent:
        raise ValueError(_core.missing_column("variables", ", ".join(map(str, absent)), columns))
    # Real numbers only: text (even of digits), booleans and complex numbers are refused.
    not_numeric = [v for v in variables if numbers[v] is None]
    if not_numeric:
        raise ValueError(f"variables={not_numeric!r}: not columns of real numbers (integers or floats; "
                         f"convert text or objects with pandas.to_numeric first)")
    values = np.column_stack([numbers[v].to_numpy(dtype=np.float64, na_value=np.nan)
                              for v in variables]) if variables else np.empty((len(data), 0))
    return {
        "source": source,
        "names": names,
        "x": pd.to_numeric(data[x]).to_numpy(dtype=np.float64, na_value=np.nan),
        "y": pd.to_numeric(data[y]).to_numpy(dtype=np.float64, na_value=np.nan),
        "variables": [str(v) for v in variables],
        "values": values,
        "missing_value": data.attrs.get("missing_value"),
        "bounds": None,
        "classes": None,
        "names_column": names_column,
        "left_out": left_out,
    }


def _whole(value: Any, arg: str, none_ok: bool = False) -> Optional[int]:
    """A whole number for the library, or an error naming the argument (the library checks
    the range)."""
    if value is None and none_ok:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer, float, np.floating)) \
            or (isinstance(value, (float, np.floating)) and not float(value).is_integer()):
        raise ValueError(f"{arg}={value!r} is not a whole number")
    if not -2**31 <= value < 2**31:
        raise ValueError(f"{arg}={value!r} is far beyond the numbers it takes")
    return int(value)


def _seed(seed: Any) -> Optional[int]:
    """A seed for the library: None (drawn by the library), or a whole number of any size (the
    library checks its range)."""
    if isinstance(seed, (int, np.integer)) and not isinstance(seed, (bool, np.bool_)):
        return int(seed)
    return _whole(seed, "seed", True)


def _bounds(bounds: Any) -> Optional[list]:
    """Class bounds for the library: a sequence of numbers, or one number as the only bound."""
    if bounds is None:
        return None
    if isinstance(bounds, (int, float, np.integer, np.floating)) and not isinstance(bounds, (bool, np.bool_)):
        return [float(bounds)]
    if isinstance(bounds, (str, bytes)) or not isinstance(bounds, Iterable):
        raise ValueError(f"bounds={bounds!r} is not a number or a sequence of numbers")
    out = []
    for b in bounds:
        if isinstance(b, (str, bytes, bool, np.bool_)) or not isinstance(b, (int, float, np.integer, np.floating)):
            raise ValueError(f"bounds={list(bounds)!r} is not a sequence of numbers")
        out.append(float(b))
    return out


def read(path: str, distance: Optional[str] = None) -> pd.DataFrame:
    """Read a varisp data file into a DataFrame.

    Columns ``name``, ``x``, ``y`` and one per variable, NaN where the file's missing-value
    code stands; each value is the float64 of its decimal text (``20.39`` reads as 20.39: the
    analysis rounds it to single precision once, as the command line's reader does, so the
    results are the command line's). Variables of one name, and a variable named ``name``,
    ``x`` or ``y``, get the suffixes ``.1``, ``.2``, ... with a VarispWarning naming each.
    ``df.attrs`` keeps the rest of the header: ``bounds`` (the class bounds of
    line 2) or ``classes`` (a number of equal-count classes), and ``missing_value``;
    ``correlogram`` uses them. Names are read as UTF-8 where they are valid UTF-8, else byte by
    byte as Latin-1 (ISO 8859-1): every name the command line accepts is read. ``distance="great-circle"`` checks x and y as longitudes and
    latitudes; None: Euclidean, with a VarispWarning when x and y look like longitudes and
    latitudes (as with ``correlogram``). A fault in the file raises ValueError (OSError when it cannot be read) with the
    program's message; data that look wrong give VarispWarning.
    """
    if distance is not None:
        _core.choice("distance", distance)
    d = _core.read(os.fsencode(path), distance or "")
    _warn(d["warnings"])
    df = pd.DataFrame({"name": d["names"], "x": d["x"], "y": d["y"]})
    for k, v in enumerate(d["variables"]):
        df[v] = d["values"][:, k]
    if d["classes"] is not None:
        df.attrs["classes"] = d["classes"]
    else:
        df.attrs["bounds"] = list(d["bounds"])
    df.attrs["missing_value"] = d["missing_value"]
    return df


def write(data: Any, path: str, x: str = "x", y: str = "y", name: str = "name",
          variables: Optional[Sequence[str]] = None, bounds: Optional[Sequence[float]] = None,
          classes: Optional[int] = None, missing_value: Optional[float] = None) -> str:
    """Write a DataFrame as a varisp data file for the command line.

    Every value is written with the fewest digits that read back to the same single-precision
    number; NaN as ``missing_value`` (default: ``data.attrs["missing_value"]``, else -9; another
    code when it is a value of the data). Without ``bounds`` and ``classes`` the class
    definition of ``data.attrs`` is written, else the one ``correlogram`` takes for such data
    (equal-count classes by Sturges' rule), so that the command line analyses the file as
    ``correlogram`` analyses the frame. The file's reader keeps 10 characters of a variable's
    name and 15 of an individual's: names it would make equal give a VarispWarning when the
    file is written; a name with a blank is a ValueError, as in ``correlogram`` (a data file
    reads a name up to a blank). Returns ``path``.
    """
    columns = _columns(data, x, y, name, variables, "data")
    if missing_value is not None:
        columns["missing_value"] = float(missing_value)
    attrs = getattr(data, "attrs", {})
    if bounds is None and classes is None:
        bounds, classes = attrs.get("bounds"), attrs.get("classes")
    columns["bounds"] = _bounds(bounds)
    columns["classes"] = _whole(classes, "classes", True)
    columns["distance"] = "euclidean"
    _warn(_core.write(columns, os.fsencode(path)))
    return path


class Summary(pd.DataFrame):
    """A run's summary (Result.summary()): a DataFrame of one row per analysis and variable
    that prints as a block per row within pandas' display width (display.width, 80 by
    default), as R's summary() prints. A frame taken from it is a plain DataFrame."""

    columns_printed = ("analysis", "variable", "classes_tested", "significant", "chisq", "p_chisq")

    @property
    def _constructor(self):
        return pd.DataFrame

    def __repr__(self) -> str:
        if tuple(self.columns) != self.columns_printed:
            return pd.DataFrame(self).__repr__()   # columns changed in place: as a data frame
        labels = self.attrs.get("labels", {})   # by analysis: rows reordered in place keep their names
        rows = [(labels.get(r.analysis, str(r.analysis)), str(r.variable), int(r.classes_tested),
                 str(r.significant), float(r.chisq), float(r.p_chisq)) for r in self.itertuples(index=False)]
        width = pd.get_option("display.width") or 80
        return _core.summary_text(rows, float(self.attrs["alpha"]), int(self.attrs["permutations"]),
                                  int(width)).rstrip("\n")

    __str__ = __repr__


@dataclass
class Result:
    """The results of a run: the tables of ``varisp --tables`` as DataFrames, with the
    columns, column types and values of the TSV files (see the column guide, docs/tables.md), and the
    matrices when asked for.

    moran: one row per analysis, variable row (-2 weighted average, -1 unweighted average,
        0.. the variables) and statistic (I per class, r_lindist, b_lindist, r_logdist,
        b_logdist, chisq): the observed value, the permutation summary (m, mean, quantiles),
        the P values (p_lower, p_upper, p_two_sided; p_perm, which counts the data among the
        arrangements, and for I its Holm adjustment p_holm) and, for I, the permutations'
        perm_sd and z_perm = (observed - perm_mean) / perm_sd, and for the variables of the
        analysis "all" the analytic test under normality and randomization (expected, 0 on
        this centred scale; var_normal, z_normal, p_normal; var_random, z_random, p_random).
    geary: Geary's c per class of the variables of the analysis "all" (empty by type), with
        the columns of the I rows of moran and the same permutations; expected 1, and
        z = (c - 1) / sd, negative for positive autocorrelation (spdep's geary.test reports
        the opposite sign).
    classes: per analysis and class, the bounds, mean distance, pairs and participation.
    correlations: global and intraclass correlation coefficients between variables.
    run: key and value: seed and seed_source, permutations, sizes, classes, distance.
    matrices: with matrices="averages" or "all": "individuals", "distance" (with the report's
        codes, -1 within a location group and -2 on the diagonal) and "coefficients" (a dict of
        NumPy arrays, NaN where undefined).
    """

    moran: pd.DataFrame
    geary: pd.DataFrame
    classes: pd.DataFrame
    correlations: pd.DataFrame
    run: pd.DataFrame
    matrices: Optional[dict] = None
    warnings: list = field(default_factory=list)
    unit: Optional[str] = None   # the distance unit of a GeoDataFrame's CRS
    # Per analysis, variable row and class, the pairs with both values of the variable: what a
    # class's statistic rests on, by which plot() judges it (None from read_tables: the class's
    # pairs then).
    pairs_with_values: Optional[pd.DataFrame] = None

    def _run_value(self, key: str) -> Optional[str]:
        values = self.run.loc[self.run["key"] == key, "value"]
        return None if values.empty or pd.isna(values.iloc[0]) else str(values.iloc[0])

    def class_labels(self) -> dict:
        """Each class's distance range by class number, as the classes table names it:
        ``"0"`` for the class of distance 0, ``"(a, b]"`` for the others."""
        return _core.class_labels(self.classes)

    def added_classes(self) -> dict:
        """The classes that the program added to the class definition, with the reason: the
        class of distance 0 where individuals share places, the class beyond the last bound
        where pairs lie beyond it."""
        return _core.added_classes(self.classes)

    def summary(self, alpha: float = 0.05) -> "Summary":
        """Per analysis and variable row: how many classes were tested, the classes whose
        Holm-adjusted P is below ``alpha`` (named by their distance ranges, with the sign of
        the departure), and the chi-square over the classes with its P value (p_perm): a
        ``Summary``, a DataFrame that prints as a block per row within the display width."""
        rows = _core.summary_rows(self, alpha)
        out = [{"analysis": analysis, "variable": variable, "classes_tested": tested, "significant": significant,
                "chisq": chisq, "p_chisq": p_chisq}
               for analysis, _, variable, tested, significant, chisq, p_chisq in rows]
        summary = Summary(pd.DataFrame(out, columns=list(Summary.columns_printed)))
        summary.attrs.update(alpha=alpha, permutations=int(self._run_value("permutations") or 0),
                             labels={analysis: label for analysis, label, *_ in rows})
        return summary

    def _analysis_label(self, analysis: str) -> str:
        """An analysis as a reader names it: all, within <type>, within both types, between types."""
        return _core.analysis_label(analysis, self.run)

    def __repr__(self) -> str:
        width = int(pd.get_option("display.width") or 80)

        def wrapped(head: str, items: Sequence[str] = (), sep: str = "", indent: int = 0, exdent: int = 4) -> str:
            """The head's words and the items, wrapped within the display width between items."""
            pieces = head.split() + [item + (sep if k < len(items) - 1 else "") for k, item in enumerate(items)]
            return _core.wrapped(pieces, width, indent, exdent).rstrip("\n")

        v = self._run_value
        lines = [wrapped(f"varisp Result: {v('individuals')} individuals, {v('variables')} variables, "
                         f"{v('classes')} classes, {v('permutations')} permutations "
                         f"(seed {v('seed')}, {v('seed_source')}), {v('engine') or 'specified'} engine")]
        labels, added = self.class_labels(), self.added_classes()
        lines.append(wrapped("classes by distance:", [
            f"{c}: {label}" + (f" (added: {added[c]})" if c in added else "") for c, label in labels.items()], ";"))
        test, significant = _core.significant(self, 0.05)
        if test == "permutations":
            lines.append(wrapped("classes with Holm-adjusted P < 0.05 (permutation tests):"))
        elif test == "analytic":
            lines.append(wrapped("no permutation test (permutations=0); classes with P < 0.05 in the analytic "
                                 "test under randomization (unadjusted):"))
        else:
            low, high = _core.limits["permutations"]
            lines.append(wrapped(f"nothing tested: give permutations ({low} to {high}) for P values"))
        if test != "none" and not significant:
            lines.append("  none")
        by_row = {}   # (analysis, variable) in the table's order: its label and classes
        for analysis, label, variable, distances, p in significant:
            # p_holm is never below 2/(m + 1)
            by_row.setdefault((analysis, variable), (label, []))[1].append(f"{distances} (P = {p:.3g})")
        for (_, variable), (label, shown) in by_row.items():
            lines.append(wrapped(f"{label}: {variable}:", shown, ",", 2, 6))
        lines.append(wrapped("(Moran's I here is the textbook I of binary weights, spdep's, plus 1/(n - 1): "
                             "about 0 without autocorrelation)"))
        return "\n".join(lines)

    def plot(self, analysis: Optional[str] = None, vars: Optional[Sequence[str]] = None,
             alpha: float = 0.05, unit: Optional[str] = None, statistic: str = "moran"):
        """Draw the correlogram with matplotlib and return the Figure.

        One panel per variable row of one analysis (default: the first): Moran's I (or with
        ``statistic="geary"`` Geary's c) against the mean distance of each class, the band
        between the 2.5 and 97.5 % quantiles of the permuted values, a dotted line at the value
        without autocorrelation (0 for I, 1 for c), markers filled where the Holm-adjusted P is
        below ``alpha``, a legend, and the distance unit (km by default for great-circle
        distances).
        """
        import matplotlib.pyplot as plt

        geary = _core.choice("statistic", statistic) == "geary"
        if geary and self.geary.empty:
            raise ValueError("statistic='geary': this run has no Geary's c (it exists for the "
                             "analysis over all individuals)")
        moran = self.geary if geary else self.moran[self.moran["statistic"] == "I"]
        if analysis is None:
            analysis = moran["analysis"].iloc[0]
        if analysis not in set(moran["analysis"]):
            raise ValueError(f"analysis={analysis!r}: not one of {sorted(set(moran['analysis']))}")
        moran = moran[moran["analysis"] == analysis]
        rows = list(dict.fromkeys(moran["variable"]))
        if vars is not None:
            absent = [v for v in vars if v not in rows]
            if absent:
                raise ValueError(f"vars={absent!r}: no such rows in this run")
            rows = list(vars)
        if unit is None:
            unit = self.unit or ("km" if self._run_value("distance") == "great-circle" else "")
        name = "Geary's c" if geary else "Moran's I"
        columns = min(4, len(rows))
        lines = math.ceil(len(rows) / columns)
        width = max(3.6 * columns, 5.5)   # a legend of two columns fits one panel's figure too
        fig, axes = plt.subplots(lines, columns, figsize=(width, 3.0 * lines + 1.1), squeeze=False, sharey=True)
        for ax in axes.flat[len(rows):]:
            ax.set_visible(False)
        # A class is judged by the pairs its statistic rests on (both values of the variable
        # present); fewer than the limit: grey, dashed, and outside the shared scale (at its
        # edge when beyond).
        limit = _core.limits["plot_min_pairs"]
        grey, filled = _core.figure_marks(moran, self.pairs_with_values, alpha, limit)
        moran = moran.assign(_grey=grey, _filled=filled)
        steady = moran[~moran["_grey"]]
        scale = pd.concat([steady["observed"], steady["q025"], steady["q975"], pd.Series([1.0 if geary else 0.0])])
        low, high = scale.min(), scale.max()   # the reference line at least: never NaN
        pad = 0.05 * (high - low if high > low else 1.0)
        low, high = low - pad, high + pad
        for ax, row in zip(axes.flat, rows):
            m = moran[moran["variable"] == row]
            xs = m["mean_distance"].fillna(m["max_distance"]).to_numpy()
            y = m["observed"].to_numpy(dtype=float)
            small = m["_grey"].to_numpy()
            band = ~small & m["q025"].notna().to_numpy() & m["q975"].notna().to_numpy()
            if band.any():
                ax.fill_between(xs[band], m["q025"][band], m["q975"][band], color="steelblue", alpha=0.2,
                                linewidth=0, label="2.5-97.5 % of the permuted values")
            ax.axhline(1 if geary else 0, color="grey", linestyle=":", linewidth=1)
            shown = np.clip(y, low, high)
            for k in range(1, len(xs)):   # dashed where a class of too few pairs takes part
                if np.isfinite(y[k - 1]) and np.isfinite(y[k]):
                    ax.plot(xs[k - 1:k + 1], shown[k - 1:k + 1], color="black", linewidth=1,
                            linestyle="--" if small[k - 1] or small[k] else "-")
            significant = m["_filled"].to_numpy()
            plain = ~significant & ~small & np.isfinite(y)
            if significant.any():
                ax.plot(xs[significant], y[significant], "o", color="black", label=f"Holm-adjusted P < {alpha:g}")
            if plain.any():
                untested = m["p_holm"].isna().to_numpy()[plain].all()
                ax.plot(xs[plain], y[plain], "o", mfc="white", color="black",
                        label="untested" if untested else "not significant")
            if (small & np.isfinite(y)).any():
                ax.plot(xs[small], shown[small], "o", mfc="white", color="grey",
                        label=f"fewer than {limit} pairs with values (outside the scale)")
            ax.set_ylim(low, high)
            ax.set_title(row, fontsize=10)
            ax.set_xlabel("mean distance of the class" + (f" ({unit})" if unit else ""), fontsize=8)
            ax.set_ylabel(name, fontsize=8)
        legend = {}   # every panel's entries, once each
        for ax in axes.flat[:len(rows)]:
            for handle, label in zip(*ax.get_legend_handles_labels()):
                legend.setdefault(label, handle)
        ncol = 2 if columns > 1 or len(legend) <= 2 else 1
        entries = math.ceil(len(legend) / ncol)
        fig.legend(list(legend.values()), list(legend), loc="lower center", ncol=ncol, fontsize=8, frameon=False)
        fig.suptitle(f"{name}, {self._analysis_label(analysis) if analysis != 'all' else 'all individuals'}")
        bottom = (0.25 * entries + 0.15) / (3.0 * lines + 1.1)   # the legend's rows, inside the figure
        fig.tight_layout(rect=(0, bottom, 1, 0.95))
        return fig


def _on_terminal() -> bool:
    """Whether standard error is a terminal (a bar that redraws itself), not a file or a pipe."""
    try:
        return sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


class _Bar:
    """One progress bar on standard error. On a terminal: tqdm where installed, else a plain
    line that ``plain(n)`` words, redrawn in place; elsewhere (a log file, a pipe) one line when
    the stage ends, with no carriage return."""

    def __init__(self, title: str, total: int, unit: str, plain: Callable[[int], str]):
        self._terminal = _on_terminal()
        self._tqdm = None
        if self._terminal:
            try:
                from tqdm import tqdm

                self._tqdm = tqdm(total=total, desc=title, unit=unit)
            except ImportError:
                pass
        self.title, self.total, self.n, self._plain = title, total, 0, plain

    def to(self, n: int) -> None:
        if self._tqdm is not None:
            self._tqdm.update(n - self._tqdm.n)
        elif self._terminal:
            sys.stderr.write(f"\r{self.title}: {self._plain(n)}")
            sys.stderr.flush()
        self.n = n
        if n >= self.total:
            self.close()

    def close(self) -> None:
        if self._tqdm is not None:
            self._tqdm.close()
        else:
            sys.stderr.write("\n" if self._terminal else f"{self.title}: {self._plain(self.n)}\n")
            sys.stderr.flush()
        self.total = -1   # closed: told nothing more


def _progress_bar(permutations: int):
    """A progress callback of the permutations: a bar per scheme, counting its own."""
    state = {"bar": None, "scheme": None}

    def tell(scheme: int, p: int, schemes: int) -> None:
        if scheme != state["scheme"]:
            if state["bar"] is not None and state["bar"].total >= 0:
                state["bar"].close()
            state["scheme"] = scheme
            title = f"permutations (scheme {scheme} of {schemes})" if schemes > 1 else "permutations"
            state["bar"] = _Bar(title, permutations, "perm", lambda n: f"{n}/{permutations}")
        if state["bar"].total >= 0:
            state["bar"].to(p)

    return tell


def _passes_bar():
    """A progress callback of the passes over all pairs (stage, fraction): a bar per pass,
    from the 0 that begins it to the 1 that ends it."""
    state = {"bar": None}
    titles = {"classes": "distance classes: pairs", "observed": "observed statistics: pairs"}

    def tell(stage: str, fraction: float) -> None:
        bar = state["bar"]
        if fraction == 0.0 or bar is None:
            if bar is not None and bar.total >= 0:
                bar.close()
            state["bar"] = bar = _Bar(titles.get(stage, stage), 100, "%", lambda k: f"{k} %")
        if bar.total >= 0:
            bar.to(int(100 * fraction))   # 100 at the end alone

    return tell


def _spatial_points(data: Any, distance: Optional[str]):
    """A GeoDataFrame of points as (a DataFrame with its coordinates in two columns, the
    distance its CRS means, the unit of its distances); None for any other data."""
    if not (hasattr(data, "geometry") and hasattr(data, "crs") and isinstance(data, pd.DataFrame)):
        return None
    types = sorted(set(data.geom_type.dropna()) - {"Point"})
    if types or data.geometry.isna().any():
        what = ", ".join(types) if types else "missing"
        raise ValueError(f"data holds {what} geometries: give points (GeoSeries.centroid, "
                         f"representative_point())")
    crs = data.crs
    geographic = crs is not None and crs.is_geographic
    meant = "great-circle" if geographic else "euclidean"
    if distance is not None and distance != meant:
        raise ValueError(f"distance={distance!r} does not fit the CRS of data, whose coordinates are "
                         + ("longitudes and latitudes" if geographic else "projected"))
    unit = "km" if geographic else (crs.axis_info[0].unit_name if crs is not None and crs.axis_info else None)
    unit = {"metre": "m", "meter": "m", "kilometre": "km", "foot": "ft", "US survey foot": "US ft"}.get(unit, unit)
    frame = pd.DataFrame(data.drop(columns=data.geometry.name))
    frame["_varisp_x"] = data.geometry.x.to_numpy()
    frame["_varisp_y"] = data.geometry.y.to_numpy()
    return frame, meant, unit


def correlogram(data: Any, x: str = "x", y: str = "y", name: Optional[str] = "name",
                variables: Optional[Sequence[str]] = None, bounds: Optional[Sequence[float]] = None,
                classes: Optional[int] = None, permutations: int = 0, by_type: Optional[bool] = None,
                matrices: str = "none", seed: Optional[int] = None, threads: Optional[int] = None,
                distance: Optional[str] = None,
                progress: Union[bool, Callable[[int, int, int], None]] = False,
                engine: str = "auto") -> Result:
    """Moran's I and Geary's c per distance class, the distance regressions, permutation
    tests, analytic tests and correlation coefficients of a data frame, by the command line's
    library.

    Moran's I of a class is the mean of the standardised cross-products of its pairs plus
    1/(n - 1): the textbook I with binary weights (spdep's moran.test) plus 1/(n - 1), about 0
    without autocorrelation, with the same P values.

    data: a pandas DataFrame (or a mapping of columns, or a NumPy structured array) with the
        coordinates, the variables (NaN is missing data) and, when there is one, a column of
        names (else the index names the individuals); exactly two names make two types. Or a
        geopandas GeoDataFrame of points: the coordinates come from its geometry and its CRS
        says how distances are measured (geographic: great-circle in km; projected: Euclidean
        in the CRS unit, which labels the plot's axis); other geometries are refused.
    x, y, name: the columns of the coordinates (not with a GeoDataFrame) and of the names.
    variables: the variable columns (one name alone is that one column); None: every column of
        real numbers but x, y and name (an object column of numbers and None too), the others
        (text, object, category, bool) named in one VarispWarning as left out; text of numbers
        with decimal commas is a ValueError saying how to read it. Given, text, object,
        boolean and complex columns are refused.
    bounds: upper class bounds, ascending (0 only first: the intra-group class); one number is
        one bound. At most 101, as a data file's line 2 takes them: a bound not above an earlier
        one makes a class that no distance falls in (its range "none").
    classes: a number of classes (1 to 101) of about equal numbers of pairs. Without bounds
        and classes, the definition of ``data.attrs`` (from ``read``) is used, else Sturges'
        rule on the number of pairs, with a VarispWarning saying so.
    permutations: 0 (no tests) or 40 to 10000 per test.
    by_type: True for the analyses within and between the two types, beside the analysis
        over all individuals ("all": its observed values, Geary's c and analytic tests as with
        False, its permutation tests from the same arrangements within the types as the
        others); None: not, with a VarispWarning when the names make two types.
    matrices: "none", "averages" or "all": the distance and pairwise coefficient matrices.
    seed: 1 to 2147483646; None: drawn from the system's random source (``run`` records it,
        with seed_source "random").
    threads: threads for every pass over the pairs and the permutation tests, capped at the
        machine's; None: all.
    distance: "euclidean", or "great-circle" (x longitude, y latitude in degrees; km); None:
        Euclidean, with a VarispWarning when every x lies within -180..180 and every y within
        -90..90 over more than one unit (perhaps degrees), or what a GeoDataFrame's CRS means
        (a distance that does not fit it is an error).
    progress: True for progress bars (tqdm where installed): the passes over all pairs of a
        large data set (distance classes, observed statistics), then the permutations of
        each scheme; or a callable (scheme, p, schemes) of the permutations alone.
    engine: "specified" (the full pairwise tables: at most 4999 individuals; analyses by type
        and matrices), "large" (up to 1,000,000 individuals in memory that grows with them;
        the regressions untested), or "auto": specified up to 4999 individuals, large beyond.
        A run of the large engine gives a VarispWarning saying so, why, and what it leaves
        untested.

    The analysis runs without holding the GIL; Ctrl-C stops it with KeyboardInterrupt within a
    small part of a second, in every pass of either engine. Errors are ValueError (OSError for
    files) with the library's message, naming the argument; data that look wrong give
    VarispWarning.
    Returns a Result (tables ``moran``, ``geary``, ``classes``, ``correlations``, ``run``).
    """
    _core.choice("matrices", matrices)
    if distance is not None:
        _core.choice("distance", distance)
    unit = None
    points = _spatial_points(data, distance)
    if points is not None:
        if (x, y) != ("x", "y"):
            raise ValueError("x and y come from the geometry of a GeoDataFrame")
        data, distance, unit = points
        x, y = "_varisp_x", "_varisp_y"
    distance = distance or ""   # "": Euclidean, not chosen
    _core.choice("engine", engine)
    if by_type is not None and not isinstance(by_type, (bool, np.bool_)):
        raise ValueError(f"by_type={by_type!r} is not True, False or None")
    source = "data"
    columns = _columns(data, x, y, name, variables, source)
    columns["distance"] = distance
    attrs = getattr(data, "attrs", {}) if isinstance(data, pd.DataFrame) else {}
    if bounds is None and classes is None:
        bounds, classes = attrs.get("bounds"), attrs.get("classes")
    settings = {
        "permutations": _whole(permutations, "permutations"),
        "by_type": None if by_type is None else bool(by_type),
        "matrices": matrices,
        "seed": _seed(seed),
        "threads": _whole(threads, "threads", True),
        "bounds": _bounds(bounds),
        "classes": _whole(classes, "classes", True),
        "engine": engine,
    }
    callback = progress if callable(progress) else (
        _progress_bar(settings["permutations"]) if progress else None)
    raw = _core.correlogram(columns, settings, callback, _passes_bar() if progress is True else None)
    _warn(raw["warnings"])
    if raw["note"]:
        _warn([raw["note"]])
    matrices_out = None
    if "matrices" in raw:
        matrices_out = dict(raw["matrices"])
        matrices_out["coefficients"] = dict(matrices_out["coefficients"])
    return Result(moran=_frame(raw["moran"]), geary=_frame(raw["geary"]), classes=_frame(raw["classes"]),
                  correlations=_frame(raw["correlations"]), run=_frame(raw["run"]),
                  matrices=matrices_out, warnings=list(raw["warnings"]), unit=unit,
                  pairs_with_values=_frame(raw["pairs_with_values"]))


def read_tables(path: str) -> Result:
    """Read the tables directory that ``varisp --tables DIR`` writes into a Result."""
    raw = _core.read_tables(os.fsencode(path))
    return Result(moran=_frame(raw["moran"]), geary=_frame(raw["geary"]), classes=_frame(raw["classes"]),
                  correlations=_frame(raw["correlations"]), run=_frame(raw["run"]))
