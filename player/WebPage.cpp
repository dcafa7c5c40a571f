/*
 * Accepts only strictly parsed http or https addresses with a host, then hands them to the
 * desktop.
 */
#include "player/WebPage.h"

#include <QDesktopServices>
#include <QUrl>

namespace player {

bool isWebPage(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

void openWebPage(const QString& address)
{
    if (isWebPage(address))
        QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

} // namespace player
