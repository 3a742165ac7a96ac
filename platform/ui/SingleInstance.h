// One running copy of a program per user: a lock file (QLockFile) says
// who runs, a local socket (QLocalServer/QLocalSocket) carries a later
// start's request to the running copy, which then brings its main window to
// the front.
//
//   ui::SingleInstance instance(QStringLiteral("Kestrin"));
//   if (!instance.acquire()) return 0;      // the running copy was told
//   QObject::connect(&instance, &ui::SingleInstance::activationRequested,
//                    &mainWindow, [&] { ui::bringToFront(&mainWindow); });
//
// The files live in the user's runtime folder ($XDG_RUNTIME_DIR, else the
// temporary folder), named after the key and the user id. A lock left by a
// copy that died is taken over. The lock is held until the object goes.
#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QWidget;

namespace ui {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket go (empty: the runtime folder).
    explicit SingleInstance(const QString& key, const QString& folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // true: this is the first copy; it now listens for later starts.
    // false: another copy runs and has answered that it came to the front,
    // or it held its lock without answering for the whole ending wait.
    // A copy that does not answer is taken to be ending: its lock is waited
    // for, and once free this copy is the first.
    bool acquire();
    // How long acquire waits for the lock of a copy that does not answer.
    void setEndingWait(int ms) { endingWaitMs_ = ms; }
    // Decides, when a later start asks, whether this copy answers (it came
    // to the front) or stays silent (it is ending). Without one it answers.
    void setActivationFilter(std::function<bool()> filter) { filter_ = std::move(filter); }
    bool isPrimary() const { return primary_; }

    QString lockPath() const { return lockPath_; }
    QString socketPath() const { return socketPath_; }

signals:
    // A later start asked this copy to come to the front (and the filter
    // let it answer).
    void activationRequested();

private:
    void acceptConnection();
    bool tellPrimary();
    bool becomePrimary();

    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
    int endingWaitMs_ = 20000;
    std::function<bool()> filter_;
};

// The lock file that the first copy of key holds while it runs (folder
// empty: the runtime folder). Another program (the restart helper) waits on
// it to learn that the copy has ended.
QString instanceLockPath(const QString& key, const QString& folder = QString());

// Brings a window to the front: restored when minimised, else raised and
// activated.
void bringToFront(QWidget* window);

}  // namespace ui
