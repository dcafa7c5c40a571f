#pragma once

#include <QTcpServer>

namespace livesim {

class LiveService;

// Accepts HTTP connections on loopback and gives each request to the service.
class HttpServer : public QTcpServer
{
    Q_OBJECT

public:
    HttpServer(LiveService& service, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    LiveService& m_service;
};

} // namespace livesim
