// Precompiled for the sources that use Qt's painting layer (no widgets):
// the Qt headers most of them include, not all of Qt (a larger header costs
// more to load than most sources spend parsing what they use).
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>
