// Kestrin: the notebook program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral(u"Kestrin"));
    auto* label = new QLabel(QStringLiteral(u"俳句帳"), &w);
    label->setAlignment(Qt::AlignCenter);
    w.setCentralWidget(label);
    w.resize(800, 600);
    w.show();
    return app.exec();
}
