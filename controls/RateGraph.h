// The receive and send rates of the last minute as two lines, on a scale that follows them.
#pragma once

#include <QColor>
#include <QWidget>

#include <deque>

// WCAG's contrast ratio of two colours, from 1 (the same luminance) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `hue` as it is when it reaches 3:1 against a light `background` (4.5:1 against a dark one);
// otherwise the same hue lighter on a dark background, darker on a light one, until it reaches
// 4.5:1.
QColor lineColour(const QColor& hue, const QColor& background);

class RateGraph : public QWidget {
    Q_OBJECT

public:
    static constexpr int Seconds = 60;
    static constexpr double MinimumContrast = 3.0;

    explicit RateGraph(QWidget* parent = nullptr);

    // The hues of the received and the sent line, adapted to the background as it is drawn.
    void setHues(const QColor& received, const QColor& sent);
    // One second's rates in bytes per second, at the right end; the last minute's stay.
    void addSecond(double received, double sent);
    void clear();
    // The top of the scale: the smallest round rate (1, 2 or 5 times a power of ten of KiB/s,
    // MiB/s or GiB/s) at or above every rate shown; 1 KiB/s while little flows.
    double scaleTop() const;
    QString scaleText() const;
    // The colours the lines are drawn in on the palette's base.
    QColor receivedColour() const;
    QColor sentColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Second {
        double received;
        double sent;
    };
    struct Scale {
        double top;
        QString text;
    };
    Scale scale() const;

    std::deque<Second> seconds_;
    QColor receivedHue_{0, 0, 128};
    QColor sentHue_{0, 128, 0};
};
