/*
 * Serves scripted HTTP replies on a loopback port picked by the system, all on the thread that
 * owns the object. Each accepted socket is reparented to the server, and its bytes build up in
 * buffers_ until the headers and a body of Content-Length bytes have arrived. The request is then
 * parsed, appended to requests_ and paired with the oldest queued reply. A reply marked hold waits
 * in held_ until release(). Any other reply is written at once, after which the connection is
 * closed.
 */
#include "support/FakeHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

FakeHttpServer::FakeHttpServer() : server_(new QTcpServer(this)) {
    // Port 0 asks the system for a free port, which baseURL() reads back through serverPort().
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several queued connections, so the loop drains
        // them all.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The buffer entry is dropped so it cannot outlive its socket. deleteLater() is
                // used because this runs inside the socket's own signal.
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeHttpServer::~FakeHttpServer() = default;

QString FakeHttpServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort());
}

void FakeHttpServer::enqueue(Reply reply) { script_.append(std::move(reply)); }

void FakeHttpServer::release() {
    // Swapping the list out empties held_ first, so heldCount() drops to zero and each held reply
    // is answered at most once. The QPointer is null for sockets already deleted after a
    // disconnect, and those are skipped.
    const auto held = std::exchange(held_, {});
    for (const auto& [socket, reply] : held)
        if (socket) answer(socket, reply);
}

void FakeHttpServer::onReadable(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;  // headers not complete yet

    Request request;
    // Lines are split on '\n' and trimmed, which also strips the '\r' of each CRLF.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("content-length").toLongLong();
    // With "Content-Length: 5" and only "hel" after the blank line, 3 < 5 and the code waits for
    // the next readyRead. A missing header gives length 0.
    if (buffer.size() - (end + 4) < length) return;  // the body is still arriving
    request.body = buffer.mid(end + 4, length);
    buffer.clear();
    requests_.append(request);

    // Replies are consumed first in, first out. An empty script yields status 599.
    Reply reply = script_.isEmpty() ? Reply{599, "no scripted reply"} : script_.takeFirst();
    if (reply.before) reply.before();
    if (reply.hold) held_.append({QPointer<QTcpSocket>(socket), reply});
    else answer(socket, reply);
}

void FakeHttpServer::answer(QTcpSocket* socket, const Reply& reply) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    response += "Content-Type: application/json\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += reply.body;
    socket->write(response);
    socket->disconnectFromHost();  // after the bytes are written
}
