/*
 * Collects pictures of one common size and paints them by index. The size comes from the
 * constructor or else from the first picture or strip added, and RemoveAll leaves it in place.
 */
#include "base/color/ImageList.h"

#include <QPainter>

int CImageList::Add(const QPixmap& picture)
{
    if (size_.isEmpty()) size_ = picture.size();
    images_.push_back(picture.size() == size_
                          ? picture
                          : picture.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return static_cast<int>(images_.size()) - 1;
}

int CImageList::AddStrip(const QPixmap& strip)
{
    // Without a set size the strip is cut into squares of its height: 70 by 16 yields four
    // pictures, and the last 6 pixel columns are dropped.
    if (size_.isEmpty()) size_ = QSize(strip.height(), strip.height());
    if (size_.width() <= 0) return 0;
    int added = 0;
    for (int x = 0; x + size_.width() <= strip.width(); x += size_.width()) {
        images_.push_back(strip.copy(x, 0, size_.width(), size_.height()));
        ++added;
    }
    return added;
}

const QPixmap* CImageList::Get(int index) const
{
    if (index < 0 || index >= static_cast<int>(images_.size())) return nullptr;
    return &images_[static_cast<size_t>(index)];
}

void CImageList::Draw(QPainter& painter, int index, QPoint at, bool blend50) const
{
    const QPixmap* pm = Get(index);
    if (!pm) return;
    if (blend50) {
        painter.save();
        painter.setOpacity(painter.opacity() * 0.5);
        painter.drawPixmap(at, *pm);
        painter.restore();
    } else {
        painter.drawPixmap(at, *pm);
    }
}
