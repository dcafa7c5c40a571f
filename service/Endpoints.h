#pragma once

#include <QString>
#include <optional>

namespace service {

// How the program speaks to the live service (the "protocol" key of utils/endpoints.json).
enum class Protocol {
    Auto, // the classic requests first; today's form once the service refuses them
    Classic, // the classic requests only
    Current, // today's form from the start
};

// "auto", "classic", "current"; nothing for any other text.
std::optional<Protocol> protocolFromText(const QString& text);

// Every web address the program talks to. Read once at start from the optional
// utils/endpoints.json beside the executable and handed to whatever needs an address,
// so that a test or a demo can point the whole program at a local stand-in.
struct Endpoints
{
    QString liveApi = QStringLiteral("https://api.live.bilibili.com");
    QString mainApi = QStringLiteral("https://api.bilibili.com");
    // The account login (QR code).
    QString passport = QStringLiteral("https://passport.bilibili.com");
    QString roomPage = QStringLiteral("https://live.bilibili.com");
    QString danmaku = QStringLiteral("wss://broadcastlv.chat.bilibili.com:2245/sub");
    // The list is read from the hosting page of the file (its line-numbered table), not the raw file.
    QString vtbList = QStringLiteral("https://github.com/vistomar/vistomar/blob/main/utils/vtb.csv");
    QString donorList = QStringLiteral("https://github.com/vistomar/vistomar/blob/main/docs/donors.md");
    QString paymentImage = QStringLiteral("https://raw.githubusercontent.com/vistomar/vistomar/main/docs/pay.jpg");
    QString introVideo = QStringLiteral("https://github.com/vistomar/vistomar#readme");
    QString sourceRepository = QStringLiteral("https://github.com/vistomar/vistomar");
    QString releasePage = QStringLiteral("https://github.com/vistomar/vistomar/releases");
    // How to speak to the live service: "auto", "classic" or "current" (see ProtocolForm).
    QString protocol = QStringLiteral("auto");

    // Reads the file at path. A missing file gives the defaults silently; an unreadable
    // file, a value that is not an object or a key whose value is not text falls back to
    // the default for what is wrong, with one line on standard output.
    static Endpoints load(const QString& path);

    // The endpoints read at start (defaults until setCurrent is called).
    static const Endpoints& current();
    static void setCurrent(const Endpoints& endpoints);
};

} // namespace service
