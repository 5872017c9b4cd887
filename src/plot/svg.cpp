#include "plot/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varisp::plot {

namespace {

std::string fmt(const char* format, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

std::string escape(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (ch < 0x20 && ch != '\t') break;   // not allowed in XML 1.0
                if (ch >= 0x80)
                    out += "&#" + std::to_string(int(ch)) + ";";   // Latin-1 byte
                else
                    out += char(ch);
        }
    }
    return out;
}

// Distinct in colour and in shape, so the picture reads in black and white too.
const char* const kColours[] = {"#1b5e9e", "#c0392b", "#2e8b57", "#8e44ad", "#d35400",
                                "#16a085", "#7f6000", "#c71585", "#34495e", "#808000"};
const char* const kShapes[] = {"circle", "square", "triangle", "diamond", "down", "cross", "star"};

std::string marker(const std::string& shape, double x, double y, double r, const std::string& colour,
                   bool filled, double width) {
    const std::string style = " fill=\"" + (filled ? colour : std::string("white")) + "\" stroke=\"" +
                              colour + "\" stroke-width=\"" + fmt("%.1f", width) + "\"";
    const auto pt = [](double px, double py) { return fmt("%.1f", px) + "," + fmt("%.1f", py) + " "; };
    if (shape == "circle") {
        return "<circle cx=\"" + fmt("%.1f", x) + "\" cy=\"" + fmt("%.1f", y) + "\" r=\"" + fmt("%.1f", r) +
               "\"" + style + "/>";
    }
    if (shape == "square") {
        return "<rect x=\"" + fmt("%.1f", x - r) + "\" y=\"" + fmt("%.1f", y - r) + "\" width=\"" +
               fmt("%.1f", 2 * r) + "\" height=\"" + fmt("%.1f", 2 * r) + "\"" + style + "/>";
    }
    std::string points;
    if (shape == "triangle")
        points = pt(x, y - 1.2 * r) + pt(x + 1.1 * r, y + 0.8 * r) + pt(x - 1.1 * r, y + 0.8 * r);
    else if (shape == "down")
        points = pt(x, y + 1.2 * r) + pt(x + 1.1 * r, y - 0.8 * r) + pt(x - 1.1 * r, y - 0.8 * r);
    else if (shape == "diamond")
        points = pt(x, y - 1.3 * r) + pt(x + 1.3 * r, y) + pt(x, y + 1.3 * r) + pt(x - 1.3 * r, y);
    else if (shape == "cross") {
        const double a = 0.4 * r, b = 1.2 * r;
        points = pt(x - a, y - b) + pt(x + a, y - b) + pt(x + a, y - a) + pt(x + b, y - a) +
                 pt(x + b, y + a) + pt(x + a, y + a) + pt(x + a, y + b) + pt(x - a, y + b) +
                 pt(x - a, y + a) + pt(x - b, y + a) + pt(x - b, y - a) + pt(x - a, y - a);
    } else {
        for (int k = 0; k < 10; ++k) {
            const double ang = -M_PI / 2 + k * M_PI / 5, rad = (k % 2 == 0 ? 1.4 : 0.6) * r;
            points += pt(x + rad * std::cos(ang), y + rad * std::sin(ang));
        }
    }
    return "<polygon points=\"" + points + "\"" + style + "/>";
}

}   // namespace

std::vector<double> nice_ticks(double lo, double hi, int target_count) {
    if (!(hi > lo)) {
        lo -= 1.0;
        hi += 1.0;
    }
    const double raw = (hi - lo) / std::max(1, target_count);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * mag;
        if (step >= raw) break;
    }
    std::vector<double> ticks;
    const long first = long(std::floor(lo / step + 1e-9)), last = long(std::ceil(hi / step - 1e-9));
    for (long k = first; k <= last && ticks.size() < 50; ++k) ticks.push_back(double(k) * step);
    return ticks;
}

std::string render_svg(const RunReport& run) {
    const int n = int(run.analyses.size());
    const int columns = n > 1 ? 2 : 1, rows = (n + columns - 1) / columns;
    const int legend_height = 30 + 22 * int((n ? run.analyses[0].series.size() : 0) + 1) / 3 + 22;
    const int width = columns * kPanelWidth, height = kTitleHeight + rows * kPanelHeight + legend_height;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" font-family=\"Helvetica, Arial, sans-serif\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const std::string perms =
        run.nperm > 0 ? std::to_string(run.nperm) + " permutations" : "no permutation test";
    svg += "<text x=\"" + std::to_string(width / 2) +
           "\" y=\"28\" text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\">" +
           escape("Correlogram of Moran's I: " + run.inputfile) + "</text>\n";
    svg += "<text x=\"" + std::to_string(width / 2) + "\" y=\"50\" text-anchor=\"middle\" font-size=\"14\">" +
           escape(perms) + "</text>\n";

    for (int a = 0; a < n; ++a) {
        const Analysis& an = run.analyses[std::size_t(a)];
        const double ox = (a % columns) * kPanelWidth, oy = kTitleHeight + (a / columns) * kPanelHeight;
        const double left = ox + 70, right = ox + kPanelWidth - 20, top = oy + 30,
                     bottom = oy + kPanelHeight - 50;
        const int n_classes = int(an.meandist.size());
        // x: mean distance per class, the intra-group class at 0.
        std::vector<double> xs(static_cast<std::size_t>(n_classes));
        for (int c = 0; c < n_classes; ++c)
            xs[std::size_t(c)] = (an.intragroup && c == 0) ? 0.0 : an.meandist[std::size_t(c)];
        double xmin = 0.0, xmax = 1.0, ymin = 0.0, ymax = 0.0;
        for (double x : xs) xmax = std::max(xmax, x);
        for (const Series& s : an.series) {
            for (const auto& v : s.moran) {
                if (!v) continue;
                ymin = std::min(ymin, *v);
                ymax = std::max(ymax, *v);
            }
        }
        const std::vector<double> xt = nice_ticks(xmin, xmax, 6), yt = nice_ticks(ymin, ymax, 6);
        xmin = xt.front(), xmax = std::max(xt.back(), xmin + 1e-12);
        ymin = yt.front(), ymax = std::max(yt.back(), ymin + 1e-12);
        const auto X = [&](double x) { return left + (x - xmin) / (xmax - xmin) * (right - left); };
        const auto Y = [&](double y) { return bottom - (y - ymin) / (ymax - ymin) * (bottom - top); };

        svg += "<g>\n<text x=\"" + fmt("%.1f", (left + right) / 2) + "\" y=\"" + fmt("%.1f", oy + 18) +
               "\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">" + escape(an.title) +
               "</text>\n";
        svg += "<rect x=\"" + fmt("%.1f", left) + "\" y=\"" + fmt("%.1f", top) + "\" width=\"" +
               fmt("%.1f", right - left) + "\" height=\"" + fmt("%.1f", bottom - top) +
               "\" fill=\"none\" stroke=\"#444\"/>\n";
        for (double t : xt) {
            svg += "<line x1=\"" + fmt("%.1f", X(t)) + "\" y1=\"" + fmt("%.1f", bottom) + "\" x2=\"" +
                   fmt("%.1f", X(t)) + "\" y2=\"" + fmt("%.1f", bottom + 5) + "\" stroke=\"#444\"/>";
            svg += "<text x=\"" + fmt("%.1f", X(t)) + "\" y=\"" + fmt("%.1f", bottom + 18) +
                   "\" text-anchor=\"middle\" font-size=\"11\">" + fmt("%g", t) + "</text>\n";
        }
        for (double t : yt) {
            svg += "<line x1=\"" + fmt("%.1f", left - 5) + "\" y1=\"" + fmt("%.1f", Y(t)) + "\" x2=\"" +
                   fmt("%.1f", left) + "\" y2=\"" + fmt("%.1f", Y(t)) + "\" stroke=\"#444\"/>";
            svg += "<text x=\"" + fmt("%.1f", left - 8) + "\" y=\"" + fmt("%.1f", Y(t) + 4) +
                   "\" text-anchor=\"end\" font-size=\"11\">" + fmt("%g", t) + "</text>\n";
        }
        svg += "<line x1=\"" + fmt("%.1f", left) + "\" y1=\"" + fmt("%.1f", Y(0)) + "\" x2=\"" +
               fmt("%.1f", right) + "\" y2=\"" + fmt("%.1f", Y(0)) +
               "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>\n";
        if (an.intragroup && n_classes > 0) {
            svg += "<text x=\"" + fmt("%.1f", X(0) + 4) + "\" y=\"" + fmt("%.1f", top + 14) +
                   "\" font-size=\"11\" fill=\"#444\">intra-group</text>\n";
        }
        svg += "<text x=\"" + fmt("%.1f", (left + right) / 2) + "\" y=\"" + fmt("%.1f", bottom + 38) +
               "\" text-anchor=\"middle\" font-size=\"13\">mean distance of the class</text>\n";
        svg += "<text transform=\"translate(" + fmt("%.1f", ox + 18) + "," + fmt("%.1f", (top + bottom) / 2) +
               ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\">Moran's I</text>\n";

        for (std::size_t k = 0; k < an.series.size(); ++k) {
            const Series& s = an.series[k];
            const std::string colour = s.average ? (s.label == "weighted averages" ? "#000000" : "#555555")
                                                 : kColours[k % std::size(kColours)];
            const std::string shape = kShapes[k % std::size(kShapes)];
            const double w = s.average ? 3.0 : 1.5;
            // A gap where Moran's I is undefined: the line is cut there.
            std::string path;
            bool pen_down = false;
            for (int c = 0; c < n_classes && c < int(s.moran.size()); ++c) {
                const auto& v = s.moran[std::size_t(c)];
                if (!v) {
                    pen_down = false;
                    continue;
                }
                path.append(pen_down ? "L" : "M").append(fmt("%.1f", X(xs[std::size_t(c)])));
                path.append(" ").append(fmt("%.1f", Y(*v))).append(" ");
                pen_down = true;
            }
            svg += "<path class=\"series\" data-label=\"" + escape(s.label) + "\" d=\"" + path +
                   "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + fmt("%.1f", w) + "\"" +
                   (s.average ? "" : " stroke-opacity=\"0.85\"") + "/>\n";
            for (int c = 0; c < n_classes && c < int(s.moran.size()); ++c) {
                const auto& v = s.moran[std::size_t(c)];
                if (!v) continue;
                const bool significant = c < int(s.pvalue.size()) && s.pvalue[std::size_t(c)] &&
                                         *s.pvalue[std::size_t(c)] >= 0.0 && *s.pvalue[std::size_t(c)] < 0.05;
                svg += "<g class=\"marker\" data-label=\"" + escape(s.label) + "\" data-class=\"" +
                       std::to_string(c + 1) + "\" data-filled=\"" + (significant ? "1" : "0") + "\">" +
                       marker(shape, X(xs[std::size_t(c)]), Y(*v), s.average ? 5.0 : 4.0, colour, significant,
                              w > 2 ? 2.0 : 1.3) +
                       "</g>\n";
            }
        }
        svg += "</g>\n";
    }

    // Legend: one entry per row, and what a filled marker means.
    if (n > 0) {
        const double ly = kTitleHeight + rows * kPanelHeight + 10;
        const auto& series = run.analyses[0].series;
        std::size_t k = 0;
        for (; k < series.size(); ++k) {
            const Series& s = series[k];
            const double x = 20 + double(k % 3) * (width - 40) / 3.0, y = ly + 18 + 22 * double(k / 3);
            const std::string colour = s.average ? (s.label == "weighted averages" ? "#000000" : "#555555")
                                                 : kColours[k % std::size(kColours)];
            svg += "<line x1=\"" + fmt("%.1f", x) + "\" y1=\"" + fmt("%.1f", y) + "\" x2=\"" +
                   fmt("%.1f", x + 30) + "\" y2=\"" + fmt("%.1f", y) + "\" stroke=\"" + colour +
                   "\" stroke-width=\"" + (s.average ? "3" : "1.5") + "\"/>";
            svg += marker(kShapes[k % std::size(kShapes)], x + 15, y, 4.5, colour, true, 1.3);
            svg += "<text x=\"" + fmt("%.1f", x + 38) + "\" y=\"" + fmt("%.1f", y + 4) +
                   "\" font-size=\"12\">" + escape(s.label) + "</text>\n";
        }
        const double y = ly + 18 + 22 * double((k + 2) / 3);
        const std::string note =
            run.nperm > 0
                ? "Filled marker: two-sided P < 0.05 (" + std::to_string(run.nperm) +
                      " permutations); hollow: P >= 0.05. A gap: Moran's I undefined."
                : "No permutation test in this run: markers are hollow. A gap: Moran's I undefined.";
        svg +=
            "<text x=\"20\" y=\"" + fmt("%.1f", y + 4) + "\" font-size=\"12\">" + escape(note) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}   // namespace varisp::plot
