#include "platform/ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <unistd.h>

#include <algorithm>

namespace ui {

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

QString SafeName(const QString& key)
{
    QString out;
    for (const QChar c : key)
        out += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c
                                                                                      : QLatin1Char('_');
    return out + QLatin1Char('-') + QString::number(getuid());
}

QString RuntimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString instanceBase(const QString& key, const QString& folder)
{
    const QString dir = folder.isEmpty() ? RuntimeFolder() : folder;
    return QDir(dir).filePath(SafeName(key));
}

}  // namespace

QString instanceLockPath(const QString& key, const QString& folder)
{
    return instanceBase(key, folder) + QStringLiteral(".lock");
}

SingleInstance::SingleInstance(const QString& key, const QString& folder, QObject* parent)
    : QObject(parent)
{
    lockPath_ = instanceLockPath(key, folder);
    socketPath_ = instanceBase(key, folder) + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance()
{
    if (server_) {
        server_->close();
        QLocalServer::removeServer(socketPath_);
    }
    if (lock_) lock_->unlock();
}

bool SingleInstance::acquire()
{
    if (primary_) return true;
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Only a lock whose process is gone is stale, however old it is.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            if (tellPrimary()) return false;
            // No answer: the running copy is ending (its window closed, it
            // still writes). This start goes on once its lock is free.
            if (!lock_->tryLock(std::max(0, endingWaitMs_))) return false;
            return becomePrimary();
        }
        // No lock can be made here (the folder is not writable): run
        // without the channel rather than not at all.
        primary_ = true;
        return true;
    }
    return becomePrimary();
}

bool SingleInstance::becomePrimary()
{
    primary_ = true;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath_);  // left by a copy that died; we hold the lock
    if (server_->listen(socketPath_)) {
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    }
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray data = socket->readAll();
            if (data.contains(kActivate) && (!filter_ || filter_())) {
                emit activationRequested();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::tellPrimary()
{
    // The first copy may hold the lock but not listen yet: try for a while.
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(500)) {
            // Only the answer tells that the copy came to the front; a copy
            // that is ending takes the request without one.
            socket.write(kActivate);
            if (!socket.waitForBytesWritten(1000)) return false;
            QByteArray reply;
            QDeadlineTimer answer(2000);
            while (!reply.contains(kAnswer) && !answer.hasExpired() &&
                   socket.state() == QLocalSocket::ConnectedState) {
                if (socket.waitForReadyRead(int(std::max<qint64>(1, answer.remainingTime()))))
                    reply += socket.readAll();
            }
            reply += socket.readAll();
            return reply.contains(kAnswer);
        }
        QThread::msleep(50);
    }
    return false;
}

void bringToFront(QWidget* window)
{
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace ui
