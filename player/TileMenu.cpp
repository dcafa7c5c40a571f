/*
 * Builds a tile's right-press menu. It starts with plain actions for exporting the cache and
 * opening the room, then adds quality, audio channel and amplification submenus, each made by
 * addChoices from a table of label and value pairs. A grid tile's menu ends with the pop-out
 * entry. A floating window's menu gets an opacity submenu, a full-screen toggle and an exit entry
 * instead. Each entry only emits a signal carrying its value.
 */
#include "player/TileMenu.h"

#include <QStyle>
#include <utility>
#include <vector>

namespace player {

namespace {

template <typename Value> using Entries = std::vector<std::pair<QString, Value>>;

Entries<service::Quality> qualityEntries()
{
    Entries<service::Quality> entries;
    // Built afresh on each call from service::menuQualities, with each quality's own name as its
    // label.
    for (const service::Quality& quality : service::menuQualities())
        entries.emplace_back(quality.name(), quality);
    return entries;
}

const Entries<int>& audioChannelEntries()
{
    static const Entries<int> entries {{QStringLiteral("原始音效"), 0}, {QStringLiteral("杜比音效"), 5}};
    return entries;
}

const Entries<double>& amplifyEntries()
{
    static const Entries<double> entries {{QStringLiteral("x 0.5"), 0.5}, {QStringLiteral("x 1.0"), 1.0},
        {QStringLiteral("x 1.5"), 1.5}, {QStringLiteral("x 2.0"), 2.0}, {QStringLiteral("x 3.0"), 3.0},
        {QStringLiteral("x 4.0"), 4.0}};
    return entries;
}

const Entries<int>& opacityEntries()
{
    static const Entries<int> entries {{QStringLiteral("100%"), 100}, {QStringLiteral("80%"), 80},
        {QStringLiteral("60%"), 60}, {QStringLiteral("40%"), 40}, {QStringLiteral("20%"), 20}};
    return entries;
}

// A submenu of values; the entry equal to current carries the check mark, and choosing an
// entry hands its value to chosen.
template <typename Value, typename Chosen>
void addChoices(QMenu* menu, const QString& title, const Entries<Value>& entries, Value current, Chosen chosen)
{
    QMenu* submenu = menu->addMenu(title);
    const QIcon mark = menu->style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (const auto& [text, value] : entries) {
        QAction* entry = submenu->addAction(text);
        // The match is exact equality, so a current value missing from the table, such as an
        // amplification of 1.25, marks no entry.
        if (value == current)
            entry->setIcon(mark);
        // The value is copied into the capture because a structured binding cannot be captured by
        // name before C++20. Using menu as context ends the connection along with the menu.
        QObject::connect(entry, &QAction::triggered, menu, [chosen, value = value] { chosen(value); });
    }
}

} // namespace

TileMenu::TileMenu(const Current& current, QWidget* parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("tileMenu"));
    connect(addAction(QStringLiteral("导出视频缓存")), &QAction::triggered, this, &TileMenu::exportCacheChosen);
    connect(addAction(QStringLiteral("打开直播间")), &QAction::triggered, this, &TileMenu::openRoomChosen);
    addChoices(this, QStringLiteral("选择画质 ►"), qualityEntries(), current.quality,
        [this](service::Quality quality) { emit qualityChosen(quality); });
    addChoices(this, QStringLiteral("选择音效 ►"), audioChannelEntries(), current.audioChannel,
        [this](int mode) { emit audioChannelChosen(mode); });
    addChoices(this, QStringLiteral("音量增大 ►"), amplifyEntries(), current.volumeAmplify,
        [this](double factor) { emit volumeAmplifyChosen(factor); });
    // A grid tile's menu stops after the pop-out entry; the window-only entries below are never
    // added to it.
    if (!current.floating) {
        connect(addAction(QStringLiteral("悬浮窗播放")), &QAction::triggered, this, &TileMenu::popOutChosen);
        return;
    }
    addChoices(this, QStringLiteral("调节透明度 ►"), opacityEntries(), current.opacity,
        [this](int percent) { emit opacityChosen(percent); });
    const bool fullScreen = current.fullScreen;
    // The entry offers the opposite state: when current.fullScreen is true it reads 退出全屏 and emits
    // false.
    connect(addAction(fullScreen ? QStringLiteral("退出全屏") : QStringLiteral("全屏")), &QAction::triggered, this,
        [this, fullScreen] { emit fullScreenChosen(!fullScreen); });
    connect(addAction(QStringLiteral("退出")), &QAction::triggered, this, &TileMenu::exitChosen);
}

} // namespace player
