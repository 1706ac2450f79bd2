/*
 * Fits a picture resource to its box: the size read at construction goes through fitPicture, and
 * paintEvent decodes at the result and keeps it for later paints.
 */
#include "window/PictureBox.h"

#include "window/AccessibleRole.h"

#include <QImageReader>
#include <QPainter>

#include <cmath>

QSize fitPicture(QSize picture, QSize box)
{
    // An unreadable picture's size is invalid and so counts as empty; this also keeps a zero
    // height out of the division.
    if (picture.isEmpty() || box.isEmpty())
        return {0, 0};
    const double aspect = double(picture.width()) / picture.height();
    int w, h;
    if (picture.width() > picture.height()) {
        w = box.width();
        h = int(std::trunc(box.width() / aspect));
        // 2794 x 686 in 577 x 129 gives h = 141, too tall, so h becomes 129 and w 525.
        if (h > box.height()) {
            h = box.height();
            w = int(std::trunc(box.height() * aspect));
        }
    } else {
        h = box.height();
        w = int(std::trunc(box.height() * aspect));
        if (w > box.width()) {
            w = box.width();
            h = int(std::trunc(box.width() / aspect));
        }
    }
    return {w, h};
}

PictureBox::PictureBox(const QString& resource, const QString& shows, QWidget* parent)
    : QWidget(parent), resource_(resource), pictureSize_(QImageReader(resource).size())
{
    setAccessibleName(shows);
    setAccessibleRole(this, QAccessible::Graphic);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(drawnSize()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    if (scaled_.size() != pixels) {
        QImageReader reader(resource_);
        reader.setScaledSize(pixels);
        scaled_ = QPixmap::fromImage(reader.read());
        // A null pixmap measures 0 x 0, so the next paint tries the decode again.
        if (scaled_.isNull())
            return;
        // Without this the painter would take device pixels for logical ones and draw too large on
        // scaled screens.
        scaled_.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), scaled_);
}
