#include "danmaku/OverlayController.h"

#include "danmaku/SuperChatPins.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextOpation.h"
#include "widgets/Slider.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextBrowser>
#include <algorithm>
#include <utility>

namespace danmaku {

namespace {

constexpr int kCountsIntervalMs = 250;

constexpr double kFractions[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};

// A stored entry may hold an index outside the ten steps; use the nearest step.
int clampIndex(int index)
{
    return std::clamp(index, 0, 9);
}

// Font sizes after a width change from the settings window.
int settingsFontSize(double width)
{
    if (width > 240)
        return 17;
    if (width > 100)
        return int(width / 20) + 5;
    return 10;
}

// Font sizes after a resize of the tile: a little smaller than the settings window's.
int resizeFontSize(double width)
{
    if (width > 300)
        return 16;
    if (width > 240)
        return int(width / 20) + 1;
    return 12;
}

} // namespace

OverlayController::OverlayController(QWidget* tile, const TextSetting& textSetting, QWidget* videoSurface)
    : QObject(tile)
    , textSetting(textSetting)
    , tile(tile)
    , videoSurface(videoSurface)
{
    horiPercent = kFractions[clampIndex(this->textSetting.widthIndex)];
    vertPercent = kFractions[clampIndex(this->textSetting.heightIndex)];
    filters = this->textSetting.filterWords.split(QLatin1Char(' '));

    textBrowser = new TextBrowser(tile);
    // Hidden explicitly: a window child that was never hidden counts as shown once the tile
    // is shown, and the "弹" button would then hide an overlay nobody sees.
    textBrowser->hide();
    TextOpation* options = textBrowser->optionWidget.get();
    applySetting(textSetting);

    connect(options->opacitySlider, &widgets::Slider::value, this, &OverlayController::setDanmuOpacity);
    connect(options->horizontalCombobox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &OverlayController::setHorizontalPercent);
    connect(options->verticalCombobox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &OverlayController::setVerticalPercent);
    connect(options->translateCombobox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &OverlayController::setTranslateBrowser);
    connect(options->translateFitler, &QLineEdit::textChanged, this, &OverlayController::setTranslateFilter);
    connect(options->blockedWordsEdit, &QLineEdit::textChanged, this, &OverlayController::setBlockedWords);
    connect(options->blockedPatternsEdit, &QLineEdit::textChanged, this, &OverlayController::setBlockedPatterns);
    connect(options->capSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &OverlayController::setCommentCap);

    capClock.start();
    clock = [this] { return capClock.elapsed(); };
    countsTimer.setSingleShot(true);
    countsTimer.setInterval(kCountsIntervalMs);
    connect(
        &countsTimer, &QTimer::timeout, this, [this] { textBrowser->showFilterCounts(blockedCount, overCapCount); });

    connect(textBrowser, &TextBrowser::closeSignal, this, &OverlayController::closeDanmu);
    connect(
        textBrowser, &TextBrowser::moveSignal, this, QOverload<const QPoint&>::of(&OverlayController::moveTextBrowser));

    textPosDelta = QPoint(0, 0);
    moveTimer.setInterval(kPlacementInterval);
    connect(&moveTimer, &QTimer::timeout, this, &OverlayController::initTextPos);
    moveTimer.start();
}

void OverlayController::applySetting(const TextSetting& given)
{
    // The settings window's controls only show the values here; what they would report
    // back is what is being applied already.
    const TextSetting setting = given; // given may be our own, which the setters change
    const bool wasApplying = std::exchange(applying, true);
    textSetting = setting;
    TextOpation* options = textBrowser->optionWidget.get();
    const QSignalBlocker blockers[]
        = {QSignalBlocker(options->opacitySlider), QSignalBlocker(options->horizontalCombobox),
            QSignalBlocker(options->verticalCombobox), QSignalBlocker(options->translateCombobox),
            QSignalBlocker(options->translateFitler), QSignalBlocker(options->blockedWordsEdit),
            QSignalBlocker(options->blockedPatternsEdit), QSignalBlocker(options->capSpin)};

    setDanmuOpacity(setting.opacity);
    options->opacitySlider->setValue(setting.opacity);
    setHorizontalPercent(setting.widthIndex);
    options->horizontalCombobox->setCurrentIndex(setting.widthIndex);
    setVerticalPercent(setting.heightIndex);
    options->verticalCombobox->setCurrentIndex(setting.heightIndex);
    setTranslateBrowser(setting.paneMode);
    options->translateCombobox->setCurrentIndex(setting.paneMode);
    setTranslateFilter(setting.filterWords);
    options->translateFitler->setText(setting.filterWords);
    setBlockedWords(setting.blockedWords);
    options->blockedWordsEdit->setText(setting.blockedWords);
    setBlockedPatterns(setting.blockedPatterns);
    options->blockedPatternsEdit->setText(setting.blockedPatterns);
    setCommentCap(setting.capPerSecond);
    options->capSpin->setValue(setting.capPerSecond);
    textSetting.shown = setting.shown;
    applying = wasApplying;
    // A value out of range was brought into it: the keeper holds the one in use.
    if (textSetting != setting)
        tellChange();
}

void OverlayController::tellChange()
{
    if (!applying)
        emit settingChanged(textSetting);
}

void OverlayController::setClock(std::function<qint64()> msClock)
{
    clock = std::move(msClock);
}

void OverlayController::setVideoSurface(QWidget* surface)
{
    videoSurface = surface;
}

QWidget* OverlayController::surface() const
{
    return videoSurface ? videoSurface.data() : tile;
}

QPoint OverlayController::surfaceTopLeft() const
{
    // Mapped through the tile: the player draws into a native window of the surface's own,
    // which learns that its tile moved only after the tile's move event, where the overlay
    // is to follow the tile.
    const QWidget* picture = surface();
    return tile->mapToGlobal(picture == tile ? QPoint(0, 0) : picture->mapTo(tile, QPoint(0, 0)));
}

void OverlayController::setPaneFonts(int pointSize)
{
    const QFont font(QStringLiteral("Microsoft JhengHei"), pointSize, QFont::Bold);
    textBrowser->textBrowser->setFont(font);
    textBrowser->transBrowser->setFont(font);
}

void OverlayController::scrollPanesToEnd()
{
    // The scroll bars clamp this to their maximum.
    textBrowser->textBrowser->verticalScrollBar()->setValue(100000000);
    textBrowser->transBrowser->verticalScrollBar()->setValue(100000000);
}

QSize OverlayController::overlaySizeForTile() const
{
    return QSize(int(tile->width() * horiPercent), int(tile->height() * vertPercent));
}

void OverlayController::setDanmuOpacity(int opacity)
{
    // Above 100 the alpha would need three hex digits and the colour would not parse.
    opacity = std::clamp(opacity, 7, 100);
    textSetting.opacity = opacity;
    const int alpha = int(opacity / 101.0 * 256);
    const QString sheet = QStringLiteral("background-color:#")
        + QStringLiteral("%1").arg(alpha, 2, 16, QLatin1Char('0')) + QStringLiteral("000000");
    textBrowser->textBrowser->setStyleSheet(sheet);
    textBrowser->transBrowser->setStyleSheet(sheet);
    tellChange();
}

void OverlayController::setHorizontalPercent(int widthIndex)
{
    widthIndex = clampIndex(widthIndex);
    textSetting.widthIndex = widthIndex;
    horiPercent = kFractions[widthIndex];
    const double width = tile->width() * horiPercent;
    textBrowser->resize(int(width), textBrowser->height());
    setPaneFonts(settingsFontSize(width));
    scrollPanesToEnd();
    tellChange();
}

void OverlayController::setVerticalPercent(int heightIndex)
{
    heightIndex = clampIndex(heightIndex);
    textSetting.heightIndex = heightIndex;
    vertPercent = kFractions[heightIndex];
    textBrowser->resize(textBrowser->width(), int(tile->height() * vertPercent));
    scrollPanesToEnd();
    tellChange();
}

void OverlayController::setTranslateBrowser(int paneMode)
{
    textSetting.paneMode = paneMode;
    if (paneMode == 0) {
        textBrowser->textBrowser->show();
        textBrowser->transBrowser->show();
    } else if (paneMode == 1) {
        textBrowser->transBrowser->hide();
        textBrowser->textBrowser->show();
    } else if (paneMode == 2) {
        textBrowser->textBrowser->hide();
        textBrowser->transBrowser->show();
    }
    textBrowser->resize(overlaySizeForTile());
    tellChange();
}

void OverlayController::setTranslateFilter(const QString& filterWords)
{
    textSetting.filterWords = filterWords;
    // Split at every single blank: a doubled, leading or trailing blank gives an empty word,
    // and an empty word is contained in every comment.
    filters = filterWords.split(QLatin1Char(' '));
    tellChange();
}

void OverlayController::setBlockedWords(const QString& words)
{
    textSetting.blockedWords = words;
    commentFilter.setBlockedWords(words);
    tellChange();
}

void OverlayController::setBlockedPatterns(const QString& patterns)
{
    textSetting.blockedPatterns = patterns;
    commentFilter.setBlockedPatterns(patterns);
    textBrowser->optionWidget->showInvalidPatterns(commentFilter.invalidPatterns());
    exhaustedShown = 0;
    textBrowser->optionWidget->showExhaustedPatterns({});
    tellChange();
}

void OverlayController::setCommentCap(int perSecond)
{
    textSetting.capPerSecond = perSecond;
    commentFilter.setCap(perSecond);
    tellChange();
}

void OverlayController::countFiltered(int& counter)
{
    ++counter;
    if (!countsTimer.isActive())
        countsTimer.start();
}

void OverlayController::showDanmu()
{
    if (textBrowser->isHidden())
        textBrowser->show();
    else
        textBrowser->hide();
    textSetting.shown = textBrowser->isVisible();
    tellChange();
}

void OverlayController::closeDanmu()
{
    // Told like any other change: held back until some later change, a close made last
    // before the program ends would bring the overlay back at the next start.
    if (std::exchange(textSetting.shown, false))
        tellChange();
}

void OverlayController::moveTextBrowser(const QPoint& target)
{
    const QPoint v = surfaceTopLeft();
    const int vw = surface()->width();
    const int vh = surface()->height();
    const int ow = textBrowser->width();
    const int oh = textBrowser->height();
    int x = target.x();
    int y = target.y();
    if (ow > vw || oh > vh) {
        x = v.x();
        y = v.y();
    } else {
        if (x < v.x())
            x = v.x();
        else if (x > v.x() + vw - ow)
            x = v.x() + vw - ow;
        if (y < v.y())
            y = v.y();
        else if (y > v.y() + vh - oh)
            y = v.y() + vh - oh;
    }
    textBrowser->move(x, y);
    textPosDelta = textBrowser->pos() - v;
}

void OverlayController::moveTextBrowser()
{
    moveTextBrowser(textBrowser->pos());
}

bool OverlayController::isTranslation(const QString& comment) const
{
    return std::any_of(
        filters.cbegin(), filters.cend(), [&comment](const QString& word) { return comment.contains(word); });
}

bool OverlayController::playDanmu(const QString& comment)
{
    const bool translation = isTranslation(comment);
    // The cap goes first: in a flood, most comments are dropped before any word or pattern
    // is looked for in them.
    if (!translation && commentFilter.capReached(clock())) {
        countFiltered(overCapCount);
        return false;
    }
    if (commentFilter.isBlocked(comment)) {
        countFiltered(blockedCount);
        // A pattern ran out of its budget for the first time: the settings window says so
        // (patterns only join that list, so its length tells).
        const QStringList exhausted = commentFilter.exhaustedPatterns();
        if (exhausted.size() != exhaustedShown) {
            exhaustedShown = exhausted.size();
            textBrowser->optionWidget->showExhaustedPatterns(exhausted);
        }
        return false;
    }
    if (translation) {
        textBrowser->appendTranslation(comment);
        return true;
    }
    commentFilter.countShown();
    textBrowser->appendDanmaku(comment);
    return false;
}

void OverlayController::showSuperChat(const SuperChat& superChat)
{
    if (commentFilter.isBlocked(superChat.message)) {
        countFiltered(blockedCount);
        return;
    }
    textBrowser->superChats->pin(superChat);
}

void OverlayController::removeSuperChat(qint64 id)
{
    textBrowser->superChats->remove(id);
}

void OverlayController::initTextPos()
{
    const QPoint v = surfaceTopLeft();
    if (textBrowser->pos() != v) {
        textBrowser->move(v);
        // The overlay stands in the corner now: a move of the window or a swap of tiles must
        // keep it there, not take it back to where it stood before.
        textPosDelta = textBrowser->pos() - v;
    } else {
        moveTimer.stop();
    }
}

void OverlayController::tileResized()
{
    const double width = tile->width() * horiPercent;
    textBrowser->resize(int(width), int(tile->height() * vertPercent));
    setPaneFonts(resizeFontSize(width));
    scrollPanesToEnd();
    moveTextBrowser();
}

void OverlayController::tileMoved()
{
    const QPoint v = surfaceTopLeft();
    textBrowser->move(v + textPosDelta);
    textPosDelta = textBrowser->pos() - v;
}

void OverlayController::startPlacement()
{
    moveTimer.start(kPlacementInterval);
}

void OverlayController::showWithTile()
{
    textBrowser->setVisible(textSetting.shown);
}

void OverlayController::hideWithTile()
{
    textBrowser->hide();
}

void OverlayController::showOverlay()
{
    textBrowser->show();
}

void OverlayController::followSurface()
{
    tileMoved();
}

void OverlayController::moveWithSurfaceTo(const QPoint& surfaceTopLeft)
{
    textBrowser->move(surfaceTopLeft + textPosDelta);
}

void OverlayController::clearPanes()
{
    textBrowser->clearPanes();
    textBrowser->superChats->clear();
    blockedCount = 0;
    overCapCount = 0;
    countsTimer.stop();
    textBrowser->showFilterCounts(0, 0);
}

} // namespace danmaku
