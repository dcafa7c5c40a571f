#pragma once

#include "danmaku/SuperChat.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace danmaku {

// The super chats pinned at the top of an overlay, newest first: each shows its sender, its
// price in 元 and its message, in the colours it came with (the text black or white, whichever
// reads on them, where the message's own colour does not), and leaves after its seconds or
// when the service removes it. At most kMostShown are shown; a line under them counts the
// rest. Everything shown is plain text. Lives on the GUI thread, a child of the overlay;
// hidden while nothing is pinned.
class SuperChatPins : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMostShown = 3;

    explicit SuperChatPins(QWidget* parent = nullptr);
    ~SuperChatPins() override;

    // Pins chat for its seconds from now; one of the same id already pinned is replaced.
    void pin(const SuperChat& chat);
    void remove(qint64 id);
    void clear();

    // The ids pinned now, newest first, and the text of the line that counts the hidden ones
    // (empty when all are shown): what a viewer sees.
    std::vector<qint64> pinnedIds() const;
    QString moreText() const;

    // The readable text colour on background (0xRRGGBB): black or white.
    static quint32 readableOn(quint32 background);
    // Whether text in colour reads on background (a contrast of at least 4.5 to 1).
    static bool reads(quint32 colour, quint32 background);

private:
    struct Pinned
    {
        SuperChat chat;
        qint64 endsAtMs;
        QWidget* card;
    };

    QWidget* makeCard(const SuperChat& chat);
    void expire();
    void relayout();

    std::vector<Pinned> m_pinned; // newest first
    QVBoxLayout* m_layout;
    QLabel* m_more;
    QTimer m_expiry;
    QElapsedTimer m_clock; // the pins leave by it
};

} // namespace danmaku
