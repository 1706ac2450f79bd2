#pragma once
#include <QPixmap>
#include <QString>
#include <QWidget>

// The size a picture is drawn at in a box: as large as fits with its
// proportions kept. A picture wider than tall takes the box's width first
// and gives way to the height only when it would overflow; any other takes
// the height first. Fractions are cut off, never rounded up, so that 513 x 353
// in 201 x 138 fills the width exactly.
QSize fitPicture(QSize picture, QSize box);

// A picture scaled to fit its box, anchored at the box's top-left corner.
// To assistive technology it is an image, named by what it shows.
class PictureBox : public QWidget {
public:
    PictureBox(const QString& resource, const QString& shows, QWidget* parent);

    QSize pictureSize() const { return pictureSize_; }
    QSize drawnSize() const { return fitPicture(pictureSize_, size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString resource_;
    QSize pictureSize_; // read from the file's header alone
    // The picture at its drawn size in device pixels, decoded straight to
    // that size on the first paint at it. The 2794 x 686 banner decoded
    // whole, then scaled, took most of the station's start-up and 8 MB.
    QPixmap scaled_;
};
