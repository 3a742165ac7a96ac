#include "platform/ui/ComposingCommit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPointer>

namespace {

class ComposingCommit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::InputMethod:
            // Which object shows text being composed: the input method sends
            // its preedit text to the focused object, and an empty one when
            // the composition is committed or given up.
            if (static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty()) {
                if (composing_ == watched) composing_ = nullptr;
            } else {
                composing_ = watched;
            }
            break;
        case QEvent::Shortcut:
            // Sent to the shortcut's owner only when the shortcut is taken.
            Commit();
            break;
        case QEvent::FocusAboutToChange:
            // The menu bar takes the keyboard (Alt alone): Qt commits at no
            // focus change to a menu, and once the menu bar has the focus a
            // commit would go to it, not to the field.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) Commit();
            break;
        case QEvent::ContextMenu:
            // A field's menu opened by its key: its copy and cut take what
            // the writer sees. A click that opens it commits by itself.
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) Commit();
            break;
        default: break;
        }
        return false;
    }

private:
    // Only where the focused object shows text being composed: with
    // nothing to commit the input method is left alone (under fcitx5 a
    // commit asked at a box's answer let the answering key's repeats type
    // into the window beneath, a few holds in thirty).
    void Commit()
    {
        QObject* focus = QGuiApplication::focusObject();
        if (!focus || focus != composing_) return;
        QGuiApplication::inputMethod()->commit();
    }

    QPointer<QObject> composing_;
};

}  // namespace

void ui::CommitComposingAtKeyCommands()
{
    static QPointer<ComposingCommit> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new ComposingCommit(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
