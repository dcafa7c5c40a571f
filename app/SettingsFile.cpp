/*
 * Reads and writes the settings record's file in the utils folder. load tries config.json, then
 * backups 1 to 3, and falls back to the fresh record; each candidate goes through read and parse,
 * which reject a file that cannot be opened, is empty, fails to parse within kMaxDepth levels or
 * does not fit SettingsRecord::fromJson. text writes a value by hand on one line, and write
 * replaces a file through QSaveFile.
 */
#include "app/SettingsFile.h"
#include "service/BoundedJson.h"

#include <QFile>
#include <QSaveFile>

namespace app {

namespace {

using Json = SettingsRecord::Json;

// Far more than any record holds, and little enough stack for whatever walks the value.
constexpr int kMaxDepth = 64;

void appendValue(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            // A key is dumped as a JSON string so that quotes and control characters are escaped;
            // replace turns invalid UTF-8 into a replacement character instead of throwing.
            out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            appendValue(out, item);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& item : value) {
            if (!first)
                out += ", ";
            first = false;
            appendValue(out, item);
        }
        out += ']';
        break;
    }
    default:
        // Scalars use the library's compact form; indent -1 keeps the whole file on one line.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

} // namespace

SettingsFile::SettingsFile(QString utilsFolder)
    : m_utilsFolder(std::move(utilsFolder))
{ }

QString SettingsFile::mainPath() const
{
    return m_utilsFolder + QStringLiteral("/config.json");
}

QString SettingsFile::backupPath(int number) const
{
    return m_utilsFolder + QStringLiteral("/config_备份%1.json").arg(number);
}

SettingsRecord SettingsFile::load() const
{
    if (auto record = read(mainPath()))
        return std::move(*record);
    // Backups are tried in order, so with config.json damaged and backup 1 missing, backup 2 is
    // used.
    for (int number = 1; number <= 3; ++number)
        if (auto record = read(backupPath(number)))
            return std::move(*record);
    return SettingsRecord::fresh();
}

std::optional<SettingsRecord> SettingsFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

std::optional<SettingsRecord> SettingsFile::parse(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // A record nests three levels deep; far deeper text is damage.
    Json value = service::parseBoundedJson(bytes, kMaxDepth);
    if (value.is_discarded())
        return std::nullopt;
    return SettingsRecord::fromJson(std::move(value));
}

QByteArray SettingsFile::text(const Json& value)
{
    std::string out;
    appendValue(out, value);
    return QByteArray::fromStdString(out);
}

bool SettingsFile::write(const QString& path, const QByteArray& text, QString* error)
{
    QSaveFile file(path);
    // A short write counts as failure; if open fails, write and commit are not tried.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace app
