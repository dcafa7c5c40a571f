#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 for widget tests: answers each request path with a
// canned status and body, or never answers (to test bounded waits), or answers with a stream
// that stays open for what the test sends later; and keeps a log of the paths with their
// queries. It runs on the thread that made it, so the blocking requests the tile makes on the
// GUI thread are served by their own local event loop.
class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool hang = false;
        int delayMs = 0; // the answer goes out this long after the request came
        // The body goes out at once under a length far beyond it, and the connection stays
        // open: a download that goes on for as long as the test feeds it.
        bool stream = false;
        // The body trickles out at this rate, a tenth of it every 100 ms, after the head went
        // out at once (a host on a bad line); 0 sends it whole.
        int bytesPerSecond = 0;
    };

    LoopbackServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, &LoopbackServer::accept);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // Answer requests whose path is path (queries are ignored when matching).
    void setAnswer(const QString& path, const Answer& answer) { answers.insert(path, answer); }

    // Sends data down every stream of path that the client still holds open.
    void feed(const QString& path, const QByteArray& data)
    {
        for (const QPointer<QTcpSocket>& socket : streams.value(path))
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->write(data);
    }

    // The streams of path that the client still holds open.
    int openStreams(const QString& path) const
    {
        int open = 0;
        for (const QPointer<QTcpSocket>& socket : streams.value(path))
            open += socket && socket->state() == QAbstractSocket::ConnectedState;
        return open;
    }

    QStringList log; // "path?query" of every request, in order
    int unanswered = 0; // requests whose (delayed) answer has not gone out yet
    int mostUnanswered = 0; // the most of them at one time

private:
    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        pending.remove(socket);
        const QUrl url(QString::fromLatin1(requestLine.value(1)));
        log << url.toString(QUrl::FullyEncoded);
        const Answer answer = answers.value(url.path(), Answer {404, QByteArray("not found"), false});
        if (answer.hang)
            return;
        if (answer.stream) {
            socket->write("HTTP/1.1 " + QByteArray::number(answer.status)
                + " X\r\nContent-Length: 1000000000\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n"
                + answer.body);
            streams[url.path()] << QPointer<QTcpSocket>(socket);
            return;
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status)
            + " X\r\nContent-Length: " + QByteArray::number(answer.body.size())
            + "\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + answer.body;
        ++unanswered;
        mostUnanswered = qMax(mostUnanswered, unanswered);
        const auto send = [this, socket, reply, answer] {
            if (answer.bytesPerSecond <= 0) {
                --unanswered;
                socket->write(reply);
                socket->disconnectFromHost();
                return;
            }
            trickle(socket, reply, 0, int(reply.size() - answer.body.size()), qMax(1, answer.bytesPerSecond / 10));
        };
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, Qt::PreciseTimer, socket, send);
        else
            send();
    }

    // Sends reply from byte from on: up to head at once, then piece more every 100 ms until it
    // is out.
    void trickle(QTcpSocket* socket, const QByteArray& reply, int from, int upTo, int piece)
    {
        socket->write(reply.mid(from, upTo - from));
        if (upTo >= reply.size()) {
            --unanswered;
            socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(100, Qt::PreciseTimer, socket, [this, socket, reply, upTo, piece] {
            trickle(socket, reply, upTo, qMin(int(reply.size()), upTo + piece), piece);
        });
    }

    QTcpServer server;
    QHash<QString, Answer> answers;
    QHash<QTcpSocket*, QByteArray> pending;
    QHash<QString, QList<QPointer<QTcpSocket>>> streams;
};
