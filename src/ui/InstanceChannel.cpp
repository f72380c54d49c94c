/*
 * Lets the first process on a path act as server and later ones as clients. A launch calls
 * claim(); on true it holds the lock and serves requests, on false it can call handOver(), which
 * writes one line and waits for one line back. Lock and socket names both come from the same path,
 * so two processes meet only when they use the same one.
 */
#include "ui/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

const QString InstanceChannel::windowAnswer = QStringLiteral("window");
const QString InstanceChannel::headlessAnswer = QStringLiteral("headless");
const QString InstanceChannel::showRequest = QStringLiteral("show");
const QString InstanceChannel::joinRequestPrefix = QStringLiteral("join ");

namespace {

// A request is one line; a share link is far shorter.
constexpr qint64 requestLimit = 64 * 1024;

QString privateFolder() {
    // XDG_RUNTIME_DIR is the user's own (mode 0700); Qt falls back to a private folder in /tmp.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the user id keeps the folders of two users apart.
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/vorlane-") + QString::number(::getuid());
    QDir().mkpath(folder);
    return folder;
}

bool readLine(QLocalSocket& socket, QByteArray& line, QDeadlineTimer deadline) {
    while (!socket.canReadLine()) {
        // More than 64 KiB without a newline ends the wait. The deadline covers the whole line, so
        // a peer that sends it in small parts gains no extra time.
        if (socket.bytesAvailable() > requestLimit) return false;
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
    }
    line = socket.readLine(requestLimit).trimmed();
    return true;
}

} // namespace

QString InstanceChannel::defaultPath(const QString& cloudDirectory, const QString& accountName) {
    // The newline keeps the two parts distinct: "a" with "bc" and "ab" with "c" would otherwise
    // give the same key.
    const QByteArray key = (cloudDirectory + u'\n' + accountName).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16);
    return privateFolder() + QStringLiteral("/vorlane-") + QString::fromLatin1(digest);
}

InstanceChannel::InstanceChannel(QString path, QObject* parent)
    : QObject(parent),
      path_(std::move(path)),
      lock_(path_ + QStringLiteral(".lock")) {
    // Zero turns off the age limit, so a lock held for a long time by a running process does not
    // count as stale.
    lock_.setStaleLockTime(0);
}

InstanceChannel::~InstanceChannel() {
    if (server_) server_->close();
}

bool InstanceChannel::claim() {
    // The lock decides who is first, so that two launches at once cannot both listen; a lock
    // left by a process that ended is taken over.
    if (!lock_.tryLock(0)) return false;
    // Only the lock's holder gets here, so a socket file of this name is a leftover, and listen()
    // would fail on it as an address in use.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        // The lock is held even so: this process stays the first one and runs on without serving
        // requests.
        qWarning("Cannot listen on %s: %s", qPrintable(socketPath()), qPrintable(server_->errorString()));
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::serveNextConnection);
    return true;
}

void InstanceChannel::serveNextConnection() {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        connection->setParent(this);
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
            // A request can arrive in parts: after "sh" the slot returns and leaves the bytes
            // buffered, and after "ow" and a newline it reads "show".
            if (!connection->canReadLine()) {
                if (connection->bytesAvailable() > requestLimit) connection->abort();
                return;
            }
            const QString request = QString::fromUtf8(connection->readLine(requestLimit).trimmed());
            const QString answer = onRequest ? onRequest(request) : windowAnswer;
            connection->write(answer.toUtf8() + '\n');
            connection->flush();
            // Qt closes the connection only after the pending answer bytes are written.
            connection->disconnectFromServer();
        });
    }
}

std::optional<QString> InstanceChannel::handOver(const QString& request, int timeoutMilliseconds) const {
    const QDeadlineTimer deadline(timeoutMilliseconds);
    QLocalSocket socket;
    // The running instance may hold the lock a moment before it listens.
    for (;;) {
        // Tried again about every 50 ms. Connecting, writing and reading share one deadline: 2000
        // ms spent connecting leaves 3000 of the default 5000 for the rest.
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0)))) break;
        if (deadline.hasExpired()) return std::nullopt;
        QThread::msleep(50);
    }
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0)))) return std::nullopt;
    QByteArray answer;
    if (!readLine(socket, answer, deadline)) return std::nullopt;
    return QString::fromUtf8(answer);
}
