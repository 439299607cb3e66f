#pragma once

namespace rovelin {

// A point in global display coordinates (the space of event locations).
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle in global display coordinates; the origin is its top-left.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Half-open containment: the left and top edges belong to the rectangle,
    // the right and bottom ones to its neighbour. Empty rectangles hold nothing.
    bool contains(Point p) const {
        return width > 0 && height > 0 && p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace rovelin
