#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "plot/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "plot/svg_pieces.h"

namespace varisp::plot {

namespace {

// Twelve colours that stay apart from one another and from the black and grey averages; with
// distinct shapes, the picture reads in black and white too. More series than colours are
// drawn in panels of their own.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf",
                                "#8c564b", "#e377c2", "#7f7f00", "#393b79", "#637939", "#843c39"};
// This limits an overlay panel, with the two averages counted in: 10 variables fit, 11 do not. A
// grid may hold more rows, and there the colours repeat.
constexpr std::size_t kMaxOverlaid = std::size(kColours);
constexpr int kTitleHeight = 60;   // the figure's title and subtitle
// Seven shapes against twelve colours share no common factor, so a pair of shape and colour comes
// back only after 84 rows. Rows 0 and 12 have the same colour, but one is a circle and the other a
// cross.
const char* const kShapes[] = {"circle", "square", "triangle", "diamond", "down", "cross", "star"};

}   // namespace

// Returns round tick values that enclose lo to hi, so callers can use the first and last as the
// ends of the axis. For 0 to 930 with a target of 6, raw is 155 and mag 100; 100 is too small, so
// the step is 200 and the ticks run from 0 to 1000.
std::vector<double> nice_ticks(double lo, double hi, int target_count) {
    // Equal bounds would give a step of zero and a logarithm of zero. They are widened by 1 on
    // both sides, so 0 and 0 become -1 to 1.
    if (!(hi > lo)) {
        lo -= 1.0;
        hi += 1.0;
    }
    const double raw = (hi - lo) / std::max(1, target_count);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    // raw lies between mag and 10 mag, so the factor 10 ends the search when 5 is still too small.
    // The target count is therefore a guide and not an exact number of ticks.
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * mag;
        if (step >= raw) break;
    }
    std::vector<double> ticks;
    // The slack of 1e-9 absorbs rounding in the division. In binary 0.3 / 0.1 comes out just under
    // 3, and a bare floor would start the ticks one step too low.
    const long first = long(std::floor(lo / step + 1e-9)), last = long(std::ceil(hi / step - 1e-9));
    // Multiplying k by the step, instead of adding the step repeatedly, keeps rounding errors from
    // building up and makes the tick at zero exactly 0.
    for (long k = first; k <= last && ticks.size() < 50; ++k) ticks.push_back(double(k) * step);
    return ticks;
}

namespace {

// One panel: the series of one analysis it draws.
struct Panel {
    const Analysis* analysis;
    std::string title;
    std::vector<const Series*> series;   // drawn in this order: the averages first, under the variables
};

// k is the row's index in its analysis. The averages ignore it and keep black or grey; the modulo
// keeps the index inside the palette when a grid has more than twelve rows.
std::string colour_of(const Series& s, std::size_t k) {
    if (s.average) return s.label == "weighted averages" ? "#000000" : "#6f6f6f";
    return kColours[k % std::size(kColours)];
}

const char* shape_of(std::size_t k) { return kShapes[k % std::size(kShapes)]; }

// The P value that decides a marker: Holm-adjusted where asked for and available.
std::optional<double> decisive_p(const Series& s, std::size_t c, const PlotOptions& o) {
    // The fallback to unadjusted values applies to the series as a whole. Where Holm values exist
    // but one class lacks its own, that class gets no P value instead of an unadjusted one.
    const Values& p = o.adjust_holm && !s.p_holm.empty() ? s.p_holm : s.pvalue;
    // A negative P value counts as none, which leaves the marker hollow and drops P from its
    // tooltip.
    if (c >= p.size() || !p[c] || *p[c] < 0.0) return std::nullopt;
    return p[c];
}

// The common gate for values to be drawn: a class past the end, an empty entry and an infinity or
// NaN all come back as no value, so no such number reaches a coordinate.
std::optional<double> at(const Values& v, std::size_t c) {
    return c < v.size() && v[c] && std::isfinite(*v[c]) ? v[c] : std::nullopt;
}

// The range of what a panel draws: the statistic and the envelope of the classes with enough
// pairs (a class of a few pairs can lie far out; it is drawn at the edge instead of setting
// every panel's scale).
void extend(const Series& s, const Analysis& a, int min_pairs, double& lo, double& hi) {
    for (const Values* v : {&s.moran, &s.low, &s.high}) {
        for (std::size_t c = 0; c < v->size(); ++c) {
            const auto x = at(*v, c);
            if (!x || few_pairs(s, a, c, min_pairs)) continue;
            lo = std::min(lo, *x);
            hi = std::max(hi, *x);
        }
    }
}

// The panels of a figure, where each stands, and what every panel shares.
struct Figure {
    std::vector<const Analysis*> analyses;
    std::vector<Panel> panels;
    // When true, a panel holds one variable, or the averages together; when false, one panel per
    // analysis overlays the chosen rows.
    bool grid = false;
    // Runs parallel to panels: entry k places panel k.
    std::vector<std::pair<int, int>> place;   // column, row of each panel
    // The sizes are in pixels. heading is the extra height reserved above each row of panels, and
    // is 0 when no analysis headings are drawn.
    int panel_w = 0, panel_h = 0, columns = 0, rows = 0, heading = 0, width = 0, height = 0;
    std::vector<const Series*> legend;
    std::vector<std::string> footnote;
    // Both stay 0 when no class has enough pairs; nice_ticks then widens the range to -1 to 1.
    double ylo = 0.0, yhi = 0.0;   // the shared y scale
    std::string statistic;         // "Moran's I" or "Geary's c"
    double reference = 0.0;        // the value without autocorrelation
};

// Colours and shapes follow a row's place among the variables (after the two averages), the
// same in every panel and every figure of a run: Moran's I, whose rows begin with the averages,
// and Geary's c, which has none.
std::size_t index_of(const Panel& p, const Series* s) {
    if (s->average) return s->label == "weighted averages" ? 0 : 1;
    std::size_t k = 2;
    for (const Series& other : p.analysis->series) {
        if (&other == s) break;
        k += !other.average;
    }
    return k;
}

// Which analyses and series (--analysis and --vars), then the layout and the panels.
void choose_panels(const RunReport& run, const PlotOptions& o, Figure& f) {
    for (const Analysis& a : run.analyses) {
        if (o.analysis.empty() || a.name == o.analysis) f.analyses.push_back(&a);
    }
    if (f.analyses.empty()) throw std::runtime_error("no analysis named '" + o.analysis + "' in this run");
    const auto wanted = [&o](const Series& s) {
        return s.average || o.vars.empty() ||
               std::find(o.vars.begin(), o.vars.end(), s.label) != o.vars.end();
    };
    std::size_t n_variables = 0;
    for (const Series& s : f.analyses[0]->series) n_variables += !s.average && wanted(s);
    for (const std::string& v : o.vars) {
        bool found = false;
        for (const Series& s : f.analyses[0]->series) found = found || s.label == v;
        if (!found) throw std::runtime_error("no variable named '" + v + "' with values in this run");
    }
    f.grid = o.layout == Layout::grid || (o.layout == Layout::automatic && n_variables > 6);
    if (n_variables + 2 > kMaxOverlaid) {   // beyond the palette: panels, unless overlay was asked
        if (o.layout == Layout::overlay) {
            throw std::runtime_error("--layout overlay: " + std::to_string(n_variables) +
                                     " variables and the two averages are more rows than the " +
                                     std::to_string(kMaxOverlaid) +
                                     " colours of one panel; use --layout grid or --vars");
        }
        f.grid = true;
    }
    for (const Analysis* a : f.analyses) {
        std::vector<const Series*> variables, averages;
        for (const Series& s : a->series) {
            if (wanted(s)) (s.average ? averages : variables).push_back(&s);
        }
        if (!f.grid) {   // a variable equal to an average stays in sight above it
            Panel p{a, a->title, averages};
            p.series.insert(p.series.end(), variables.begin(), variables.end());
            f.panels.push_back(p);
            continue;
        }
        for (const Series* s : variables) f.panels.push_back(Panel{a, s->label, {s}});
        if (!averages.empty()) f.panels.push_back(Panel{a, "averages over the variables", averages});
    }
}

// Where each panel stands: with analyses by type in a grid, each analysis starts a new row.
void place_panels(Figure& f) {
    f.panel_w = f.grid ? 330 : 600, f.panel_h = f.grid ? 250 : 400;
    // choose_panels has thrown if no analysis was chosen, so the divisor is not zero. Four
    // analyses with 7 variables and an averages panel give 32 / 4 = 8 panels each, hence 4 columns
    // and two rows per analysis.
    const std::size_t per_analysis = f.panels.size() / f.analyses.size();
    f.columns = f.grid ? int(std::min<std::size_t>(4, per_analysis)) : (f.panels.size() > 1 ? 2 : 1);
    int row = 0, col = 0;
    for (std::size_t k = 0; k < f.panels.size(); ++k) {
        // A row ends when it is full or, in a grid, when the analysis changes. With 5 panels per
        // analysis, the fifth stands alone on the second row and the next analysis opens the
        // third.
        if (k > 0 && (col == f.columns || (f.grid && f.panels[k].analysis != f.panels[k - 1].analysis))) {
            col = 0;
            ++row;
        }
        f.place.emplace_back(col++, row);
    }
    f.rows = f.panels.empty() ? 0 : row + 1;
    f.heading = f.grid && f.analyses.size() > 1 ? 22 : 0;   // the analysis above its first row
    // A single 600-pixel panel still gets a 640-pixel figure. The legend's columns and the
    // footnote's line length are derived from this width.
    f.width = std::max(f.columns * f.panel_w, 640);
}

// The legend: every row of an overlay; in a grid the two averages, which share a panel.
void choose_legend(Figure& f) {
    // Needs at least one panel, which render_svg guarantees by throwing first when there is
    // nothing to draw.
    for (const Series* s : f.panels[0].series) {
        if (!f.grid || s->average) f.legend.push_back(s);
    }
    if (!f.grid) return;
    for (const Panel& p : f.panels) {
        // The legend must stay within the first panel's analysis, because draw_legend finds a
        // row's colour and shape from its position in that analysis's series. It also keeps the
        // averages from being listed again for each type.
        if (p.analysis != f.panels[0].analysis) break;
        for (const Series* s : p.series) {
            if (s->average && std::find(f.legend.begin(), f.legend.end(), s) == f.legend.end())
                f.legend.push_back(s);
        }
    }
}

// Whether a panel draws series s's envelope: every series in a grid; overlaid, the weighted
// average's alone, so that the bands of many rows do not hide one another.
bool draws_envelope(const Figure& f, const Panel& p, const Series& s) {
    return f.grid || p.series.size() == 1 || s.label == "weighted averages";
}

// What the figure draws, for the footnote to say no more: an envelope, a class of too few
// pairs, a gap.
struct Drawn {
    bool band = false, few = false, gap = false;
};
Drawn drawn_marks(const PlotOptions& o, const Figure& f) {
    Drawn d;
    for (const Panel& p : f.panels) {
        for (const Series* s : p.series) {
            for (std::size_t c = 0; c < s->moran.size(); ++c) {
                const bool value = at(s->moran, c).has_value();
                d.gap = d.gap || !value;
                d.few = d.few || (value && few_pairs(*s, *p.analysis, c, o.min_pairs));
                d.band = d.band || (draws_envelope(f, p, *s) && at(s->low, c) && at(s->high, c));
            }
        }
    }
    return d;
}

// The footnote, wrapped to the figure's width (about 6.6 pixels a character at 12 px).
void write_footnote(const RunReport& run, const PlotOptions& o, Figure& f) {
    const bool holm = o.adjust_holm && run.from_tables;
    std::string rule;
    if (run.nperm > 0) {
        rule = "Filled marker: two-sided P < " + fmt("%g", o.alpha) +
               (holm            ? " after Holm's adjustment over the classes"
                : o.adjust_holm ? " (unadjusted: a report holds no Holm adjustment)"
                                : " (unadjusted)") +
               ", from " + std::to_string(run.nperm) + " permutations; hollow: not significant.";
    } else {
        rule = "No permutation test in this run: every marker is hollow.";
    }
    const Drawn drawn = drawn_marks(o, f);
    const bool with_values = std::any_of(f.panels.begin(), f.panels.end(), [](const Panel& p) {
        return std::any_of(p.series.begin(), p.series.end(),
                           [](const Series* s) { return !s->used.empty(); });
    });
    std::string marks;
    if (drawn.few) {
        marks += "Grey marker and dashed line: fewer than " + std::to_string(o.min_pairs) +
                 (with_values ? " pairs with both values" : " pairs in the class") +
                 " (not judged, and left out of the y scale: drawn at the edge when beyond it).";
    }
    if (drawn.band) {
        bool one = f.grid;   // overlaid: the weighted average's band, or the lone row's
        for (const Panel& p : f.panels) one = one || p.series.size() == 1;
        marks += std::string(marks.empty() ? "" : " ") + "Band: 2.5-97.5 % of the permuted values" +
                 (one ? "." : " of the weighted average.");
    }
    if (drawn.gap) marks += std::string(marks.empty() ? "" : " ") + "A gap: " + f.statistic + " undefined.";
    const std::size_t columns_of_text = std::size_t(std::max(40.0, (f.width - 40) / 6.6));
    for (const std::string& text : {rule, marks}) {
        if (text.empty()) continue;
        std::string line;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t space = text.find(' ', start);
            if (space == std::string::npos) space = text.size();
            const std::string word = text.substr(start, space - start);
            if (!line.empty() && line.size() + 1 + word.size() > columns_of_text) {
                f.footnote.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            start = space + 1;
        }
        if (!line.empty()) f.footnote.push_back(line);
    }
}

// One y scale for the whole figure unless freed: panels compare at a glance.
void shared_scale(const PlotOptions& o, Figure& f) {
    // Needed because ylo and yhi start at 0: the first range found must replace them, or 0 would
    // be forced into a scale whose values all lie, say, between 0.8 and 1.2.
    bool any = false;
    for (const Panel& p : f.panels) {
        for (const Series* s : p.series) {
            double lo = 1e300, hi = -1e300;
            extend(*s, *p.analysis, o.min_pairs, lo, hi);
            if (lo > hi) continue;
            f.ylo = any ? std::min(f.ylo, lo) : lo;
            f.yhi = any ? std::max(f.yhi, hi) : hi;
            any = true;
        }
    }
}

// Where a panel draws: its frame, the ticks' range and the map from values to pixels.
struct Scale {
    double left, right, top, bottom, xmin, xtop, ymin, ymax;
    // Linear, and unlike Y not clamped. draw_panel keeps xtop above xmin, so the division is
    // defined.
    double X(double x) const { return left + (x - xmin) / (xtop - xmin) * (right - left); }
    // Beyond the scale (a class of few pairs): at the panel's edge.
    double Y(double y) const {
        // Pixels grow downwards, hence the subtraction from bottom. With top 88, bottom 408 and a
        // scale of -0.2 to 0.6, the value 0.2 lies halfway and lands at 248.
        return std::clamp(bottom - (y - ymin) / (ymax - ymin) * (bottom - top), top, bottom);
    }
};

// The panel's title, frame, ticks, the line without autocorrelation and the axis labels.
std::string draw_axes(const Figure& f, const Panel& p, const Scale& sc, const std::vector<double>& xt,
                      const std::vector<double>& yt, const std::string& xlabel) {
    const Analysis& an = *p.analysis;
    // Recovers the panel's corner by taking off the margins of 62 and 28 that draw_panel added;
    // the two places must change together.
    const double ox = sc.left - 62, oy = sc.top - 28;
    // Opens the panel's group, which draw_panel closes after the envelopes and series have been
    // added.
    std::string svg = "<g class=\"panel\" data-analysis=\"" + escape(an.name) + "\" data-title=\"" +
                      escape(p.title) + "\" data-ymin=\"" + fmt("%g", sc.ymin) + "\" data-ymax=\"" +
                      fmt("%g", sc.ymax) + "\">\n";
    svg += "<text x=\"" + fmt("%.1f", (sc.left + sc.right) / 2) + "\" y=\"" + fmt("%.1f", oy + 18) +
           "\" text-anchor=\"middle\" font-size=\"" + (f.grid ? "13" : "15") + "\" font-weight=\"bold\">" +
           escape(p.title) + "</text>\n";
    svg += "<rect x=\"" + fmt("%.1f", sc.left) + "\" y=\"" + fmt("%.1f", sc.top) + "\" width=\"" +
           fmt("%.1f", sc.right - sc.left) + "\" height=\"" + fmt("%.1f", sc.bottom - sc.top) +
           "\" fill=\"none\" stroke=\"#444\"/>\n";
    for (double t : xt) {
        svg += "<line x1=\"" + fmt("%.1f", sc.X(t)) + "\" y1=\"" + fmt("%.1f", sc.bottom) + "\" x2=\"" +
               fmt("%.1f", sc.X(t)) + "\" y2=\"" + fmt("%.1f", sc.bottom + 5) + "\" stroke=\"#444\"/>";
        svg += "<text x=\"" + fmt("%.1f", sc.X(t)) + "\" y=\"" + fmt("%.1f", sc.bottom + 17) +
               "\" text-anchor=\"middle\" font-size=\"11\">" + fmt("%g", t) + "</text>\n";
    }
    for (double t : yt) {
        svg += "<line x1=\"" + fmt("%.1f", sc.left - 5) + "\" y1=\"" + fmt("%.1f", sc.Y(t)) + "\" x2=\"" +
               fmt("%.1f", sc.left) + "\" y2=\"" + fmt("%.1f", sc.Y(t)) + "\" stroke=\"#444\"/>";
        svg += "<text x=\"" + fmt("%.1f", sc.left - 8) + "\" y=\"" + fmt("%.1f", sc.Y(t) + 4) +
               "\" text-anchor=\"end\" font-size=\"11\">" + fmt("%g", t) + "</text>\n";
    }
    // The comparison is strict, so a reference that falls on the end of the scale gets no dashed
    // line on top of the frame.
    if (sc.ymin < f.reference && sc.ymax > f.reference) {
        svg += "<line x1=\"" + fmt("%.1f", sc.left) + "\" y1=\"" + fmt("%.1f", sc.Y(f.reference)) +
               "\" x2=\"" + fmt("%.1f", sc.right) + "\" y2=\"" + fmt("%.1f", sc.Y(f.reference)) +
               "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>\n";
    }
    // The intra-group class sits at distance 0: named below the axis, never over a marker.
    if (an.intragroup && !an.meandist.empty()) {
        svg += "<text x=\"" + fmt("%.1f", sc.X(0)) + "\" y=\"" + fmt("%.1f", sc.bottom + 29) +
               "\" text-anchor=\"start\" font-size=\"10\" fill=\"#444\">intra-group</text>\n";
    }
    svg += "<text x=\"" + fmt("%.1f", (sc.left + sc.right) / 2) + "\" y=\"" + fmt("%.1f", sc.bottom + 44) +
           "\" text-anchor=\"middle\" font-size=\"12\">" + escape(xlabel) + "</text>\n";
    svg += "<text transform=\"translate(" + fmt("%.1f", ox + 16) + "," +
           fmt("%.1f", (sc.top + sc.bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" + f.statistic + "</text>\n";
    return svg;
}

// The envelopes, behind every line; overlaid, only the weighted average's, so that the bands
// of many rows do not hide one another.
std::string draw_envelopes(const Figure& f, const Panel& p, const Scale& sc, const std::vector<double>& xs) {
    std::string svg;
    const std::size_t n_classes = xs.size();
    for (const Series* s : p.series) {
        if (!draws_envelope(f, p, *s)) continue;
        const std::string colour = colour_of(*s, index_of(p, s));
        for (std::size_t c = 0; c < n_classes;) {
            if (!at(s->low, c) || !at(s->high, c)) {
                ++c;
                continue;
            }
            std::size_t end = c;
            while (end < n_classes && at(s->low, end) && at(s->high, end)) ++end;
            std::string d;
            for (std::size_t u = c; u < end; ++u)
                d += (u == c ? "M" : "L") + fmt("%.1f", sc.X(xs[u])) + " " + fmt("%.1f", sc.Y(*s->high[u])) +
                     " ";
            for (std::size_t u = end; u-- > c;)
                d += "L" + fmt("%.1f", sc.X(xs[u])) + " " + fmt("%.1f", sc.Y(*s->low[u])) + " ";
            if (end - c == 1) {   // one class alone: a short bar
                d = "M" + fmt("%.1f", sc.X(xs[c]) - 3) + " " + fmt("%.1f", sc.Y(*s->high[c])) + " L" +
                    fmt("%.1f", sc.X(xs[c]) + 3) + " " + fmt("%.1f", sc.Y(*s->high[c])) + " L" +
                    fmt("%.1f", sc.X(xs[c]) + 3) + " " + fmt("%.1f", sc.Y(*s->low[c])) + " L" +
                    fmt("%.1f", sc.X(xs[c]) - 3) + " " + fmt("%.1f", sc.Y(*s->low[c])) + " ";
            }
            svg += "<path class=\"envelope\" data-label=\"" + escape(s->label) + "\" d=\"" + d +
                   "Z\" fill=\"" + colour + "\" fill-opacity=\"0.15\" stroke=\"none\"/>\n";
            c = end;
        }
    }
    return svg;
}

// What a panel draws of one class: its x and whether it has too few pairs to be judged.
struct PanelClasses {
    const std::vector<double>& xs;
    std::function<bool(const Series&, std::size_t)> small;
};

// A marker's tooltip: its class, I, pairs and P.
std::string tip_of(const RunReport& run, const Analysis& an, const Series& s, std::size_t c, double v,
                   std::optional<double> pv) {
    std::string tip = "class " + std::to_string(c + 1) + (an.intragroup && c == 0 ? " (intra-group)" : "") +
                      ": " + (run.geary ? "c" : "I") + " = " + fmt("%.4f", v);
    if (c < an.pairs.size()) tip += ", " + std::to_string(an.pairs[c]) + " pairs";
    if (c < s.used.size() && c < an.pairs.size() && s.used[c] != an.pairs[c])
        tip += " (" + std::to_string(s.used[c]) + " with both values)";
    if (pv && *pv == 0.0 && run.nperm > 0)   // none as extreme among the permutations
        tip += ", P < " + fmt("%.4g", 1.0 / double(run.nperm + 1));
    else if (pv)
        tip += ", P = " + fmt("%.4f", *pv);
    return tip;
}

// Each series: segments between classes with values (dashed where a class has few pairs),
// then a marker per class, filled where significant.
std::string draw_series(const RunReport& run, const PlotOptions& o, const Panel& p, const Scale& sc,
                        const PanelClasses& cls) {
    std::string svg;
    const std::vector<double>& xs = cls.xs;
    const std::size_t n_classes = xs.size();
    for (const Series* s : p.series) {
        const std::size_t idx = index_of(p, s);
        const std::string colour = colour_of(*s, idx);
        const double w = s->average ? 2.6 : 1.5;
        for (std::size_t c = 1; c < n_classes; ++c) {
            if (!at(s->moran, c - 1) || !at(s->moran, c)) continue;
            svg += "<line class=\"series\" data-label=\"" + escape(s->label) + "\" x1=\"" +
                   fmt("%.1f", sc.X(xs[c - 1])) + "\" y1=\"" + fmt("%.1f", sc.Y(*s->moran[c - 1])) +
                   "\" x2=\"" + fmt("%.1f", sc.X(xs[c])) + "\" y2=\"" + fmt("%.1f", sc.Y(*s->moran[c])) +
                   "\" stroke=\"" + colour + "\" stroke-width=\"" + fmt("%.1f", w) + "\"" +
                   (cls.small(*s, c - 1) || cls.small(*s, c) ? " stroke-dasharray=\"5 3\"" : "") + "/>\n";
        }
        for (std::size_t c = 0; c < n_classes; ++c) {
            const auto v = at(s->moran, c);
            if (!v) continue;
            const auto pv = decisive_p(*s, c, o);
            const ClassMark mark = mark_of(*s, *p.analysis, c, pv, o.alpha, o.min_pairs);
            const bool small = mark.grey, filled = mark.filled;
            std::string tip = tip_of(run, *p.analysis, *s, c, *v, pv);
            if (*v < sc.ymin || *v > sc.ymax) tip += " (beyond the scale: drawn at the edge)";
            svg += "<g class=\"marker\" data-label=\"" + escape(s->label) + "\" data-class=\"" +
                   std::to_string(c + 1) + "\" data-filled=\"" + (filled ? "1" : "0") + "\" data-small=\"" +
                   (small ? "1" : "0") + "\"><title>" + escape(s->label + ", " + tip) + "</title>" +
                   marker(shape_of(idx), sc.X(xs[c]), sc.Y(*v), s->average ? 4.6 : 3.8,
                          {small ? std::string("#9a9a9a") : colour, filled || small, s->average ? 2.0 : 1.3,
                           small}) +
                   "</g>\n";
        }
    }
    return svg;
}

// Panel k whole: its heading (the analysis above its first row of a grid), axes, envelopes
// and series.
std::string draw_panel(const RunReport& run, const PlotOptions& o, const Figure& f, std::size_t k) {
    const Panel& p = f.panels[k];
    const Analysis& an = *p.analysis;
    const double ox = f.place[k].first * f.panel_w;
    const double oy = kTitleHeight + f.place[k].second * (f.panel_h + f.heading) + f.heading;
    std::string svg;
    if (f.heading > 0 && (k == 0 || f.panels[k - 1].analysis != p.analysis)) {
        svg += "<text x=\"12\" y=\"" + fmt("%.1f", oy - 6) + "\" font-size=\"15\" font-weight=\"bold\">" +
               escape(an.title) + "</text>\n";
    }
    const int n_classes = int(an.meandist.size());
    std::vector<double> xs(static_cast<std::size_t>(n_classes));
    for (int c = 0; c < n_classes; ++c)
        xs[std::size_t(c)] = (an.intragroup && c == 0) ? 0.0 : an.meandist[std::size_t(c)];
    double xmax = 1.0;
    for (double x : xs) xmax = std::max(xmax, x);
    double lo = f.ylo, hi = f.yhi;
    if (o.free_y) {
        lo = 1e300, hi = -1e300;
        for (const Series* s : p.series) extend(*s, an, o.min_pairs, lo, hi);
        if (lo > hi) lo = hi = 0.0;
    }
    if (run.geary) lo = std::min(lo, f.reference), hi = std::max(hi, f.reference);   // c's line at 1 shows
    const std::vector<double> xt = nice_ticks(0.0, xmax, f.grid ? 4 : 6), yt = nice_ticks(lo, hi, 5);
    const double xmin = xt.front(), ymin = yt.front();
    const Scale sc{ox + 62, ox + f.panel_w - 14,
                   oy + 28, oy + f.panel_h - 52,
                   xmin,    std::max(xt.back(), xmin + 1e-12),
                   ymin,    std::max(yt.back(), ymin + 1e-12)};
    const std::string xlabel = "mean distance of the class" + (o.unit.empty() ? "" : " (" + o.unit + ")");
    svg += draw_axes(f, p, sc, xt, yt, xlabel);
    svg += draw_envelopes(f, p, sc, xs);
    const PanelClasses cls{xs,
                           [&](const Series& s, std::size_t c) { return few_pairs(s, an, c, o.min_pairs); }};
    svg += draw_series(run, o, p, sc, cls);
    return svg + "</g>\n";
}

// The legend: the rows (overlay) and what the marks mean.
std::string draw_legend(const Figure& f) {
    std::string svg;
    double ly = kTitleHeight + f.rows * (f.panel_h + f.heading) + 8;
    for (std::size_t k = 0; k < f.legend.size(); ++k) {
        const Series& s = *f.legend[k];
        const std::size_t idx = index_of(f.panels[0], &s);
        const double x = 20 + double(k % 3) * (f.width - 40) / 3.0, y = ly + 14 + 22 * double(k / 3);
        const std::string colour = colour_of(s, idx);
        svg += "<line x1=\"" + fmt("%.1f", x) + "\" y1=\"" + fmt("%.1f", y) + "\" x2=\"" +
               fmt("%.1f", x + 30) + "\" y2=\"" + fmt("%.1f", y) + "\" stroke=\"" + colour +
               "\" stroke-width=\"" + (s.average ? "2.6" : "1.5") + "\"/>";
        svg += marker(shape_of(idx), x + 15, y, 4.5, {colour, true, 1.3, false});
        svg += "<text x=\"" + fmt("%.1f", x + 38) + "\" y=\"" + fmt("%.1f", y + 4) + "\" font-size=\"12\">" +
               escape(s.label) + "</text>\n";
    }
    ly += 22 * double((f.legend.size() + 2) / 3) + 8;
    for (std::size_t k = 0; k < f.footnote.size(); ++k) {
        svg += "<text x=\"20\" y=\"" + fmt("%.1f", ly + 10 + 18 * double(k)) + "\" font-size=\"12\">" +
               escape(f.footnote[k]) + "</text>\n";
    }
    return svg;
}

}   // namespace

std::string render_svg(const RunReport& run, const PlotOptions& o) {
    Figure f;
    choose_panels(run, o, f);
    // Checked before placement, since the later steps read the first panel. It covers the chosen
    // panels only: an analysis selected by name can fail here while others in the run have values.
    bool drawable = false;
    for (const Panel& p : f.panels) {
        for (const Series* s : p.series) {
            for (std::size_t c = 0; c < s->moran.size(); ++c) drawable = drawable || at(s->moran, c);
        }
    }
    f.statistic = run.geary ? "Geary's c" : "Moran's I";
    f.reference = run.geary ? 1.0 : 0.0;
    if (!drawable) throw std::runtime_error("no " + f.statistic + " to draw in this run");
    place_panels(f);
    choose_legend(f);
    write_footnote(run, o, f);
    // Must match the steps in draw_legend: 8 above, 22 per row of entries, 8 below them, then 10
    // plus 18 per footnote line. If the two drift apart, the last lines are cut off or blank space
    // is left.
    const int legend_height = 16 + 22 * int((f.legend.size() + 2) / 3) + 10 + 18 * int(f.footnote.size());
    f.height = kTitleHeight + f.rows * (f.panel_h + f.heading) + legend_height;
    shared_scale(o, f);

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(f.width) + "\" height=\"" +
           std::to_string(f.height) + "\" viewBox=\"0 0 " + std::to_string(f.width) + " " +
           std::to_string(f.height) + "\" font-family=\"Helvetica, Arial, sans-serif\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const std::string title =
        o.title.empty() ? "Correlogram of " + f.statistic + ": " + run.inputfile : o.title;
    const std::string perms =
        run.nperm > 0 ? std::to_string(run.nperm) + " permutations" : "no permutation test";
    svg += "<text x=\"" + std::to_string(f.width / 2) +
           "\" y=\"28\" text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\">" + escape(title) +
           "</text>\n";
    svg += "<text x=\"" + std::to_string(f.width / 2) +
           "\" y=\"50\" text-anchor=\"middle\" font-size=\"14\">" + escape(perms) + "</text>\n";
    for (std::size_t k = 0; k < f.panels.size(); ++k) svg += draw_panel(run, o, f, k);
    svg += draw_legend(f);
    svg += "</svg>\n";
    return svg;
}

}   // namespace varisp::plot
