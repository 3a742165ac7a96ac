#include "platform/ui/AltKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

// Whether the widget is a field, which inserts the text of the keys it gets
// (a read-only one inserts nothing anyway).
bool TakesTypedText(const QObject* object)
{
    // An editable combo box hands the keys it does not use to its field.
    if (const auto* combo = qobject_cast<const QComboBox*>(object)) return combo->isEditable();
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object) ||
           qobject_cast<const QTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

int g_beeps = 0;

class AltKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // GroupSwitch is AltGr, also where the layout gives it Alt as well.
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        if (!(modifiers & Qt::AltModifier) || (modifiers & Qt::GroupSwitchModifier)) return false;
        if (key->text().isEmpty() || !TakesTypedText(watched)) return false;
        // The field gets the key as ever, only without its text: its key
        // forward and its own keys come first (the widget's own event
        // handling, which runs after this filter), and Qt hands the key on
        // to the field's parents as for the key itself. The key's own event
        // goes no further.
        QKeyEvent bare(key->type(), key->key(), modifiers, key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), QString(), key->isAutoRepeat(), key->count(), key->device());
        bare.setTimestamp(key->timestamp());
        bare.setAccepted(key->isAccepted());
        QCoreApplication::sendEvent(watched, &bare);
        if (!bare.isAccepted()) {
            ++g_beeps;
            QApplication::beep();
        }
        key->accept();
        return true;
    }
};

}  // namespace

void ui::TypeNothingWithAlt()
{
    static QPointer<AltKeys> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new AltKeys(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

int ui::AltKeyBeeps() { return g_beeps; }
