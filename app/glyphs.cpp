// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/glyphs.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace lumivo {

namespace {

// QImage leaves new pixels uninitialised, so every picture starts from a premultiplied ARGB canvas
// cleared to transparent. Whatever is not painted stays see-through, such as the corners outside
// the rounded icon tile or the ground around a glyph.
QImage Canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Fills a small shape with a top-lit gradient and a darker outline on the pixel grid.
QPixmap Glyph(const QPainterPath& shape, QColor light, QColor dark, QColor edge)
{
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs over the shape's own bounding box rather than the 16-pixel canvas, so the
    // light colour always sits at the shape's top. For the plus, that box runs from y 1.5 to 14.5.
    QLinearGradient fill(0, shape.boundingRect().top(), 0, shape.boundingRect().bottom());
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setBrush(fill);
    // The 1-unit pen is centred on the outline. The callers place edges at half units (1.5, 5.5),
    // so the line covers whole pixel rows. Round caps and joins soften the triangle's corners.
    p.setPen(QPen(edge, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shape);
    // A soft sheen on the upper half keeps the glyph from looking flat.
    p.setClipPath(shape);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    const QRectF box = shape.boundingRect();
    // The sheen covers the top 45 % of the bounding box. For the plus, which is 13 units tall,
    // that is the top 5.85 units.
    p.drawRect(QRectF(box.left(), box.top(), box.width(), box.height() * 0.45));
    // The painter must end before the image is turned into a pixmap.
    p.end();
    return QPixmap::fromImage(image);
}

QPainterPath RoundedRect(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

const QColor GreenLight(142, 222, 104);
const QColor GreenDark(40, 150, 48);
const QColor GreenEdge(26, 98, 32);
const QColor RedLight(255, 128, 110);
const QColor RedDark(200, 32, 32);
const QColor RedEdge(128, 16, 16);

// A steam locomotive seen from the side, facing left, standing on the rail at railY.
void DrawLocomotive(QPainter& p, qreal x, qreal railY, qreal s, const QColor& body)
{
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // Arguments are left, top, right and bottom in units. They run rightward from x and upward
    // from railY, scaled by s. Example: boiler rect(3, 11, 30, 4) becomes QRectF(x+3, railY-11,
    // 27, 7), which spans from 11 to 4 units above the rail.
    auto rect = [&](qreal l, qreal t, qreal r, qreal b, qreal radius = 0) {
        p.drawRoundedRect(QRectF(x + l * s, railY - t * s, (r - l) * s, (t - b) * s), radius * s, radius * s);
    };
    rect(3, 11, 30, 4, 1.5);     // boiler
    rect(7, 15, 11, 10);         // chimney
    rect(6, 16, 12, 14.5, 0.5);  // chimney cap
    rect(16, 13, 21, 10, 2);     // dome
    rect(27, 16, 38, 4);         // cab
    rect(26, 17, 39, 15.5, 0.5); // cab roof
    rect(1, 5, 40, 2.5);         // frame
    QPolygonF pilot;             // cow-catcher
    // The cow-catcher reaches 2 units ahead of x, so the front of the engine points left.
    pilot << QPointF(x + 1 * s, railY - 5 * s) << QPointF(x - 2 * s, railY - 0.5 * s)
          << QPointF(x + 3 * s, railY - 0.5 * s);
    p.drawPolygon(pilot);
    // The three driving wheels of radius 3 are centred 3 units up, so they touch the rail. The
    // smaller trailing wheel follows the same rule with radius 2.
    for (qreal wx : {9.0, 17.0, 25.0})
        p.drawEllipse(QPointF(x + wx * s, railY - 3 * s), 3 * s, 3 * s);
    p.drawEllipse(QPointF(x + 34 * s, railY - 2 * s), 2 * s, 2 * s);
}

void DrawHeadlight(QPainter& p, QPointF lamp, qreal reach, qreal spread)
{
    // The beam fades from the lamp to transparent over reach units to the left. The cone is 2
    // units tall at the lamp and 2 × spread at its far end. In the banner that is 18 units tall,
    // 80 units ahead.
    QLinearGradient beam(lamp, QPointF(lamp.x() - reach, lamp.y()));
    beam.setColorAt(0, QColor(255, 236, 150, 170));
    beam.setColorAt(1, QColor(255, 236, 150, 0));
    QPolygonF cone;
    cone << lamp + QPointF(0, -1) << QPointF(lamp.x() - reach, lamp.y() - spread)
         << QPointF(lamp.x() - reach, lamp.y() + spread) << lamp + QPointF(0, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(beam);
    p.drawPolygon(cone);
    // The glow is drawn after the cone, so the bright lamp sits on top of its own beam.
    QRadialGradient glow(lamp, 3.5);
    glow.setColorAt(0, QColor(255, 250, 210));
    glow.setColorAt(0.5, QColor(255, 225, 120, 200));
    glow.setColorAt(1, QColor(255, 225, 120, 0));
    p.setBrush(glow);
    p.drawEllipse(lamp, 3.5, 3.5);
}

void DrawCrescent(QPainter& p, QPointF centre, qreal radius, const QColor& colour)
{
    QPainterPath moon;
    moon.addEllipse(centre, radius, radius);
    QPainterPath bite;
    // The bite is 0.9 × radius and shifted right and up. Subtracting it leaves a sliver on the
    // lower left. For radius 4, the bite has radius 3.6 and is offset by (1.8, −1.2).
    bite.addEllipse(centre + QPointF(radius * 0.45, -radius * 0.3), radius * 0.9, radius * 0.9);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(moon.subtracted(bite));
}

void DrawSun(QPainter& p, QPointF centre, qreal radius)
{
    // The halo reaches 2.6 times the disc's radius. The disc's gradient centre is shifted up-left
    // by 0.3 radius, which puts its highlight there.
    QRadialGradient halo(centre, radius * 2.6);
    halo.setColorAt(0, QColor(255, 240, 180, 200));
    halo.setColorAt(0.4, QColor(255, 220, 130, 90));
    halo.setColorAt(1, QColor(255, 210, 120, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, radius * 2.6, radius * 2.6);
    QRadialGradient disc(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
    disc.setColorAt(0, QColor(255, 251, 215));
    disc.setColorAt(1, QColor(255, 196, 64));
    p.setBrush(disc);
    p.drawEllipse(centre, radius, radius);
}

// The icon drawn on a 32-unit grid, scaled to the requested size: a track running into the
// rising sun under a night sky with the moon, which still reads at 16 pixels.
QPixmap IconPixmap(int size)
{
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // After this scale, everything below is in 32-unit coordinates. For size 16 the factor is 0.5.
    p.scale(size / 32.0, size / 32.0);

    // The sun is centred on the horizon. The ground, painted later, hides its lower half.
    constexpr qreal Horizon = 19;
    const QRectF tile(1, 1, 30, 30);
    const QPainterPath tilepath = RoundedRect(tile, 6);
    QLinearGradient sky(0, 1, 0, Horizon);
    sky.setColorAt(0, QColor(20, 30, 80));
    sky.setColorAt(0.55, QColor(96, 72, 150));
    sky.setColorAt(1, QColor(250, 168, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawPath(tilepath);

    // Clipping to the tile keeps the sun's halo, the ground rectangle (0 to 32) and the rails
    // inside the rounded corners. The restore lifts the clip before the border is drawn.
    p.save();
    p.setClipPath(tilepath);
    DrawSun(p, QPointF(16, Horizon), 6.5);
    DrawCrescent(p, QPointF(8.5, 8.5), 4, QColor(246, 240, 206));
    p.setBrush(QColor(255, 255, 255, 220));
    for (QPointF star : {QPointF(15, 5), QPointF(21, 9), QPointF(26, 5)})
        p.drawEllipse(star, 0.7, 0.7);

    QLinearGradient ground(0, Horizon, 0, 31);
    ground.setColorAt(0, QColor(46, 40, 58));
    ground.setColorAt(1, QColor(22, 20, 30));
    p.setBrush(ground);
    p.drawRect(QRectF(0, Horizon, 32, 32 - Horizon));

    // The track in perspective: sleepers closer together towards the horizon.
    auto halfwidth = [](qreal y) { return 0.4 + (y - Horizon) / (31 - Horizon) * 10.5; };
    for (qreal y : {20.3, 21.6, 23.3, 25.6, 28.4, 31.5}) {
        const qreal w = halfwidth(y) * 1.35;
        p.setPen(QPen(QColor(126, 104, 84), 0.5 + (y - Horizon) * 0.09));
        p.drawLine(QPointF(16 - w, y), QPointF(16 + w, y));
    }
    p.setPen(QPen(QColor(236, 218, 196), 1.1));
    // At y 32 the half-width is 0.4 + 13/12 × 10.5 ≈ 11.8. The rails run to the tile's bottom
    // edge, where the clip cuts them.
    p.drawLine(QPointF(16 - halfwidth(Horizon), Horizon), QPointF(16 - halfwidth(32), 32));
    p.drawLine(QPointF(16 + halfwidth(Horizon), Horizon), QPointF(16 + halfwidth(32), 32));
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(12, 18, 48, 200), 1));
    // The border is inset by half a unit, so the 1-unit pen lies just inside the tile. Its radius
    // of 5.5 follows the inset outline.
    p.drawPath(RoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 5.5));
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace

// The icon carries both sizes, so Qt can use the 16-pixel drawing for small views instead of
// shrinking the 32-pixel one.
QIcon LumivoProgramIcon()
{
    QIcon icon;
    icon.addPixmap(IconPixmap(32));
    icon.addPixmap(IconPixmap(16));
    return icon;
}

QPixmap AddGlyph()
{
    // The plus is the union of a horizontal and a vertical bar. simplified() merges them into one
    // outline, so no crossing edges are stroked inside.
    QPainterPath plus = RoundedRect(QRectF(1.5, 5.5, 13, 5), 1);
    plus = plus.united(RoundedRect(QRectF(5.5, 1.5, 5, 13), 1));
    return Glyph(plus.simplified(), GreenLight, GreenDark, GreenEdge);
}

QPixmap DeleteGlyph()
{
    // The minus is the plus's horizontal bar alone, so both buttons match in size and position.
    return Glyph(RoundedRect(QRectF(1.5, 5.5, 13, 5), 1), RedLight, RedDark, RedEdge);
}

QPixmap StartGlyph()
{
    QPainterPath triangle;
    // The apex at (13.5, 8) and the base from 2.5 to 13.5 centre the triangle vertically on the
    // 16-pixel grid.
    triangle.moveTo(4.5, 2.5);
    triangle.lineTo(13.5, 8);
    triangle.lineTo(4.5, 13.5);
    triangle.closeSubpath();
    return Glyph(triangle, GreenLight, GreenDark, GreenEdge);
}

QPixmap StopGlyph()
{
    return Glyph(RoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5), RedLight, RedDark, RedEdge);
}

QPixmap AboutBanner()
{
    constexpr int W = 341;
    constexpr int H = 62;
    constexpr qreal RailY = 52;
    QImage image = Canvas(W, H);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Night on the left, turning through dawn into a clear morning on the right.
    QLinearGradient sky(0, 0, W, 0);
    sky.setColorAt(0.00, QColor(10, 18, 50));
    sky.setColorAt(0.38, QColor(36, 52, 112));
    sky.setColorAt(0.60, QColor(150, 96, 150));
    sky.setColorAt(0.76, QColor(244, 162, 98));
    sky.setColorAt(0.88, QColor(252, 212, 140));
    sky.setColorAt(1.00, QColor(170, 214, 240));
    p.fillRect(QRect(0, 0, W, H), sky);
    // A paler band at the horizon.
    QLinearGradient haze(0, 20, 0, RailY);
    haze.setColorAt(0, QColor(255, 255, 255, 0));
    haze.setColorAt(1, QColor(255, 230, 200, 60));
    p.fillRect(QRectF(0, 20, W, RailY - 20), haze);

    p.setPen(Qt::NoPen);
    // Each star is {x, y, radius}.
    constexpr std::array<std::array<qreal, 3>, 16> stars{{{8, 6, 0.8},    {31, 49, 0.6},  {52, 5, 0.7},
                                                          {70, 44, 0.6},  {96, 8, 0.9},   {118, 4, 0.6},
                                                          {131, 30, 0.7}, {146, 9, 0.6},  {160, 22, 0.8},
                                                          {178, 6, 0.6},  {194, 15, 0.5}, {24, 26, 0.5},
                                                          {108, 38, 0.5}, {207, 5, 0.5},  {140, 42, 0.5},
                                                          {86, 30, 0.5}}};
    for (const auto& s : stars) {
        // Stars left of x 150 are drawn brighter (alpha 230) than those further right (150), as
        // the sky turns towards dawn.
        p.setBrush(QColor(255, 255, 240, s[0] < 150 ? 230 : 150));
        p.drawEllipse(QPointF(s[0], s[1]), s[2], s[2]);
    }
    DrawCrescent(p, QPointF(170, 16), 7, QColor(248, 242, 210));
    DrawSun(p, QPointF(312, 30), 9);

    // Telegraph line along the track.
    const QColor silhouette(18, 18, 30);
    p.setPen(QPen(QColor(18, 18, 30, 200), 1.2));
    for (qreal px : {126.0, 226.0, 326.0})
        p.drawLine(QPointF(px, RailY), QPointF(px, 24));
    for (qreal px : {126.0, 226.0, 326.0})
        p.drawLine(QPointF(px - 4, 26), QPointF(px + 4, 26));
    p.setPen(QPen(QColor(18, 18, 30, 140), 0.8));
    p.setBrush(Qt::NoBrush);
    // Each wire sags between two crossarms 100 units apart. The quadratic's control point lies 6
    // units below the arm height, at mid-span.
    for (qreal from : {26.0, 126.0, 226.0}) {
        QPainterPath wire;
        wire.moveTo(from, 26);
        wire.quadTo(from + 50, 32, from + 100, 26);
        p.drawPath(wire);
    }

    // Embankment and rail.
    p.setPen(Qt::NoPen);
    p.setBrush(silhouette);
    QPainterPath ground;
    // The embankment starts one unit below RailY. This leaves the one-unit rail strip at RailY,
    // which is filled separately below.
    ground.moveTo(0, RailY + 1);
    ground.lineTo(W, RailY + 1);
    ground.lineTo(W, H);
    ground.lineTo(0, H);
    ground.closeSubpath();
    p.drawPath(ground);
    p.fillRect(QRectF(0, RailY, W, 1), QColor(70, 74, 96));

    // The train: locomotive with its headlight, tender and two lit coaches.
    const qreal loco = 196;
    DrawLocomotive(p, loco, RailY, 1.0, silhouette);
    p.setBrush(silhouette);
    p.drawRoundedRect(QRectF(loco + 41, RailY - 13, 15, 10), 1, 1);  // tender
    for (int c = 0; c < 2; ++c) {
        const qreal left = loco + 59 + c * 38;
        p.setBrush(silhouette);
        p.drawRoundedRect(QRectF(left, RailY - 17, 35, 14), 3, 2);
        p.drawEllipse(QPointF(left + 7, RailY - 2.5), 2.5, 2.5);
        p.drawEllipse(QPointF(left + 28, RailY - 2.5), 2.5, 2.5);
        p.setBrush(QColor(255, 214, 120));
        // The four windows start 4 units in and are spaced 7.5 apart. The last ends at 4 + 22.5 +
        // 4.5 = 31, inside the 35-unit coach.
        for (int w = 0; w < 4; ++w)
            p.drawRect(QRectF(left + 4 + w * 7.5, RailY - 14, 4.5, 4));
    }
    // Smoke drifting back over the train.
    constexpr std::array<std::array<qreal, 3>, 4> puffs{{{10, 20, 3}, {17, 24, 4}, {27, 27, 5}, {39, 29, 5.5}}};
    p.setBrush(QColor(200, 196, 210, 70));
    for (const auto& puff : puffs)
        p.drawEllipse(QPointF(loco + puff[0], RailY - puff[1]), puff[2], puff[2] * 0.8);
    // The headlight is drawn last, so its beam lies over the smoke and the silhouettes. The lamp
    // sits at the front of the boiler and shines 80 units left into the night.
    DrawHeadlight(p, QPointF(loco + 1.5, RailY - 8), 80, 9);

    // The name, bright against the night sky.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(32);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    const QRectF textbox(14, 4, 160, 42);
    // A dark copy offset by 1.5 units goes down first, as a shadow under the gradient lettering.
    p.setPen(QColor(0, 0, 20, 150));
    p.drawText(textbox.translated(1.5, 1.5), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumivo"));
    // The ink gradient spans the text box inset by 8 units, from y 12 to 38.
    QLinearGradient ink(0, textbox.top() + 8, 0, textbox.bottom() - 8);
    ink.setColorAt(0, QColor(255, 255, 255));
    ink.setColorAt(1, QColor(255, 226, 150));
    p.setPen(QPen(QBrush(ink), 1));
    p.drawText(textbox, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumivo"));
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace lumivo
