#include "ui/design_scale.hpp"

#include <QFontMetricsF>
#include <QString>

namespace Rodtherm {

namespace {

constexpr double kDesignCellWidth = 6.0;
constexpr double kDesignCellHeight = 13.0;

} // namespace

DesignScale DesignScale::forFont(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const double cellWidth = metrics.horizontalAdvance(letters) / letters.size();
    return {cellWidth / kDesignCellWidth, metrics.height() / kDesignCellHeight};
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
