/*
 * Shows pinned super chats as a column of cards, newest at the top. pin builds a card coloured
 * from the chat and records when it ends on the widget's own clock; remove, clear and expire
 * delete cards. Every change then goes through relayout, which reorders the layout and shows at
 * most kMostShown cards with a line counting the rest. relayout also hides the whole widget when
 * nothing is pinned and aims one single-shot timer at the soonest end. Colours sent by the service
 * are checked for contrast and replaced by black or white where they would not read.
 */
#include "danmaku/SuperChatPins.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace danmaku {

namespace {

// The service's usual blue, for a super chat that came without usable colours.
constexpr quint32 kDefaultBackground = 0xEDF5FF;
constexpr quint32 kDefaultBand = 0x2A60B2;

// sRGB relative luminance, with each channel linearised and then weighted; white gives 1 and black
// gives 0.
double luminance(quint32 rgb)
{
    const auto channel = [](quint32 value) {
        const double c = double(value & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

// The contrast ratio runs from 1 for the same colour to 21 for black on white, whatever the
// argument order.
double contrast(quint32 a, quint32 b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString cssColour(quint32 rgb)
{
    // Masks to 24 bits and pads to six hex digits, so 0x00FF0A gives "#00ff0a".
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QLabel* plainLabel(const QString& text, quint32 colour, quint32 background, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so a message holding markup shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:%1; background-color:%2; padding:2px 4px;")
                             .arg(cssColour(colour), cssColour(background)));
    return label;
}

} // namespace

SuperChatPins::SuperChatPins(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_more(new QLabel(this))
{
    setObjectName(QStringLiteral("superChatPins"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_more->setTextFormat(Qt::PlainText);
    m_more->setStyleSheet(QStringLiteral("color:#FFFFFF; background-color:#80000000; padding:1px 4px;"));
    m_layout->addWidget(m_more);
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &SuperChatPins::expire);
    m_clock.start();
    relayout();
}

SuperChatPins::~SuperChatPins() = default;

quint32 SuperChatPins::readableOn(quint32 background)
{
    // Whichever of black or white contrasts more with the background; a tie goes to black.
    return contrast(0x000000, background) >= contrast(0xFFFFFF, background) ? 0x000000 : 0xFFFFFF;
}

bool SuperChatPins::reads(quint32 colour, quint32 background)
{
    // A ratio of at least 4.5 counts as readable; below that, the chat's own message colour is
    // replaced.
    return contrast(colour, background) >= 4.5;
}

QWidget* SuperChatPins::makeCard(const SuperChat& chat)
{
    auto* card = new QWidget(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The band prefers the bottom colour, then the price colour, then the default; its text is
    // always black or white.
    const quint32 band = chat.backgroundBottom.value_or(chat.priceBackground.value_or(kDefaultBand));
    const quint32 background = chat.background.value_or(kDefaultBackground);
    // C locale with 12 significant digits, so 30 gives "30" and 0.5 gives "0.5" whatever the
    // user's locale.
    const QString price = QLocale::c().toString(chat.priceYuan, 'g', 12) + QStringLiteral("元");
    auto* head = plainLabel(chat.senderName + QStringLiteral("  ") + price, readableOn(band), band, card);
    head->setObjectName(QStringLiteral("superChatHead"));
    const quint32 messageColour
        = chat.messageColour && reads(*chat.messageColour, background) ? *chat.messageColour : readableOn(background);
    auto* message = plainLabel(chat.message, messageColour, background, card);
    message->setObjectName(QStringLiteral("superChatMessage"));
    layout->addWidget(head);
    layout->addWidget(message);
    return card;
}

void SuperChatPins::pin(const SuperChat& chat)
{
    // Removing first makes a repeated id replace its old card rather than add a second; a chat of
    // 0 seconds or less only removes.
    remove(chat.id);
    if (chat.seconds <= 0)
        return;
    // Inserted at the front so m_pinned stays newest first; the end time is on m_clock, started in
    // the constructor.
    m_pinned.insert(m_pinned.begin(), Pinned {chat, m_clock.elapsed() + qint64(chat.seconds) * 1000, makeCard(chat)});
    relayout();
}

void SuperChatPins::remove(qint64 id)
{
    const auto it = std::find_if(m_pinned.begin(), m_pinned.end(), [id](const Pinned& p) { return p.chat.id == id; });
    if (it == m_pinned.end())
        return;
    delete it->card;
    m_pinned.erase(it);
    relayout();
}

void SuperChatPins::clear()
{
    for (const Pinned& pinned : m_pinned)
        delete pinned.card;
    m_pinned.clear();
    relayout();
}

std::vector<qint64> SuperChatPins::pinnedIds() const
{
    std::vector<qint64> ids;
    for (const Pinned& pinned : m_pinned)
        ids.push_back(pinned.chat.id);
    return ids;
}

QString SuperChatPins::moreText() const
{
    // isVisibleTo(this) ignores whether this widget itself is shown, so the text is reported even
    // while off screen.
    return m_more->isVisibleTo(this) ? m_more->text() : QString();
}

void SuperChatPins::expire()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_pinned.begin(); it != m_pinned.end();) {
        // Ends at or before now; a card the timer reaches a little early stays, and relayout aims
        // the timer at it again.
        if (it->endsAtMs <= now) {
            delete it->card;
            it = m_pinned.erase(it);
        } else {
            ++it;
        }
    }
    relayout();
}

void SuperChatPins::relayout()
{
    // Newest first, the line counting the hidden ones last.
    for (const Pinned& pinned : m_pinned)
        m_layout->removeWidget(pinned.card);
    // Cards are inserted again at indices 0..n-1 so that they precede m_more, which stays last.
    for (std::size_t k = 0; k < m_pinned.size(); ++k) {
        m_layout->insertWidget(int(k), m_pinned[k].card);
        // Cards past kMostShown stay in the layout but hidden; the line below counts them as the
        // pinned count minus kMostShown.
        m_pinned[k].card->setVisible(k < std::size_t(kMostShown));
    }
    const int hidden = int(m_pinned.size()) - kMostShown;
    m_more->setText(hidden > 0 ? QStringLiteral("还有 %1 条醒目留言").arg(hidden) : QString());
    m_more->setVisible(hidden > 0);
    setVisible(!m_pinned.empty());

    // One timer serves all cards, so it is restarted on every change, aimed at the soonest end.
    m_expiry.stop();
    if (m_pinned.empty())
        return;
    const auto soonest = std::min_element(
        m_pinned.begin(), m_pinned.end(), [](const Pinned& a, const Pinned& b) { return a.endsAtMs < b.endsAtMs; });
    // Clamped to 0..kMaxSuperChatSeconds in ms, so an overdue card fires at once and the value
    // fits an int.
    m_expiry.start(
        int(std::clamp<qint64>(soonest->endsAtMs - m_clock.elapsed(), 0, qint64(kMaxSuperChatSeconds) * 1000)));
}

} // namespace danmaku
