#pragma once

#include "service/Login.h"

#include <QThread>
#include <atomic>

namespace login {

// The QR login on a thread of its own: asks for a code, then asks about once a second how far
// it has come, until it is confirmed, expires (the service's word, or kLifetimeMs without one)
// or stop() is called. A confirmed login is asked for its account's name before it is handed
// over. Every request is bounded; stop() ends a wait within a tenth of a second.
class QrLoginPoller : public QThread
{
    Q_OBJECT
public:
    explicit QrLoginPoller(QObject* parent = nullptr);
    ~QrLoginPoller() override;

    // Thread-safe.
    void stop();

    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kLifetimeMs = 180000;

signals:
    void codeReady(const QString& url);
    void noCode(const QString& why);
    void scanned();
    void expired();
    void confirmed(const service::Login& login);
    // Confirmed, but the answer did not hold a usable login.
    void refused();

protected:
    void run() override;

private:
    // Waits ms unless stopped first; false when stopped.
    bool pause(int ms);

    std::atomic<bool> keepGoing {true};
};

} // namespace login
