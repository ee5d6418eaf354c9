#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace Rodtherm {

// Maps design coordinates, laid out for a 6 x 13 character cell, onto the
// actual font: the cell is the average advance of a-z A-Z and the font's
// height, as Windows Forms measures it for AutoScaleMode Font.
struct DesignScale {
    double x = 1.0;
    double y = 1.0;

    static DesignScale forFont(const QFont &font);
    // This scale, grown where needed so that content of the given size fits
    // the design box: a caption wider than the cell promises must not run
    // into the field beside it.
    DesignScale covering(QSize content, QSize design) const;

    QPoint point(int px, int py) const;
    QSize size(int width, int height) const;
    QRect rect(int px, int py, int width, int height) const { return {point(px, py), size(width, height)}; }
};

} // namespace Rodtherm
