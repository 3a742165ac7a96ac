/*
 * Draws a white one-pixel frame around the whole widget, then runs the window's drawing callback
 * if one is set.
 */
#include "collection/PageView.h"

#include <QPainter>

CPlenarPageView::CPlenarPageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPlenarPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.setPen(Qt::white);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    if (draw_) draw_(painter, r);
}
