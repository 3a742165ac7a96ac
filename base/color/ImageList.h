// CImageList: a list of equally sized pictures that buttons and the grid
// draw by index (row images, button faces). The controls never own it.
#pragma once
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <vector>

class QPainter;

class CImageList {
public:
    CImageList() = default;
    explicit CImageList(QSize size) : size_(size) {}

    // Adds a picture (scaled to the list's size when one is set); returns its index.
    int Add(const QPixmap& picture);
    // Cuts a strip of pictures of the list's size out of one picture; returns the count added.
    int AddStrip(const QPixmap& strip);
    int GetImageCount() const { return static_cast<int>(images_.size()); }
    QSize GetImageSize() const { return size_; }
    const QPixmap* Get(int index) const;
    // Draws picture `index` with its top-left corner at `at`; blend50 draws
    // it half transparent (the disabled look of an image without its own
    // disabled picture). Nothing for an index out of range.
    void Draw(QPainter& painter, int index, QPoint at, bool blend50 = false) const;
    void RemoveAll() { images_.clear(); }

private:
    QSize size_;
    std::vector<QPixmap> images_;
};
