// CPlenarPageView: one page view of the collection programs' main windows
// (a white-framed area the window draws a page into). The window hands it
// a drawing callback; the view calls it with its painter and client
// rectangle on every paint.
#pragma once
#include <QWidget>
#include <functional>

class CPlenarPageView : public QWidget {
    Q_OBJECT
public:
    using DrawFunc = std::function<void(QPainter&, const QRect&)>;

    explicit CPlenarPageView(QWidget* parent = nullptr);
    void SetDraw(DrawFunc draw) { draw_ = std::move(draw); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawFunc draw_;
};
