#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

/// The channel that keeps one instance of the application per user and cloud account: the first
/// process holds a lock file and listens on a local socket beside it, in the user's private
/// runtime folder; a later one hands its request over that socket and reads one answer line.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    /// The answer of an instance that shows windows, and of one that only serves git.
    static const QString windowAnswer;
    static const QString headlessAnswer;

    /// The request of a plain launch, and the prefix of one that hands a share link over.
    static const QString showRequest;
    static const QString joinRequestPrefix;

    /// The lock and socket paths, without extension, for the cloud directory and account.
    static QString defaultPath(const QString& cloudDirectory, const QString& accountName);

    explicit InstanceChannel(QString path, QObject* parent = nullptr);
    ~InstanceChannel() override;

    /// Takes the channel: true when no other instance holds it, and this one now listens.
    bool claim();
    /// As a later instance: sends the request and gives the running instance's answer, or none
    /// when it did not answer in time.
    std::optional<QString> handOver(const QString& request, int timeoutMilliseconds = 5000) const;

    /// Answers each request the running instance gets; called on the main thread.
    std::function<QString(const QString& request)> onRequest;

    QString socketPath() const { return path_ + QStringLiteral(".socket"); }

private:
    void serveNextConnection();

    QString path_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
};
