#pragma once

#include "service/Login.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;

namespace login {

class QrLoginPoller;

// "扫码登录": the QR code of the service's login page, what has become of it, a button for a
// new code once it expired, and a cancel button. Asking stops when the dialog closes; a
// confirmed login is handed over by loggedIn() and closes the dialog.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    // keyringAnswers false: the dialog says that the login will last for this run only.
    explicit LoginDialog(bool keyringAnswers, QWidget* parent = nullptr);
    ~LoginDialog() override;

    void done(int result) override;

    static constexpr int kModulePixels = 5;

signals:
    void loggedIn(const service::Login& login);

private:
    // Drops the old code and asks for a new one.
    void newCode();
    void showCode(const QString& url);
    void showState(const QString& text, bool offerNewCode);
    void stopAsking();

    QLabel* code;
    QLabel* state;
    QPushButton* renew;
    std::unique_ptr<QrLoginPoller> poller;
};

} // namespace login
