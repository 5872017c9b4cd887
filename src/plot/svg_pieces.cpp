/*
 * Builds fragments of SVG text and returns them as strings, keeping no state between calls. Text
 * goes through escape, which first has valid_utf8 judge the whole string and then rewrites it byte
 * by byte. marker formats its coordinates and outline width with fmt to one decimal, puts fill and
 * outline into one style string, and ends in a circle, a rect or a polygon element.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "plot/svg_pieces.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace varisp::plot {

// The format must take exactly one double. Results longer than 63 characters are cut short by
// snprintf instead of running past the buffer.
std::string fmt(const char* format, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

namespace {

// Whether text is valid UTF-8 (names from a data file may be in another encoding).
bool valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = (unsigned char)text[i];
        // The lead byte gives the sequence length. 0xC0 and 0xC1 could only start overlong forms,
        // and bytes above 0xF4 would pass U+10FFFF, so they get 0, as does a stray continuation
        // byte.
        const std::size_t len = b < 0x80                 ? 1
                                : b >= 0xC2 && b <= 0xDF ? 2
                                : b >= 0xE0 && b <= 0xEF ? 3
                                : b >= 0xF0 && b <= 0xF4 ? 4
                                                         : 0;
        // Tested before the continuation bytes are read, so the loop below stays inside the text:
        // "caf\xE9" asks for three bytes with one left and is rejected.
        if (len == 0 || i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if (((unsigned char)text[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}   // namespace

std::string escape(const std::string& text) {
    std::string out;
    // One verdict for the whole string: a single malformed sequence makes every byte from 0x80 up
    // a Latin-1 character.
    const bool utf8 = valid_utf8(text);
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
                // The break leaves the switch, so the control character is dropped; this includes
                // line feeds and carriage returns.
                if (ch < 0x20 && ch != '\t') break;   // not allowed in XML 1.0
                // A Latin-1 byte equals its code point, so 0xE9 becomes "&#233;".
                if (ch >= 0x80 && !utf8)
                    out += "&#" + std::to_string(int(ch)) + ";";   // Latin-1 byte
                else
                    out += char(ch);
        }
    }
    return out;
}

std::string marker(const std::string& shape, double x, double y, double r, const MarkerStyle& look) {
    const std::string style = " fill=\"" + (look.filled ? look.colour : std::string("white")) +
                              "\" stroke=\"" + look.colour + "\" stroke-width=\"" + fmt("%.1f", look.width) +
                              "\"" + (look.dashed ? " stroke-dasharray=\"2 1.5\"" : "");
    const auto pt = [](double px, double py) { return fmt("%.1f", px) + "," + fmt("%.1f", py) + " "; };
    if (shape == "circle") {
        return "<circle cx=\"" + fmt("%.1f", x) + "\" cy=\"" + fmt("%.1f", y) + "\" r=\"" + fmt("%.1f", r) +
               "\"" + style + "/>";
    }
    if (shape == "square") {
        // A rect is placed by its top left corner, hence the shift by r from the centre.
        return "<rect x=\"" + fmt("%.1f", x - r) + "\" y=\"" + fmt("%.1f", y - r) + "\" width=\"" +
               fmt("%.1f", 2 * r) + "\" height=\"" + fmt("%.1f", 2 * r) + "\"" + style + "/>";
    }
    std::string points;
    // SVG's y axis points down, so subtracting from y moves up: with r = 5 the triangle's tip is 6
    // above the centre and its base 4 below.
    if (shape == "triangle")
        points = pt(x, y - 1.2 * r) + pt(x + 1.1 * r, y + 0.8 * r) + pt(x - 1.1 * r, y + 0.8 * r);
    else if (shape == "down")
        points = pt(x, y + 1.2 * r) + pt(x + 1.1 * r, y - 0.8 * r) + pt(x - 1.1 * r, y - 0.8 * r);
    else if (shape == "diamond")
        points = pt(x, y - 1.3 * r) + pt(x + 1.3 * r, y) + pt(x, y + 1.3 * r) + pt(x - 1.3 * r, y);
    else if (shape == "cross") {
        // Twelve corners, clockwise from the top left of the upper arm; a is half an arm's width,
        // b its reach from the centre.
        const double a = 0.4 * r, b = 1.2 * r;
        points = pt(x - a, y - b) + pt(x + a, y - b) + pt(x + a, y - a) + pt(x + b, y - a) +
                 pt(x + b, y + a) + pt(x + a, y + a) + pt(x + a, y + b) + pt(x - a, y + b) +
                 pt(x - a, y + a) + pt(x - b, y + a) + pt(x - b, y - a) + pt(x - a, y - a);
    } else {
        // Any other shape name ends here as a star: ten points 36 degrees apart, from straight up,
        // alternating between radius 1.4 r and 0.6 r.
        for (int k = 0; k < 10; ++k) {
            const double ang = -std::numbers::pi / 2 + k * std::numbers::pi / 5,
                         rad = (k % 2 == 0 ? 1.4 : 0.6) * r;
            points += pt(x + rad * std::cos(ang), y + rad * std::sin(ang));
        }
    }
    return "<polygon points=\"" + points + "\"" + style + "/>";
}

}   // namespace varisp::plot
