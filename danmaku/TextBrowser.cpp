#include "danmaku/TextBrowser.h"

#include "danmaku/Bar.h"
#include "danmaku/SuperChatPins.h"
#include "danmaku/TextOpation.h"
#include "danmaku/ToolButton.h"

#include <QGridLayout>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace danmaku {

namespace {

// Marks the first block of each appended comment, so that an empty pane is told from a
// pane whose only comment was an empty text.
constexpr int kCommentBlock = 1;

// Characters that QTextCursor::insertText turns into block or frame boundaries. A
// comment's own line breaks become line separators, so that every comment stays one
// paragraph and the pane's block limit counts comments exactly.
QString asOneParagraph(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // CR LF is one break
        if (u == u'\n' || u == u'\r' || u == 0x2029)
            line += QChar(QChar::LineSeparator);
        else if (u == 0xFDD0 || u == 0xFDD1)
            line += QChar(QChar::ReplacementCharacter);
        else
            line += text.at(i);
    }
    return line;
}

void appendPlainParagraphs(QTextBrowser* pane, const QStringList& texts, bool followedByEmptyLine)
{
    QScrollBar* scrollBar = pane->verticalScrollBar();
    const bool atBottom = scrollBar->value() >= scrollBar->maximum();

    QTextDocument* document = pane->document();
    QTextCursor cursor(document);
    // One edit for the whole batch: the pane lays out and repaints once.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const QString& text : texts) {
        const bool empty = document->blockCount() == 1 && document->firstBlock().userState() != kCommentBlock
            && document->firstBlock().length() <= 1;
        if (!empty)
            cursor.insertBlock();
        cursor.block().setUserState(kCommentBlock);
        // Plain characters with the pane's own format: nothing in the text is read as markup.
        cursor.insertText(asOneParagraph(text));
        if (followedByEmptyLine)
            cursor.insertBlock();
    }
    cursor.endEditBlock();

    // Dropping blocks at the front makes the text layout walk every block that follows,
    // whatever the number dropped; so the oldest comments go a whole chunk at a time.
    const int blocksPerComment = followedByEmptyLine ? 2 : 1;
    if (document->blockCount() > TextBrowser::kMaxComments * blocksPerComment) {
        const int keep = (TextBrowser::kMaxComments - TextBrowser::kTrimComments) * blocksPerComment;
        QTextCursor trim(document);
        trim.setPosition(
            document->findBlockByNumber(document->blockCount() - keep).position(), QTextCursor::KeepAnchor);
        trim.removeSelectedText();
    }

    if (atBottom)
        scrollBar->setValue(scrollBar->maximum());
}

QTextBrowser* makePane(QWidget* parent)
{
    auto* pane = new QTextBrowser(parent);
    pane->setOpenLinks(false);
    pane->setOpenExternalLinks(false);
    pane->setUndoRedoEnabled(false);
    pane->setFont(QFont(QStringLiteral("Microsoft JhengHei"), 16, QFont::Bold));
    pane->setStyleSheet(QStringLiteral("border-width:1"));
    return pane;
}

const QString kBarText = QStringLiteral(" 弹幕机");

} // namespace

void TextBrowser::showFilterCounts(int blocked, int overCap)
{
    QString text = kBarText;
    if (blocked > 0)
        text += QStringLiteral(" · 已屏蔽 %1").arg(blocked);
    if (overCap > 0)
        text += QStringLiteral(" · 超出上限 %1").arg(overCap);
    bar->setText(text);
}

TextBrowser::TextBrowser(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , optionWidget(std::make_unique<TextOpation>())
    , bar(new Bar(kBarText, this))
    , optionButton(new ToolButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), this))
    , closeButton(new ToolButton(style()->standardIcon(QStyle::SP_TitleBarCloseButton), this))
    , textBrowser(makePane(this))
    , transBrowser(makePane(this))
    , superChats(new SuperChatPins(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    bar->setObjectName(QStringLiteral("bar"));
    optionButton->setObjectName(QStringLiteral("optionButton"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    transBrowser->setObjectName(QStringLiteral("transBrowser"));

    bar->setStyleSheet(QStringLiteral("background:#AAAAAAAA"));
    // The counts the bar may add never widen the overlay past the share the user chose.
    bar->setMinimumWidth(1);
    QTextCursor cursor = textBrowser->textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    format.setLineHeight(17, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(format);
    textBrowser->setTextCursor(cursor);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar, 0, 0, 1, 10);
    layout->addWidget(optionButton, 0, 8, 1, 1);
    layout->addWidget(closeButton, 0, 9, 1, 1);
    layout->addWidget(textBrowser, 1, 0, 1, 10);
    layout->addWidget(transBrowser, 2, 0, 1, 10);
    // Pinned over the top of the danmaku pane, which goes on scrolling under them.
    layout->addWidget(superChats, 1, 0, 1, 10, Qt::AlignTop);

    connect(bar, &Bar::moveSignal, this, &TextBrowser::moveWindow);
    connect(optionButton, &QToolButton::clicked, optionWidget.get(), &QWidget::show);
    connect(closeButton, &QToolButton::clicked, this, &TextBrowser::userClose);

    for (QTimer* timer : {&danmakuTimer, &translationTimer}) {
        timer->setSingleShot(true);
        timer->setInterval(kFlushInterval);
    }
    connect(&danmakuTimer, &QTimer::timeout, this, [this] { flush(textBrowser, pendingDanmaku, danmakuTimer, false); });
    connect(&translationTimer, &QTimer::timeout, this,
        [this] { flush(transBrowser, pendingTranslations, translationTimer, false); });
}

TextBrowser::~TextBrowser() = default;

void TextBrowser::appendDanmaku(const QString& comment)
{
    queue(textBrowser, pendingDanmaku, danmakuTimer, comment);
}

void TextBrowser::appendTranslation(const QString& comment)
{
    queue(transBrowser, pendingTranslations, translationTimer, comment);
}

void TextBrowser::queue(QTextBrowser* pane, QStringList& pending, QTimer& timer, const QString& comment)
{
    if (!timer.isActive() && isVisible()) {
        appendPlainParagraphs(pane, QStringList {comment}, pane == textBrowser);
        timer.start();
        return;
    }
    // Comments beyond a pane's limit would be dropped on arrival anyway; this also bounds
    // the queue while the event loop is held up.
    if (pending.size() >= kMaxComments)
        pending.removeFirst();
    pending.append(comment);
}

void TextBrowser::flush(QTextBrowser* pane, QStringList& pending, QTimer& timer, bool evenHidden)
{
    if (pending.isEmpty() || (!isVisible() && !evenHidden))
        return; // the batch closes: the next comment is shown at once (or when the overlay shows)
    appendPlainParagraphs(pane, pending, pane == textBrowser);
    pending.clear();
    timer.start();
}

void TextBrowser::flushPending()
{
    danmakuTimer.stop();
    translationTimer.stop();
    flush(textBrowser, pendingDanmaku, danmakuTimer, true);
    flush(transBrowser, pendingTranslations, translationTimer, true);
    danmakuTimer.stop();
    translationTimer.stop();
}

void TextBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    flushPending();
}

void TextBrowser::clearPanes()
{
    danmakuTimer.stop();
    translationTimer.stop();
    pendingDanmaku.clear();
    pendingTranslations.clear();
    textBrowser->clear();
    transBrowser->clear();
}

void TextBrowser::userClose()
{
    hide();
    emit closeSignal();
}

void TextBrowser::moveWindow(const QPoint& displacement)
{
    emit moveSignal(pos() + displacement);
}

} // namespace danmaku
