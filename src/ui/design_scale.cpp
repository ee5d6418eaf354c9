/*
 * Derives horizontal and vertical factors from a font, enlarges them where content needs more
 * room, and applies them to design coordinates.
 */
#include "ui/design_scale.hpp"

#include <QFontMetricsF>
#include <QString>

#include <algorithm>

namespace Rodtherm {

namespace {

constexpr double kDesignCellWidth = 6.0;
constexpr double kDesignCellHeight = 13.0;

} // namespace

DesignScale DesignScale::forFont(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The mean over 52 letters: an average advance of 7.2 gives x = 7.2 / 6 = 1.2.
    const double cellWidth = metrics.horizontalAdvance(letters) / letters.size();
    return {cellWidth / kDesignCellWidth, metrics.height() / kDesignCellHeight};
}

DesignScale DesignScale::covering(QSize content, QSize design) const
{
    // Factors only grow, so calls can be chained over several captions: 237 pixels in a design
    // width of 158 raise x to at least 1.5.
    DesignScale grown = *this;
    if (design.width() > 0)
        grown.x = std::max(x, double(content.width()) / design.width());
    if (design.height() > 0)
        grown.y = std::max(y, double(content.height()) / design.height());
    return grown;
}

QPoint DesignScale::point(int px, int py) const
{
    return {qRound(px * x), qRound(py * y)};
}

QSize DesignScale::size(int width, int height) const
{
    return {qRound(width * x), qRound(height * y)};
}

} // namespace Rodtherm
