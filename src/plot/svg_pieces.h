// The pieces of the correlogram's SVG text: numbers, escaped text and the markers' shapes.
#pragma once

#include <string>

namespace varisp::plot {

// A number by a printf format of one double.
std::string fmt(const char* format, double a);

// Text for the UTF-8 picture: XML's special characters escaped; UTF-8 kept as it is, and the
// bytes of text in another encoding read as Latin-1 characters.
std::string escape(const std::string& text);

// How a marker is drawn: its colour, filled with it or white, its outline width wide and
// dashed when asked.
struct MarkerStyle {
    std::string colour;
    bool filled = false;
    double width = 1.0;
    bool dashed = false;
};

// A marker of a shape ("circle", "square", "triangle", "down", "diamond", "cross", "star")
// centred at x, y, of radius r.
std::string marker(const std::string& shape, double x, double y, double r, const MarkerStyle& look);

}   // namespace varisp::plot
