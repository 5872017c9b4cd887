/*
 * Lays out the test summary as plain text for a console: a heading, then a paragraph for each row.
 * summary_text and chisq_text turn the numbers into pieces of text, and wrap_pieces fills lines
 * with them, breaking between pieces where it can. wrapped offers the same filling to other code,
 * with int arguments.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "numeric/message.h"
#include "varisp.h"

namespace varisp {

namespace {

// The characters of UTF-8 text (the bytes that begin one), as a console counts its columns.
std::size_t columns_of(const std::string& text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the top bits 10, so a two-byte "é" counts as one column.
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The lines of wrapped() added to out.
void wrap_pieces(const std::vector<std::string>& pieces, std::size_t width, std::size_t indent,
                 std::size_t exdent, std::string& out) {
    std::string line(indent, ' ');
    bool empty = true;   // nothing on the line beyond its indent
    // The 1 is the joining space: at width 20, a line of 12 columns takes a piece of 7 but not of
    // 8. The first piece on a line goes in unchecked, so a single word wider than the line
    // overruns it and is not cut.
    const auto put = [&](const std::string& piece) {
        if (!empty && columns_of(line) + 1 + columns_of(piece) > width) {
            out += line + "\n";
            line.assign(exdent, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + piece;
        empty = false;
    };
    for (const std::string& piece : pieces) {
        if (exdent + columns_of(piece) <= width) {
            put(piece);
            continue;
        }
        std::size_t from = 0;   // too wide for any line: word by word
        for (std::size_t to; from < piece.size(); from = to + 1) {
            to = piece.find(' ', from);
            if (to == std::string::npos) to = piece.size();
            // Repeated spaces give an empty word, which is skipped.
            if (to > from) put(piece.substr(from, to - from));
        }
    }
    out += line + "\n";
}

// The words of text, for wrap_pieces.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t to; from <= text.size(); from = to + 1) {
        to = text.find(' ', from);
        if (to == std::string::npos) to = text.size();
        if (to > from) out.push_back(text.substr(from, to - from));
    }
    return out;
}

// "chi-square 12.3 (P = 0.04)", "(P < 0.005)" for a P of 0 (no permuted value as extreme).
std::string chisq_text(const SummaryRow& row, int permutations) {
    if (std::isnan(row.chisq)) return "no chi-square";
    std::string text = format("chi-square %.4g", row.chisq);
    if (std::isnan(row.p_chisq)) return text;
    // With 199 permutations a P of 0 prints as "P < 0.005", that is 1 / 200.
    if (row.p_chisq == 0.0 && permutations > 0) return text + format(" (P < %.3g)", 1.0 / (permutations + 1));
    return text + format(" (P = %.3g)", row.p_chisq);
}

}   // namespace

std::string wrapped(const std::vector<std::string>& pieces, int width, int indent, int exdent) {
    std::string out;
    // Clamped before the cast, because a negative int would become a huge size_t.
    wrap_pieces(pieces, std::size_t(std::max(width, 1)), std::size_t(std::max(indent, 0)),
                std::size_t(std::max(exdent, 0)), out);
    return out;
}

std::string summary_text(const std::vector<SummaryRow>& rows, double alpha, int permutations, int width) {
    const auto w = std::size_t(width > 20 ? width : 20);
    std::string out;
    std::vector<std::string> head =
        words("Per analysis and variable: classes tested, those with Holm-adjusted");
    // One piece, so that "P < 0.05" stays on one line.
    head.push_back(format("P < %g", alpha));
    for (std::string& word :
         words("(+ above, - below the permutations' mean) and the chi-square over the classes"))
        head.push_back(std::move(word));
    wrap_pieces(head, w, 0, 0, out);
    for (const SummaryRow& row : rows) {
        out += "\n";
        wrap_pieces({row.label + ": " + row.variable + ":", format("%d classes tested;", row.classes_tested),
                     chisq_text(row, permutations)},
                    w, 0, 4, out);
        std::vector<std::string> significant{"significant:"};
        // Splits at "; " and puts the semicolon back on all but the last item: "a; b" gives "a;"
        // and "b".
        for (std::size_t from = 0, to; from < row.significant.size(); from = to + 2) {
            to = row.significant.find("; ", from);
            if (to == std::string::npos) to = row.significant.size();
            significant.push_back(row.significant.substr(from, to - from) +
                                  (to < row.significant.size() ? ";" : ""));
        }
        // Only the label is there when the row lists no significant class.
        if (significant.size() == 1) significant.push_back("none");
        wrap_pieces(significant, w, 4, 8, out);
    }
    return out;
}

}   // namespace varisp
