/*
 * Builds the dialog and starts a QrLoginPoller at once. Each signal from the poller sets a state
 * text and decides whether the renew button shows. newCode(), done() and the destructor all go
 * through stopAsking(), so at most one poller exists and none outlives the dialog.
 */
#include "login/LoginDialog.h"

#include "login/QrCodeImage.h"
#include "login/QrLoginPoller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace login {

LoginDialog::LoginDialog(bool keyringAnswers, QWidget* parent)
    : QDialog(parent)
    , code(new QLabel(this))
    , state(new QLabel(this))
    , renew(new QPushButton(QStringLiteral("刷新二维码"), this))
{
    setWindowTitle(QStringLiteral("扫码登录"));
    code->setObjectName(QStringLiteral("qrCode"));
    code->setAlignment(Qt::AlignCenter);
    code->setMinimumSize(240, 240);
    state->setObjectName(QStringLiteral("loginState"));
    state->setAlignment(Qt::AlignCenter);
    // Texts of the service and of the keyring are shown as they are, never as markup.
    state->setTextFormat(Qt::PlainText);
    // Stays hidden until a state that offers a new code shows it.
    renew->hide();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(renew);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(code);
    layout->addWidget(state);
    if (!keyringAnswers) {
        auto* note = new QLabel(QStringLiteral("没有可用的系统钥匙环：这次登录只在程序关闭前有效"), this);
        note->setObjectName(QStringLiteral("keyringNote"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    layout->addLayout(buttons);

    connect(renew, &QPushButton::clicked, this, &LoginDialog::newCode);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Asking starts as soon as the dialog is built, before it is shown.
    newCode();
}

LoginDialog::~LoginDialog()
{
    stopAsking();
}

void LoginDialog::done(int result)
{
    // accept() and reject() both come through here, so the poller ends before the dialog closes.
    // The destructor covers a dialog that is deleted without done().
    stopAsking();
    QDialog::done(result);
}

void LoginDialog::stopAsking()
{
    if (!poller)
        return;
    // The signals are cut first. wait() then blocks until the poller's run has returned, so
    // reset() never deletes a running thread.
    poller->disconnect(this);
    poller->stop();
    poller->wait();
    poller.reset();
}

void LoginDialog::newCode()
{
    stopAsking();
    code->clear();
    showState(QStringLiteral("正在获取二维码…"), false);
    // Each code gets a new poller, and with it a new ticket from the service.
    poller = std::make_unique<QrLoginPoller>();
    connect(poller.get(), &QrLoginPoller::codeReady, this, &LoginDialog::showCode);
    connect(poller.get(), &QrLoginPoller::noCode, this, [this] { showState(QStringLiteral("无法获取二维码"), true); });
    connect(poller.get(), &QrLoginPoller::scanned, this,
        [this] { showState(QStringLiteral("已扫码，请在手机上确认"), false); });
    connect(poller.get(), &QrLoginPoller::expired, this, [this] {
        code->clear();
        showState(QStringLiteral("二维码已过期"), true);
    });
    connect(poller.get(), &QrLoginPoller::refused, this, [this] {
        code->clear();
        showState(QStringLiteral("登录失败，请重试"), true);
    });
    connect(poller.get(), &QrLoginPoller::confirmed, this, [this](const service::Login& login) {
        // The receiver gets the login before the dialog closes. accept() reaches done(), whose
        // wait is short because run returns right after confirmed.
        emit loggedIn(login);
        accept();
    });
    poller->start();
}

void LoginDialog::showCode(const QString& url)
{
    // Each module is kModulePixels wide. For example, a code 29 modules wide becomes (29 + 8) × 5
    // = 185 pixels square. An empty url gives a null image.
    const QImage image = qrCodeImage(url.toUtf8(), kModulePixels);
    if (image.isNull()) {
        showState(QStringLiteral("无法获取二维码"), true);
        return;
    }
    code->setPixmap(QPixmap::fromImage(image));
    showState(QStringLiteral("请使用手机客户端扫码"), false);
}

void LoginDialog::showState(const QString& text, bool offerNewCode)
{
    state->setText(text);
    renew->setVisible(offerNewCode);
}

} // namespace login
