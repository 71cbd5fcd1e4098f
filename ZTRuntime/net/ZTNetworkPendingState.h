// One request of the HTTP client from its start to its end: the reply it runs on, its type, the
// functors its completion calls, its file and credentials, and whether it has finished.
#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

class QIODevice;

namespace zentrel {

class ZTNetworkPendingState : public QObject
{
    Q_OBJECT
public:
    // The numbers are those the diagnostic listing prints; 5 and 7 are not used.
    enum PendingType {
        Download = 0,
        DownloadToFile = 1,
        DownloadAsync = 2,
        DownloadToFileAsync = 3,
        Exists = 4,
        Post = 6,
        PostFileAsync = 8,
        DownloadDataAsync = 9,
        DownloadToFileDataAsync = 10,
    };

    using DoneFunctor = std::function<void(bool)>;
    using DataFunctor = std::function<void(const QByteArray &data, DoneFunctor done)>;
    using FinishedFunctor = std::function<void(QNetworkReply *reply)>;
    using ErrorFunctor = std::function<void(QNetworkReply *reply, const QString &errorText)>;

    ZTNetworkPendingState(int type, FinishedFunctor finished, ErrorFunctor error, const QString &fileName,
                          const QString &userName, const QString &password, QNetworkReply *reply);
    ZTNetworkPendingState(int type, FinishedFunctor finished, ErrorFunctor error, const QString &fileName,
                          qint64 startOffset, qint64 maxLength, const QString &userName,
                          const QString &password, QNetworkReply *reply);
    ZTNetworkPendingState(int type, DataFunctor data, ErrorFunctor error, const QString &fileName,
                          const QString &userName, const QString &password, QNetworkReply *reply);
    ZTNetworkPendingState(int type, const QString &fileName, const QString &userName, const QString &password,
                          QNetworkReply *reply);
    ~ZTNetworkPendingState() override;

    void attachReply(QNetworkReply *reply);
    void finish(bool success);
    void addFinishedFunctor(DoneFunctor functor) { _finishedFunctors.append(std::move(functor)); }
    void prependFinishedFunctor(DoneFunctor functor) { _finishedFunctors.prepend(std::move(functor)); }

    QNetworkReply *reply() const { return _reply.data(); }
    QByteArray readAll();
    int type() const { return _type; }
    bool isFileType() const;
    QIODevice *device() const { return _device; }
    QString userName() const { return _userName; }
    QString password() const { return _password; }
    bool hasCredentials() const { return !_userName.isEmpty() || !_password.isEmpty(); }

    bool succeeded() const;
    bool isHttpSuccess() const;
    bool hasError() const;
    bool canRetry() const;
    int retryCount() const { return _retryCount; }
    // A reply that ended without error before its Content-Length: Qt can end one so after
    // sending the request again on its own.
    bool checkBodyLength();
    bool isFinished() const;
    bool finishedSuccessfully() const { return _success; }

    QString errorText() const;
    // where: what the request was for, in the words of its reader ("the download of <address>").
    void reportError(const QString &where) const;

    bool waitForFinished();
    bool waitForState();
    // The program's own abort: the cancel it causes is not reported.
    void abort();
    void dumpRequest() const;

    bool isDataUploadSuccess(QString &errorMessage) const;
    bool processDataUploadResult(bool serviceHost, bool report, const QString &fileName, QString &message);

    static bool isRedirect(const QNetworkReply *reply);
    static bool isHttpSuccess(const QNetworkReply *reply);
    static QString replyErrorText(const QNetworkReply *reply);
    static QString httpStatusText(int status);
    // Marks an abort as the program's own, then aborts.
    static void abortReply(QNetworkReply *reply);
    static bool wasAbortedByProgram(const QNetworkReply *reply);
    // Qt ends a transfer that timed out with the same error as an abort: an unmarked cancel.
    static bool isTimedOut(const QNetworkReply *reply);

signals:
    void readyRead();
    void metaDataChanged();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

public slots:
    void handleReadyRead();

private:
    friend class ZTNetwork;
    void initialise(int type, const QString &userName, const QString &password);
    bool deviceHasError() const;

    QPointer<QNetworkReply> _reply;
    QString _errorText;
    DataFunctor _dataFunctor;
    FinishedFunctor _finishedFunctor;
    ErrorFunctor _errorFunctor;
    QList<DoneFunctor> _finishedFunctors;
    QString _userName;
    QString _password;
    QIODevice *_device = nullptr;
    int _type = Download;
    quint8 _retryCount = 0;
    qint64 _replyBytes = 0;
    QByteArray _chunk;  // file transfers only
    bool _shortBody = false;
    bool _hasRunnables = false;
    bool _finished = false;
    bool _success = false;
    // Host and port of the first request: only they get the credentials.
    QString _originHost;
    int _originPort = -1;
    QMetaObject::Connection _stateReadyRead;
    QMetaObject::Connection _stateMetaDataChanged;
};

using ZTNetworkPendingPointer = QSharedPointer<ZTNetworkPendingState>;

} // namespace zentrel
