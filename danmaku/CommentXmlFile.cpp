/*
 * Writes one part's comments as an XML file. Open creates the file and writes the head, each
 * append writes one line through writeWhole, and close writes the tail. writeWhole keeps m_size at
 * the length of the whole lines written and cuts a short write back to it, so the file holds only
 * complete elements.
 */
#include "danmaku/CommentXmlFile.h"

#include "service/FileNames.h"

#include <QLocale>
#include <zlib.h>

namespace danmaku {

namespace {

const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i>\n";
const QByteArray kTail = "</i>\n";

// Each call gets one UTF-16 unit, so surrogate halves fail these ranges; escaped keeps valid pairs
// before asking.
bool xmlAllows(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

CommentXmlFile::CommentXmlFile(const QString& path)
    : m_file(path)
{ }

CommentXmlFile::~CommentXmlFile()
{
    close();
    m_file.close(); // a file the disk had no room to end reads whole once "</i>" is appended
}

bool CommentXmlFile::open(qint64 partStartMs)
{
    m_partStartMs = partStartMs;
    // Row ids start again in each file: append writes m_rowId + 1.
    m_rowId = 0;
    m_size = 0;
    // NewOnly refuses a file that is already there; Unbuffered hands each write straight to the
    // system, so a short write shows at once.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    if (writeWhole(kHead))
        return true;
    m_file.remove(); // ours, and of no use without its head
    return false;
}

bool CommentXmlFile::writeWhole(const QByteArray& bytes)
{
    if (!m_file.isOpen())
        return false;
    if (m_file.write(bytes) == bytes.size()) {
        m_size += bytes.size();
        return true;
    }
    // A line half written would spoil every line after it: cut back to the last whole one.
    m_file.resize(m_size);
    // The position must follow the cut, or the next write would leave a gap.
    m_file.seek(m_size);
    return false;
}

bool CommentXmlFile::append(const Comment& comment)
{
    // The counter moves only after the line is written, so a failed comment leaves no gap in row
    // ids.
    if (!writeWhole(element(comment, m_partStartMs, m_rowId + 1) + '\n'))
        return false;
    ++m_rowId;
    return true;
}

bool CommentXmlFile::append(const SuperChat& superChat)
{
    return writeWhole(element(superChat, m_partStartMs) + '\n');
}

bool CommentXmlFile::close()
{
    if (!m_file.isOpen())
        return true;
    // On failure the file stays open, so a later close or the destructor can try the tail again.
    if (!writeWhole(kTail))
        return false;
    m_file.close();
    return true;
}

QString CommentXmlFile::pathBeside(const QString& videoPath)
{
    return service::withoutStreamExtension(videoPath) + QStringLiteral(".xml");
}

QString CommentXmlFile::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char32_t code = c.unicode();
        // A high surrogate followed by a low one is copied as a pair; a lone half fails the next
        // check and is dropped.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || !xmlAllows(code))
            continue;
        switch (code) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString CommentXmlFile::userHash(qint64 uid)
{
    // Zero or negative uids, a hidden sender, hash to "0".
    if (uid <= 0)
        return QStringLiteral("0");
    // The CRC-32 is of the decimal digits: uid 12345 hashes the five bytes "12345", printed in
    // lowercase hex without leading zeros.
    const QByteArray digits = QByteArray::number(uid);
    const uLong crc
        = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(digits.constData()), uInt(digits.size()));
    return QString::number(quint32(crc), 16);
}

QByteArray CommentXmlFile::element(const Comment& comment, qint64 partStartMs, int rowId)
{
    // A comment without a receive time goes at the part's start, and one received before the start
    // is held at offset 0; received 65432 ms after the start gives "65.432".
    const qint64 received = comment.receivedMs > 0 ? comment.receivedMs : partStartMs;
    const qint64 offsetMs = qMax<qint64>(0, received - partStartMs);
    // Without a positive send stamp, the receive time fills the unix time field.
    const qint64 sentMs = comment.sentMs && *comment.sentMs > 0 ? *comment.sentMs : received;
    const QString p = QStringLiteral("%1.%2,1,25,16777215,%3,0,%4,%5")
                          .arg(offsetMs / 1000)
                          .arg(offsetMs % 1000, 3, 10, QLatin1Char('0'))
                          .arg(sentMs / 1000)
                          .arg(userHash(comment.senderUid.value_or(0)))
                          .arg(rowId);
    return "<d p=\"" + p.toUtf8() + "\">" + escaped(comment.text).toUtf8() + "</d>";
}

QByteArray CommentXmlFile::element(const SuperChat& superChat, qint64 partStartMs)
{
    const qint64 received = superChat.receivedMs > 0 ? superChat.receivedMs : partStartMs;
    const qint64 offsetMs = qMax<qint64>(0, received - partStartMs);
    const QString attributes = QStringLiteral("ts=\"%1.%2\" user=\"%3\" uid=\"%4\" price=\"%5\" time=\"%6\"")
                                   .arg(offsetMs / 1000)
                                   .arg(offsetMs % 1000, 3, 10, QLatin1Char('0'))
                                   .arg(escaped(superChat.senderName))
                                   .arg(superChat.senderUid)
                                   .arg(QLocale::c().toString(superChat.priceYuan, 'g', 12))
                                   .arg(superChat.seconds);
    return "<sc " + attributes.toUtf8() + ">" + escaped(superChat.message).toUtf8() + "</sc>";
}

} // namespace danmaku
