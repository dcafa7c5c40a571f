#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <memory>

namespace livesim {

// One fixture FLV file split for endless sending: the part sent once at the start (file
// header, metadata and the codec set-up tags) and the media tags that repeat, each with its
// timestamp, so that every round can be stamped later than the one before.
class FlvLoop
{
public:
    struct Tag
    {
        QByteArray bytes; // tag header, data and the trailing previous-tag-size
        qint64 timestampMs = 0;
    };

    // Nothing when the file is missing or is not an FLV file with media tags.
    static std::shared_ptr<const FlvLoop> load(const QString& path, QString* error);

    const QByteArray& head() const { return m_head; }
    const QVector<Tag>& tags() const { return m_tags; }
    // The time one round lasts; round k is stamped k times this much later.
    qint64 roundMs() const { return m_roundMs; }

    // The tag's bytes with its timestamp moved on by offsetMs.
    static QByteArray restamped(const Tag& tag, qint64 offsetMs);

private:
    QByteArray m_head;
    QVector<Tag> m_tags;
    qint64 m_roundMs = 0;
};

} // namespace livesim
