/*
 * Turns each accepted socket into a connection that manages itself and passes its one request to
 * the service.
 */
#include "HttpServer.h"

#include "HttpConnection.h"
#include "LiveService.h"

#include <QTcpSocket>

namespace livesim {

HttpServer::HttpServer(LiveService& service, QObject* parent)
    : QTcpServer(parent)
    , m_service(service)
{ }

void HttpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The result of new is not kept: per its header, the connection owns the socket and deletes
    // itself once the socket closes.
    new HttpConnection(
        socket,
        [this](const HttpRequest& request, HttpConnection* connection) { m_service.handle(request, connection); },
        this);
}

} // namespace livesim
