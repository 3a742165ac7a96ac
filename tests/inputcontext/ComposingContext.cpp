// An input method for the offscreen suites (QT_IM_MODULE=composing, found
// through QT_PLUGIN_PATH): it composes the text a test hands it into the
// focused field, as preedit text, and commits it to the object that has the
// focus when the application asks for a commit, as the input methods of the
// desktop do. A reset drops the composition. The test reaches it through the
// application's property "composingInputContext":
//   compose(QString) -> bool   composes into the focused field
//   composing() -> QString     the text still being composed
//   commits() -> int           how often the application asked for a commit
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QVariant>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatforminputcontextplugin_p.h>
#include <utility>

namespace {

class ComposingContext : public QPlatformInputContext {
    Q_OBJECT
public:
    ComposingContext()
    {
        QCoreApplication::instance()->setProperty("composingInputContext",
                                                  QVariant::fromValue(static_cast<QObject*>(this)));
    }

    bool isValid() const override { return true; }
    void reset() override { preedit_.clear(); }
    void commit() override
    {
        ++commits_;
        const QString text = std::exchange(preedit_, QString());
        QObject* focus = QGuiApplication::focusObject();
        if (text.isEmpty() || !focus) return;
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(focus, &event);
    }

    Q_INVOKABLE bool compose(const QString& text)
    {
        QObject* focus = QGuiApplication::focusObject();
        if (!focus) return false;
        preedit_ = text;
        QInputMethodEvent event(text, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, text.size(), 1)});
        QCoreApplication::sendEvent(focus, &event);
        return true;
    }
    Q_INVOKABLE QString composing() const { return preedit_; }
    Q_INVOKABLE int commits() const { return commits_; }

private:
    QString preedit_;
    int commits_ = 0;
};

class ComposingContextPlugin : public QPlatformInputContextPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformInputContextFactoryInterface_iid FILE "composing.json")
public:
    QPlatformInputContext* create(const QString& key, const QStringList&) override
    {
        return key.compare(QLatin1String("composing"), Qt::CaseInsensitive) == 0 ? new ComposingContext : nullptr;
    }
};

}  // namespace

#include "ComposingContext.moc"
