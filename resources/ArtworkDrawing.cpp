// The program's pictures drawn with QPainter: the command images and the dialogs' title pictures.
// The build draws them once and compiles their pixels into the program.
#include "resources/ArtworkDrawing.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace artwork {

namespace {

constexpr int ImageSize = CommandImageSize;

QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void antialias(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

QLinearGradient verticalGradient(qreal top, qreal bottom, const QColor& from, const QColor& to)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A glossy disc: the ground of the about and cancel images.
void disc(QPainter& p, const QColor& light, const QColor& dark, const QColor& rim)
{
    QRadialGradient gradient(QPointF(6, 5), 9);
    gradient.setColorAt(0, light);
    gradient.setColorAt(1, dark);
    p.setPen(QPen(rim, 1));
    p.setBrush(gradient);
    p.drawEllipse(QPointF(8, 8), 7, 7);
}

// Connect: a green plug about to enter its socket.
void drawConnect(QPainter& p)
{
    p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.8, 8), QPointF(3, 8));  // the cable
    p.setPen(QPen(QColor(0x1e, 0x5e, 0x1e), 1));
    p.setBrush(verticalGradient(4, 12, QColor(0x8e, 0xe0, 0x7a), QColor(0x2f, 0x8f, 0x2f)));
    p.drawRoundedRect(QRectF(2.5, 4.5, 5, 7), 1.5, 1.5);  // the plug's body
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0x7a, 0x1c));
    p.drawRect(QRectF(7.5, 5.5, 2.5, 1.4));  // the prongs
    p.drawRect(QRectF(7.5, 9.1, 2.5, 1.4));
    p.setPen(QPen(QColor(0x4a, 0x4a, 0x4a), 1));
    p.setBrush(verticalGradient(2, 14, QColor(0xf4, 0xf4, 0xf4), QColor(0xb4, 0xb4, 0xb4)));
    p.drawRoundedRect(QRectF(10.5, 2.5, 5, 11), 1.5, 1.5);  // the socket
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawRect(QRectF(11.5, 5.5, 2, 1.4));  // its holes
    p.drawRect(QRectF(11.5, 9.1, 2, 1.4));
}

// Listen: an aerial on its mast, with waves coming in from both sides.
void drawListen(QPainter& p)
{
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 7), QPointF(8, 14));
    p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
    p.setPen(QPen(QColor(0x1c, 0x5c, 0xc8), 1.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (const qreal radius : {3.2, 5.8}) {
        const QRectF arc(8 - radius, 6 - radius, 2 * radius, 2 * radius);
        p.drawArc(arc, 135 * 16, 90 * 16);  // left
        p.drawArc(arc, -45 * 16, 90 * 16);  // right
    }
    p.setPen(QPen(QColor(0x8a, 0x1a, 0x10), 0.8));
    p.setBrush(QColor(0xf0, 0x4a, 0x30));
    p.drawEllipse(QPointF(8, 6), 1.7, 1.7);
}

// IP setup: a globe with a pencil.
void drawIpSetup(QPainter& p)
{
    QRadialGradient sea(QPointF(5, 4.5), 9);
    sea.setColorAt(0, QColor(0xb8, 0xe2, 0xff));
    sea.setColorAt(1, QColor(0x1f, 0x6f, 0xd0));
    p.setPen(QPen(QColor(0x15, 0x45, 0x90), 1));
    p.setBrush(sea);
    p.drawEllipse(QPointF(7, 7), 6, 6);
    p.setPen(QPen(QColor(0xe8, 0xf4, 0xff, 200), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7, 7), 2.6, 6);           // a meridian
    p.drawLine(QPointF(1.2, 7), QPointF(12.8, 7));  // the equator
    p.drawLine(QPointF(2.2, 4), QPointF(11.8, 4));
    p.drawLine(QPointF(2.2, 10), QPointF(11.8, 10));
    // The pencil, lying from top right to bottom left over the globe's corner.
    p.setPen(QPen(QColor(0x6a, 0x4a, 0x0a), 3.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(15, 8.5), QPointF(10.5, 13));
    p.setPen(QPen(QColor(0xff, 0xd2, 0x3a), 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(14.6, 8.9), QPointF(10.8, 12.7));
    QPainterPath tip;
    tip.moveTo(10.2, 11.8);
    tip.lineTo(11.7, 13.3);
    tip.lineTo(9, 15);
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xd6, 0xa6));
    p.drawPath(tip);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawEllipse(QPointF(9.4, 14.6), 0.7, 0.7);
}

// About: a blue disc with a white "i".
void drawAbout(QPainter& p)
{
    disc(p, QColor(0x8c, 0xc4, 0xff), QColor(0x16, 0x56, 0xc0), QColor(0x10, 0x3c, 0x8c));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 4.6), 1.25, 1.25);
    p.drawRoundedRect(QRectF(6.9, 6.6, 2.2, 5.9), 0.6, 0.6);
}

// Exit: an open door with a red arrow leaving through it.
void drawExit(QPainter& p)
{
    p.setPen(QPen(QColor(0x5a, 0x3a, 0x1a), 1));
    p.setBrush(QColor(0x30, 0x24, 0x18));
    p.drawRect(QRectF(1.5, 1.5, 7, 13));  // the doorway
    QPainterPath door;                    // the door, swung open towards the viewer
    door.moveTo(1.5, 1.5);
    door.lineTo(5.5, 3);
    door.lineTo(5.5, 15.5);
    door.lineTo(1.5, 14.5);
    door.closeSubpath();
    p.setBrush(verticalGradient(1, 15, QColor(0xd8, 0xa0, 0x5c), QColor(0x96, 0x5e, 0x22)));
    p.drawPath(door);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x80));
    p.drawEllipse(QPointF(4.6, 9), 0.6, 0.6);  // the handle
    QPainterPath arrow;
    arrow.moveTo(7, 6.8);
    arrow.lineTo(11, 6.8);
    arrow.lineTo(11, 4.2);
    arrow.lineTo(15.3, 8);
    arrow.lineTo(11, 11.8);
    arrow.lineTo(11, 9.2);
    arrow.lineTo(7, 9.2);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x8c, 0x10, 0x10), 0.8));
    p.setBrush(verticalGradient(4, 12, QColor(0xff, 0x7a, 0x64), QColor(0xd0, 0x1e, 0x1e)));
    p.drawPath(arrow);
}

// Cancel: a red disc with a white cross.
void drawCancel(QPainter& p)
{
    disc(p, QColor(0xff, 0x9a, 0x8a), QColor(0xc8, 0x16, 0x16), QColor(0x86, 0x0c, 0x0c));
    p.setPen(QPen(Qt::white, 2.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
    p.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
}

// Services: a list of entries with a magnifying glass over it.
void drawServices(QPainter& p)
{
    p.setPen(QPen(QColor(0x6a, 0x6a, 0x6a), 1));
    p.setBrush(verticalGradient(1, 15, Qt::white, QColor(0xe2, 0xe6, 0xee)));
    p.drawRect(QRectF(1.5, 0.5, 10, 14));
    p.setPen(QPen(QColor(0x4a, 0x6a, 0xa8), 1));
    for (const qreal y : {3.5, 6.5, 9.5, 12.5})
        p.drawLine(QPointF(3.5, y), QPointF(y < 9 ? 9.5 : 6.5, y));
    p.setPen(QPen(QColor(0x5a, 0x3a, 0x14), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12.6, 12.6), QPointF(14.8, 14.8));
    QRadialGradient lens(QPointF(9.5, 8.5), 4);
    lens.setColorAt(0, QColor(0xe8, 0xf6, 0xff, 230));
    lens.setColorAt(1, QColor(0x8c, 0xc8, 0xf0, 230));
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.3));
    p.setBrush(lens);
    p.drawEllipse(QPointF(10.5, 10), 3.1, 3.1);
}

// Options: a cog wheel.
void drawOptions(QPainter& p)
{
    constexpr int teeth = 8;
    constexpr qreal outer = 7.3;
    constexpr qreal inner = 5.3;
    const QPointF centre(8, 8);
    QPainterPath cog;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rising flank, top, falling flank, valley, in quarter steps of a tooth.
        const qreal angle = (i - 0.5) * 2 * M_PI / (teeth * 4);
        const qreal radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        if (i == 0)
            cog.moveTo(point);
        else
            cog.lineTo(point);
    }
    cog.closeSubpath();
    cog.addEllipse(centre, 2.2, 2.2);  // the hole, cut out by the odd-even fill
    p.setPen(QPen(QColor(0x3c, 0x44, 0x52), 1));
    p.setBrush(verticalGradient(1, 15, QColor(0xe4, 0xe8, 0xee), QColor(0x74, 0x80, 0x92)));
    p.drawPath(cog);
}

void drawCommand(Command command, QPainter& painter)
{
    switch (command) {
    case Command::Connect:
        drawConnect(painter);
        break;
    case Command::Listen:
        drawListen(painter);
        break;
    case Command::IpSetup:
        drawIpSetup(painter);
        break;
    case Command::About:
        drawAbout(painter);
        break;
    case Command::Exit:
        drawExit(painter);
        break;
    case Command::Cancel:
        drawCancel(painter);
        break;
    case Command::Services:
        drawServices(painter);
        break;
    case Command::Options:
        drawOptions(painter);
        break;
    }
}

// Greyed: the picture's brightness as a light grey, somewhat faded.
QImage greyed(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = 120 + qGray(line[x]) * 115 / 255;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 3 / 4);
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Highlighted: lighter and a little more saturated.
QImage brightened(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = QColor::fromRgba(line[x]);
            float hue, saturation, value, alpha;
            colour.getHsvF(&hue, &saturation, &value, &alpha);
            saturation = std::min(1.0f, saturation * 1.15f);
            value = std::min(1.0f, value * 1.12f + 0.1f);
            line[x] = QColor::fromHsvF(hue, saturation, value, alpha).rgba();
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage commandDrawing(Command command)
{
    QImage image = transparentImage(ImageSize, ImageSize);
    QPainter painter(&image);
    antialias(painter);
    drawCommand(command, painter);
    return image;
}

// The words as an outline path, scaled to fit `size` less a margin for the pen, centred.
QPainterPath fittedText(const QString& text, const QSize& size, qreal margin)
{
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(64);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    const qreal scale = std::min((size.width() - 2 * margin) / bounds.width(),
                                 (size.height() - 2 * margin) / bounds.height());
    QTransform transform;
    transform.translate(size.width() / 2.0, size.height() / 2.0);
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

QImage titleDrawing(const QString& text, const QSize& size)
{
    QImage image = transparentImage(size.width(), size.height());
    QPainter painter(&image);
    antialias(painter);
    const QPainterPath path = fittedText(text, size, 1.2);
    painter.setPen(QPen(QColor(0x18, 0x40, 0xc8), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(
        verticalGradient(0, size.height(), QColor(0xea, 0xff, 0xe2), QColor(0xa6, 0xec, 0x9a)));
    painter.drawPath(path);
    return image;
}

}  // namespace

QImage drawCommandImages()
{
    constexpr int commands = int(Command::Options) + 1;
    QImage sheet = transparentImage(commands * ImageSize, 3 * ImageSize);
    QPainter painter(&sheet);
    for (int i = 0; i < commands; ++i) {
        const Command command = Command(i);
        const QImage drawing = commandDrawing(command);
        painter.drawImage(commandImagePlace(command, ImageState::Normal), drawing);
        painter.drawImage(commandImagePlace(command, ImageState::Disabled), greyed(drawing));
        painter.drawImage(commandImagePlace(command, ImageState::Hover), brightened(drawing));
    }
    return sheet;
}

QImage drawTitle(const Title& title) { return titleDrawing(title.text, title.size); }

}  // namespace artwork
