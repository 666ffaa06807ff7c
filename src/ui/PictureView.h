// PictureView.h: the main window's client area. Paints the picture at its natural size from the
// top-left corner on white, cut off at the edges, never scaled. The image it paints is built
// once from the picture's canonical rows and kept until PictureChanged, so a repaint costs only
// the exposed area, whatever the picture's size.
#pragma once

#include <QImage>
#include <QWidget>

namespace pixelbay {

struct Picture;

// The picture as a top-row-first BGR888 image (a deep copy), or a null image when there is no
// picture or no memory for the copy.
QImage PictureImage(const Picture& picture);

class PictureView final : public QWidget {
    Q_OBJECT

public:
    explicit PictureView(const Picture& picture, QWidget* parent = nullptr);

    // The picture was loaded, released or changed: rebuild the image at the next paint and
    // repaint the whole area.
    void PictureChanged();

    // How many times the image was built (each build copies the whole picture).
    int imageBuilds() const { return imageBuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Picture& picture_;
    QImage image_;
    bool stale_ = true;
    int imageBuilds_ = 0;
};

}  // namespace pixelbay
