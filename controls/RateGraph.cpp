// The receive and send rates of the last minute as two lines, on a scale that follows them.
#include "controls/RateGraph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
           + 0.0722 * linear(colour.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor lineColour(const QColor& hue, const QColor& background)
{
    // Dark is where white stands out more than black. There the transcript's deep hues are
    // dim even where they reach 3:1, and they are lightened. The search ends at white or black,
    // one of which reaches 4.58:1 against any background.
    const bool dark = contrastRatio(Qt::white, background) > contrastRatio(Qt::black, background);
    if (contrastRatio(hue, background) >= (dark ? 4.5 : RateGraph::MinimumContrast))
        return hue;
    const QColor hsl = hue.toHsl();
    QColor colour = hue;
    for (int step = 1; step <= 100 && contrastRatio(colour, background) < 4.5; ++step) {
        const double lightness = hsl.lightnessF();
        const double to =
            dark ? lightness + (1 - lightness) * step / 100 : lightness - lightness * step / 100;
        colour = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), to).toRgb();
    }
    return colour;
}

RateGraph::RateGraph(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void RateGraph::setHues(const QColor& received, const QColor& sent)
{
    receivedHue_ = received;
    sentHue_ = sent;
    update();
}

void RateGraph::addSecond(double received, double sent)
{
    seconds_.push_back({received, sent});
    if (seconds_.size() > Seconds)
        seconds_.pop_front();
    update();
}

void RateGraph::clear()
{
    seconds_.clear();
    update();
}

RateGraph::Scale RateGraph::scale() const
{
    double highest = 0;
    for (const Second& second : seconds_)
        highest = std::max({highest, second.received, second.sent});
    static const char* const Units[] = {"KiB/s", "MiB/s", "GiB/s"};
    for (int unit = 0; unit < 3; ++unit) {
        const double size = std::pow(1024.0, unit + 1);
        for (const int times : {1, 2, 5, 10, 20, 50, 100, 200, 500}) {
            if (size * times >= highest)
                return {size * times, QString::number(times) + ' ' + Units[unit]};
        }
    }
    // Past 500 GiB/s the scale counts whole GiB/s.
    const double gibibytes = std::ceil(highest / std::pow(1024.0, 3));
    return {gibibytes * std::pow(1024.0, 3), QString::number(gibibytes) + " GiB/s"};
}

double RateGraph::scaleTop() const { return scale().top; }

QString RateGraph::scaleText() const { return scale().text; }

QColor RateGraph::receivedColour() const
{
    return lineColour(receivedHue_, palette().color(QPalette::Base));
}

QColor RateGraph::sentColour() const
{
    return lineColour(sentHue_, palette().color(QPalette::Base));
}

QSize RateGraph::sizeHint() const { return {360, 80}; }

QSize RateGraph::minimumSizeHint() const { return {120, 48}; }

void RateGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const Scale shown = scale();
    const QFontMetrics metrics = fontMetrics();
    // The lines take the area below the scale's text, their width kept clear of the edges.
    const QRectF area = QRectF(rect()).adjusted(2, metrics.height() + 2, -2, -2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topLeft(), area.topRight());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPointF(area.left() + 2, metrics.ascent() + 1), shown.text);
    const QString span = "60 s";
    painter.drawText(
        QPointF(area.right() - metrics.horizontalAdvance(span) - 2, metrics.ascent() + 1), span);

    painter.setRenderHint(QPainter::Antialiasing);
    const double step = area.width() / (Seconds - 1);
    const auto line = [&](double Second::*rate, const QColor& colour) {
        QPainterPath path;
        const std::size_t first = Seconds - seconds_.size();
        for (std::size_t i = 0; i < seconds_.size(); ++i) {
            const QPointF point(area.left() + double(first + i) * step,
                                area.bottom() - area.height() * seconds_[i].*rate / shown.top);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        // A single second shows as a dot.
        if (seconds_.size() == 1)
            path.lineTo(path.currentPosition() + QPointF(0.01, 0));
        painter.strokePath(path, QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    line(&Second::sent, sentColour());
    line(&Second::received, receivedColour());
}
