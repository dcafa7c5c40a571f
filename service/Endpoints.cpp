/*
 * Loads the endpoint addresses from a JSON file over built-in defaults and keeps one process-wide
 * copy. load overwrites each known key whose value is text and replaces an unknown protocol with
 * "auto"; setCurrent copies the result into a static that current returns by reference.
 */
#include "service/Endpoints.h"
#include "service/BoundedJson.h"
#include "service/Report.h"

#include <QFile>
#include <nlohmann/json.hpp>

namespace service {

namespace {

// A function-local static, built on first use whatever the initialisation order; a reference taken
// from current stays valid and sees later setCurrent copies.
Endpoints& currentEndpoints()
{
    static Endpoints endpoints;
    return endpoints;
}

} // namespace

std::optional<Protocol> protocolFromText(const QString& text)
{
    if (text == QLatin1String("auto"))
        return Protocol::Auto;
    if (text == QLatin1String("classic"))
        return Protocol::Classic;
    if (text == QLatin1String("current"))
        return Protocol::Current;
    return std::nullopt;
}

Endpoints Endpoints::load(const QString& path)
{
    Endpoints endpoints;
    QFile file(path);
    if (!file.exists())
        return endpoints;
    if (!file.open(QIODevice::ReadOnly)) {
        report(Severity::Handled,
            QStringLiteral("endpoints: cannot read %1 (%2), using the defaults").arg(path, file.errorString()));
        return endpoints;
    }
    const QByteArray text = file.readAll();
    // A depth-bounded parse: text nested too deep or not JSON gives a discarded value, which is
    // not an object, so the defaults remain.
    const auto value = parseBoundedJson(text);
    if (!value.is_object()) {
        report(Severity::Handled,
            QStringLiteral("endpoints: %1 does not hold a JSON object, using the defaults").arg(path));
        return endpoints;
    }

    // Pointers to members let one loop fill every field; a key missing from the file leaves that
    // field at its default, and other keys are ignored.
    const std::pair<const char*, QString Endpoints::*> keys[] = {
        {"liveApi", &Endpoints::liveApi},
        {"mainApi", &Endpoints::mainApi},
        {"passport", &Endpoints::passport},
        {"roomPage", &Endpoints::roomPage},
        {"danmaku", &Endpoints::danmaku},
        {"vtbList", &Endpoints::vtbList},
        {"donorList", &Endpoints::donorList},
        {"paymentImage", &Endpoints::paymentImage},
        {"introVideo", &Endpoints::introVideo},
        {"sourceRepository", &Endpoints::sourceRepository},
        {"releasePage", &Endpoints::releasePage},
        {"protocol", &Endpoints::protocol},
    };
    for (const auto& [key, field] : keys) {
        const auto it = value.find(key);
        if (it == value.end())
            continue;
        if (!it->is_string()) {
            report(Severity::Handled,
                QStringLiteral("endpoints: \"%1\" in %2 is not text, using its default").arg(key, path));
            continue;
        }
        endpoints.*field = QString::fromStdString(it->get<std::string>());
    }
    // Checked after the loop, so a missing protocol stays "auto" and passes, while "Classic" fails
    // the case-sensitive comparison and is replaced.
    if (!protocolFromText(endpoints.protocol)) {
        report(Severity::Handled,
            QStringLiteral("endpoints: \"protocol\" in %1 is not \"auto\", \"classic\" or \"current\", using \"auto\"")
                .arg(path));
        endpoints.protocol = QStringLiteral("auto");
    }
    return endpoints;
}

const Endpoints& Endpoints::current()
{
    return currentEndpoints();
}

void Endpoints::setCurrent(const Endpoints& endpoints)
{
    currentEndpoints() = endpoints;
}

} // namespace service
