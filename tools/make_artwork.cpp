// Draws the station's pictures and program icon as antialiased vector art, so
// that every picture is ours, can be redrawn at any size and stays
// consistent in colour and shape across the set.
//
//   make_artwork OUTDIR             writes the PNGs, icon.ico and the icon
//                                   theme's hicolor/ sizes into OUTDIR
//   make_artwork OUTDIR --preview F also writes F: the pictures on the
//                                   window's background at the sizes the
//                                   window draws them, for judging by eye

#include <QByteArray>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QtEndian>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The house colours: transport blue for the vehicle and the brand, amber for
// the radio signal, a slate grey for text.
const QColor kBlueLight(0x2E, 0x8F, 0xE8);
const QColor kBlue(0x15, 0x65, 0xC0);
const QColor kBlueDark(0x0A, 0x3D, 0x8F);
const QColor kAmber(0xFF, 0xA7, 0x26);
const QColor kAmberDark(0xF5, 0x7C, 0x00);
const QColor kSlate(0x26, 0x32, 0x38);
const QColor kSlateLight(0x60, 0x7D, 0x8B);

QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont brandFont(qreal pixelSize, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(static_cast<int>(pixelSize));
    f.setBold(bold);
    return f;
}

QPainterPath roundedRect(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// ---------------------------------------------------------------------------
// The bus, side view facing right, drawn in a 200 x 112 box of its own units.

struct BusColours {
    QColor bodyTop, bodyBottom, skirt, glassTop, glassBottom, pillar, tyre, rim, hub, outline;
    bool shadow = true;
};

BusColours busOnLight() {
    return {kBlueLight, kBlue, kBlueDark, QColor(0x12, 0x2B, 0x45), QColor(0x2A, 0x55, 0x7A),
            kBlue, QColor(0x21, 0x21, 0x21), QColor(0xCF, 0xD8, 0xDC), QColor(0x78, 0x90, 0x9C),
            QColor(0x0A, 0x2F, 0x6B), true};
}

BusColours busOnBlue() {
    return {QColor(0xFF, 0xFF, 0xFF), QColor(0xE3, 0xEE, 0xFA), QColor(0xBB, 0xD3, 0xEE),
            QColor(0x0B, 0x3A, 0x7A), QColor(0x1C, 0x5C, 0xB0), QColor(0xF2, 0xF7, 0xFD),
            QColor(0x08, 0x22, 0x4A), QColor(0xE3, 0xEE, 0xFA), QColor(0x6F, 0x93, 0xC2),
            QColor(0x0A, 0x2F, 0x6B, 0), false};
}

QPainterPath busBody() {
    QPainterPath body;
    body.moveTo(20, 8);
    body.lineTo(170, 8);
    body.arcTo(QRectF(150, 8, 44, 44), 90, -90);  // front roof curve
    body.lineTo(194, 84);
    body.arcTo(QRectF(180, 78, 14, 14), 0, -90);
    body.lineTo(12, 92);
    body.arcTo(QRectF(6, 80, 12, 12), 270, -90);
    body.lineTo(6, 22);
    body.arcTo(QRectF(6, 8, 28, 28), 180, -90);
    body.closeSubpath();
    return body;
}

constexpr qreal kRearAxle = 46, kFrontAxle = 132, kAxleY = 92;

void drawWheel(QPainter& p, qreal cx, const BusColours& c, bool simple) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.tyre);
    p.drawEllipse(QPointF(cx, kAxleY), 13.5, 13.5);
    QRadialGradient rim(QPointF(cx - 2, kAxleY - 2), 8);
    rim.setColorAt(0, c.rim.lighter(110));
    rim.setColorAt(1, c.rim.darker(115));
    p.setBrush(rim);
    p.drawEllipse(QPointF(cx, kAxleY), 7.5, 7.5);
    if (!simple) {
        p.setBrush(c.hub);
        p.drawEllipse(QPointF(cx, kAxleY), 3, 3);
    }
}

void drawBus(QPainter& p, const QRectF& box, const BusColours& c, bool simple = false) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 200.0, box.height() / 112.0);

    if (c.shadow) {
        // A flat ellipse: a circle in a squashed coordinate system.
        const QPointF centre(100, 105 / 0.06);
        QRadialGradient shade(centre, 98);
        shade.setColorAt(0, QColor(0, 0, 0, 60));
        shade.setColorAt(0.7, QColor(0, 0, 0, 25));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.save();
        p.scale(1, 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawEllipse(centre, 98, 98);
        p.restore();
    }

    QPainterPath arches;
    arches.addEllipse(QPointF(kRearAxle, kAxleY), 17, 17);
    arches.addEllipse(QPointF(kFrontAxle, kAxleY), 17, 17);
    const QPainterPath body = busBody().subtracted(arches);

    QLinearGradient paint(0, 8, 0, 92);
    paint.setColorAt(0, c.bodyTop);
    paint.setColorAt(1, c.bodyBottom);
    p.setPen(c.outline.alpha() ? QPen(c.outline, 1.2) : Qt::NoPen);
    p.setBrush(paint);
    p.drawPath(body);

    p.save();
    p.setClipPath(body);
    p.setPen(Qt::NoPen);
    // Skirt below the waist line, and a light roof highlight.
    p.setBrush(c.skirt);
    p.drawRect(QRectF(0, 74, 200, 20));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRect(QRectF(0, 8, 200, 3));

    QLinearGradient glass(0, 14, 0, 50);
    glass.setColorAt(0, c.glassTop);
    glass.setColorAt(1, c.glassBottom);

    // Side windows as one band broken by pillars, as on a modern city bus.
    QPainterPath windows = roundedRect(QRectF(14, 15, 140, 33), 5);
    // Middle door, reaching down to the step.
    windows.addPath(roundedRect(QRectF(76, 15, 20, 67), 3));
    // Front door just behind the windscreen.
    windows.addPath(roundedRect(QRectF(150, 15, 17, 67), 3));
    // Windscreen following the front curve.
    QPainterPath screen;
    screen.moveTo(171, 13);
    screen.lineTo(172, 13);
    screen.arcTo(QRectF(155, 13, 34, 34), 90, -90);
    screen.lineTo(189, 58);
    screen.quadTo(189, 62, 185, 62);
    screen.lineTo(175, 62);
    screen.quadTo(171, 62, 171, 58);
    screen.closeSubpath();
    windows.addPath(screen);
    windows.setFillRule(Qt::WindingFill);
    p.setBrush(glass);
    p.drawPath(windows.simplified());

    // Pillars between the side windows and the door leaves.
    p.setBrush(c.pillar);
    const std::vector<qreal> pillars = simple ? std::vector<qreal>{74, 96} : std::vector<qreal>{42, 74, 96, 124, 148};
    for (qreal x : pillars) p.drawRect(QRectF(x, 13, 3, 36));
    if (!simple) {
        p.drawRect(QRectF(85, 15, 2, 67));
        p.drawRect(QRectF(157.5, 15, 2, 67));
    }

    // A reflection across the glass.
    if (!simple) {
        QPainterPath glint;
        glint.moveTo(20, 15);
        glint.lineTo(40, 15);
        glint.lineTo(26, 48);
        glint.lineTo(6, 48);
        glint.closeSubpath();
        glint.moveTo(104, 15);
        glint.lineTo(114, 15);
        glint.lineTo(100, 48);
        glint.lineTo(90, 48);
        glint.closeSubpath();
        p.setBrush(QColor(255, 255, 255, 34));
        p.drawPath(glint.intersected(windows.simplified()));
    }

    // Lights: head lamp at the front, tail lamp at the back.
    p.setBrush(QColor(0xFF, 0xF3, 0xB0));
    p.drawRoundedRect(QRectF(186, 66, 8, 7), 2, 2);
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawRoundedRect(QRectF(6, 62, 4, 12), 1.5, 1.5);
    if (!simple) {
        // Destination display above the windscreen.
        p.setBrush(QColor(0x1A, 0x1A, 0x1A));
        p.drawRoundedRect(QRectF(150, 9.5, 24, 4.5), 1.5, 1.5);
        p.setBrush(kAmber);
        p.drawRoundedRect(QRectF(152, 10.8, 15, 2), 1, 1);
    }
    p.restore();

    drawWheel(p, kRearAxle, c, simple);
    drawWheel(p, kFrontAxle, c, simple);
    p.restore();
}

// Radio waves: a dot and concentric arcs spreading from it, in the direction
// given (degrees, counter-clockwise from the right), like the contactless mark.
void drawWaves(QPainter& p, QPointF origin, qreal step, qreal width, qreal direction, qreal spread,
               const QColor& colour, int arcs = 3, bool dot = true) {
    p.save();
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= arcs; ++i) {
        const qreal r = step * i;
        p.drawArc(QRectF(origin.x() - r, origin.y() - r, 2 * r, 2 * r),
                  static_cast<int>((direction - spread / 2) * 16), static_cast<int>(spread * 16));
    }
    if (dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(origin, width * 0.85, width * 0.85);
    }
    p.restore();
}

// Bus with the signal above its roof, fitted into a square.
void drawBusWithSignal(QPainter& p, const QRectF& square, const BusColours& bus, const QColor& waves,
                       bool simple = false) {
    const qreal s = square.width();
    const QRectF busBox(square.left() + s * 0.06, square.top() + s * 0.43, s * 0.88, s * 0.88 * 112 / 200);
    drawBus(p, busBox, bus, simple);
    const QPointF origin(square.left() + s * 0.5, square.top() + s * 0.38);
    drawWaves(p, origin, s * (simple ? 0.12 : 0.105), s * (simple ? 0.055 : 0.04), 90, simple ? 100 : 96, waves,
              simple ? 2 : 3);
}

// The brand badge: the bus and its signal, white on a blue tile.
void drawBadge(QPainter& p, const QRectF& tile, bool simple = false) {
    const qreal radius = tile.width() * 0.22;
    QLinearGradient bg(tile.topLeft(), tile.bottomRight());
    bg.setColorAt(0, kBlueLight);
    bg.setColorAt(1, kBlueDark);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(tile, radius, radius);
    // A soft sheen over the upper half gives the tile some depth.
    QLinearGradient sheen(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    sheen.setColorAt(0, QColor(255, 255, 255, 46));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawRoundedRect(tile, radius, radius);

    const qreal inset = tile.width() * (simple ? 0.02 : 0.08);
    drawBusWithSignal(p, tile.adjusted(inset, inset * 0.6, -inset, -inset * 1.4), busOnBlue(), kAmber, simple);
}

// ---------------------------------------------------------------------------

QImage makeBusWireless() {
    QImage img = canvas(513, 513);
    QPainter p(&img);
    prepare(p);
    drawBusWithSignal(p, QRectF(0, 20, 513, 513), busOnLight(), kAmberDark);
    return img;
}

QImage makeCard(const QColor& light, const QColor& dark) {
    QImage img = canvas(513, 353);
    QPainter p(&img);
    prepare(p);
    const QRectF card(22, 16, 469, 296);  // ISO ID-1 proportions
    const qreal radius = 30;

    // Layered soft shadow below the card.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor(0, 0, 0, 7));
        p.drawRoundedRect(card.translated(0, 10).adjusted(-i * 0.9, -i * 0.5, i * 0.9, i * 1.3), radius + i,
                          radius + i);
    }

    const QPainterPath shape = roundedRect(card, radius);
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setBrush(fill);
    p.drawPath(shape);

    p.save();
    p.setClipPath(shape);
    // Two faint discs as a print pattern.
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(QPointF(card.right() - 40, card.top() + 40), 190, 190);
    p.setBrush(QColor(255, 255, 255, 16));
    p.drawEllipse(QPointF(card.right() + 30, card.bottom() + 20), 170, 170);
    // The stripe.
    p.setBrush(QColor(0x1C, 0x1F, 0x22, 215));
    p.drawRect(QRectF(card.left(), card.top() + 40, card.width(), 52));
    p.restore();

    // The chip.
    const QRectF chip(card.left() + 48, card.top() + 128, 96, 74);
    QLinearGradient gold(chip.topLeft(), chip.bottomRight());
    gold.setColorAt(0, QColor(0xFF, 0xE8, 0x9C));
    gold.setColorAt(0.5, QColor(0xF6, 0xC3, 0x45));
    gold.setColorAt(1, QColor(0xD8, 0x9B, 0x1A));
    p.setPen(QPen(QColor(0xA8, 0x76, 0x0F), 2.5));
    p.setBrush(gold);
    p.drawRoundedRect(chip, 13, 13);
    p.setPen(QPen(QColor(0xA8, 0x76, 0x0F), 2.5, Qt::SolidLine, Qt::RoundCap));
    const qreal third = chip.height() / 3;
    p.drawLine(QPointF(chip.left(), chip.top() + third), QPointF(chip.left() + 30, chip.top() + third));
    p.drawLine(QPointF(chip.left(), chip.top() + 2 * third), QPointF(chip.left() + 30, chip.top() + 2 * third));
    p.drawLine(QPointF(chip.right() - 30, chip.top() + third), QPointF(chip.right(), chip.top() + third));
    p.drawLine(QPointF(chip.right() - 30, chip.top() + 2 * third), QPointF(chip.right(), chip.top() + 2 * third));
    p.drawLine(QPointF(chip.center().x(), chip.top()), QPointF(chip.center().x(), chip.top() + 16));
    p.drawLine(QPointF(chip.center().x(), chip.bottom() - 16), QPointF(chip.center().x(), chip.bottom()));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(chip.left() + 30, chip.top() + 16, chip.width() - 60, chip.height() - 32), 6, 6);

    // Contactless mark beside the chip.
    drawWaves(p, QPointF(chip.right() + 38, chip.center().y()), 19, 7.5, 0, 84, QColor(255, 255, 255, 235), 3,
              false);

    // Print lines: the card number and the holder.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    const qreal y = card.bottom() - 66;
    for (int group = 0; group < 4; ++group)
        p.drawRoundedRect(QRectF(card.left() + 48 + group * 78, y, 62, 15), 7.5, 7.5);
    p.setBrush(QColor(255, 255, 255, 130));
    p.drawRoundedRect(QRectF(card.left() + 48, y + 30, 170, 12), 6, 6);
    return img;
}

QImage makeLogo() {
    QImage img = canvas(2794, 686);
    QPainter p(&img);
    prepare(p);
    drawBadge(p, QRectF(24, 24, 638, 638));

    const qreal left = 740;
    const qreal maxWidth = 2794 - left - 70;
    const QString strong = QStringLiteral("RFID");
    const QString rest = QStringLiteral(" Scan Autobus");
    // Fit the wordmark to the banner whatever the fallback font's widths are.
    qreal size = 300;
    for (;;) {
        const QFontMetricsF fm(brandFont(size, true));
        if (fm.horizontalAdvance(strong + rest) <= maxWidth || size < 60) break;
        size -= 2;
    }
    const QFont word = brandFont(size, true);
    const QFontMetricsF fm(word);
    const qreal baseline = 386;

    QPainterPath first;
    first.addText(left, baseline, word, strong);
    QLinearGradient blue(0, baseline - fm.capHeight(), 0, baseline);
    blue.setColorAt(0, kBlueLight);
    blue.setColorAt(1, kBlueDark);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawPath(first);

    QPainterPath second;
    second.addText(left + fm.horizontalAdvance(strong), baseline, word, rest);
    p.setBrush(kSlate);
    p.drawPath(second);

    // Amber rule under the wordmark, echoing the signal in the badge.
    p.setBrush(kAmber);
    p.drawRoundedRect(QRectF(left + 8, baseline + 58, 300, 22), 11, 11);

    QFont tagFont = brandFont(size * 0.40, false);
        QPainterPath tag;
    tag.addText(left + 8 + 300 + 40, baseline + 58 + 11 + QFontMetricsF(tagFont).capHeight() / 2, tagFont,
                QStringLiteral("Convalida card a bordo"));
    p.setBrush(kSlateLight);
    p.drawPath(tag);
    return img;
}

QImage makeIcon(int size) {
    QImage img = canvas(size, size);
    QPainter p(&img);
    prepare(p);
    const qreal margin = size >= 64 ? size * 0.03 : 0;
    drawBadge(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), size < 48);
    return img;
}

// ICO with PNG-compressed entries (Windows Vista and later read them).
QByteArray icoFile(const std::vector<QImage>& images) {
    std::vector<QByteArray> pngs;
    for (const QImage& img : images) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        img.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
        pngs.push_back(data);
    }
    QByteArray out;
    auto put16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    auto put32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    put16(0);
    put16(1);
    put16(static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        out.append(static_cast<char>(w >= 256 ? 0 : w));
        out.append(static_cast<char>(h >= 256 ? 0 : h));
        out.append('\0');  // no palette
        out.append('\0');
        put16(1);   // planes
        put16(32);  // bits per pixel
        put32(static_cast<quint32>(pngs[i].size()));
        put32(offset);
        offset += static_cast<quint32>(pngs[i].size());
    }
    for (const QByteArray& png : pngs) out.append(png);
    return out;
}

bool savePng(const QImage& img, const QString& path) {
    // Straight (not premultiplied) 8-bit RGBA is what the PNG will hold.
    // Light compression: the station decodes these at every start, and the
    // 2794 x 686 banner inflates about twice as fast as at the default level
    // for a file that is still only a few hundred kilobytes.
    const bool ok = img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG", 80);
    std::fprintf(ok ? stdout : stderr, "%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), img.width(),
                 img.height());
    return ok;
}

QImage preview(const QImage& logo, const QImage& bus, const QImage& green, const QImage& red) {
    QImage img(1476, 829, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(245, 245, 245));
    QPainter p(&img);
    prepare(p);
    auto put = [&](const QImage& src, QRectF box) {
        const QSizeF fitted = QSizeF(src.size()).scaled(box.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(box.topLeft(), fitted), src.scaled(fitted.toSize(), Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation));
    };
    put(logo, QRectF(8, 8, 577, 129));
    put(bus, QRectF(440, 484, 354, 337));
    p.setPen(QPen(QColor(200, 200, 200)));
    p.drawLine(816, 0, 816, 829);
    put(green, QRectF(816 + 56, 227, 201, 138));
    put(red, QRectF(816 + 56, 455, 201, 138));
    p.setPen(kSlate);
    p.setFont(brandFont(85, true));
    p.drawText(QPointF(816 + 400, 241 + 95), QStringLiteral("12"));
    p.drawText(QPointF(816 + 400, 455 + 95), QStringLiteral("3"));
    p.setFont(brandFont(32, false));
    p.drawText(QPointF(8, 200 + 36), QStringLiteral("Seleziona Autobus (targa + modello)"));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2 && !(argc == 4 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--preview"))) {
        std::fprintf(stderr, "usage: make_artwork OUTDIR [--preview FILE]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists()) {
        std::fprintf(stderr, "make_artwork: no such folder: %s\n", argv[1]);
        return 2;
    }

    const QImage logo = makeLogo();
    const QImage bus = makeBusWireless();
    const QImage green = makeCard(QColor(0x4C, 0xAF, 0x50), QColor(0x1B, 0x5E, 0x20));
    const QImage red = makeCard(QColor(0xEF, 0x53, 0x50), QColor(0xB7, 0x1C, 0x1C));

    bool ok = savePng(logo, out.filePath("logo.png"));
    ok = savePng(bus, out.filePath("bus_wireless.png")) && ok;
    ok = savePng(green, out.filePath("card_green.png")) && ok;
    ok = savePng(red, out.filePath("card_red.png")) && ok;
    ok = savePng(makeIcon(256), out.filePath("icon.png")) && ok;

    std::vector<QImage> sizes;
    for (int s : {16, 24, 32, 48, 64, 128, 256}) sizes.push_back(makeIcon(s));
    // The same sizes for the desktop's icon theme, each drawn at its own size
    // rather than scaled from the largest, so the small ones stay crisp.
    for (const QImage& icon : sizes) {
        const QString size = QStringLiteral("%1x%1").arg(icon.width());
        const QString dir = QStringLiteral("hicolor/%1/apps").arg(size);
        ok = out.mkpath(dir) && savePng(icon, out.filePath(dir + QStringLiteral("/rfid-scan-autobus.png"))) && ok;
    }
    QFile ico(out.filePath("icon.ico"));
    if (ico.open(QIODevice::WriteOnly) && ico.write(icoFile(sizes)) > 0) {
        std::printf("wrote %s (%zu sizes)\n", qPrintable(ico.fileName()), sizes.size());
    } else {
        std::fprintf(stderr, "FAILED %s\n", qPrintable(ico.fileName()));
        ok = false;
    }

    if (argc == 4) ok = savePng(preview(logo, bus, green, red), QString::fromLocal8Bit(argv[3])) && ok;
    return ok ? 0 : 1;
}
