#pragma once

#include "cards/RoomRows.h"
#include "cards/StreamerListFile.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QTableWidget;
class QTabWidget;

namespace cards {

class DownloadVTBList;
class GetFollows;
class GetHotLiver;
class PushButton;

// The window in which the user gathers room numbers for the card strip: typed into one line,
// or appended to it by clicking the "添加" header of a row in the hot lists of five areas, in
// the list of virtual streamers (vtb.csv in the utils folder) or in the live rooms a user id
// follows. "完成" hands the numbers on and hides the window. Lives on the GUI thread for the
// whole run and owns its three fetchers, which hand their results back through queued signals.
class AddLiverRoomWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kListRows = 100; // rows of the hot and follow tables

    explicit AddLiverRoomWidget(const QString& utilsFolder, QWidget* parent = nullptr);
    ~AddLiverRoomWidget() override;

    // Fetches the hot lists again, unless a fetch is still running.
    void refreshHotLivers();

    GetHotLiver* hotLiverFetcher() const { return getHotLiver; }
    GetFollows* followsFetcher() const { return getFollows; }
    DownloadVTBList* vtbListDownloader() const { return downloadVTBList; }

    // The room ids of every text, in order: the line trimmed, tabs made blanks, split at
    // single blanks, items made of the digits 0-9 alone kept.
    static QStringList roomIdsOf(const QString& text);
    // text with roomId appended after one blank, unless roomId occurs in text already.
    static QString withRoomId(const QString& text, const QString& roomId);

signals:
    void roomList(const QStringList& roomIds);

public slots:
    void sendSelectedRoom();
    void switchHotLiver(int index);
    void hotLiverAdd(int row);
    void hacoAdd(int row);
    void followLiverAdd(int row);
    void checkFollows();
    void collectHotLiverInfo(const cards::AreaRows& areas);
    void collectFollowLiverInfo(const cards::RoomRows& rows);
    void collectVTBList(const QStringList& lines);

private:
    QWidget* buildHotPage();
    QWidget* buildFollowPage();
    QWidget* buildListPage();
    void loadStreamerList();
    void appendRoomId(const QString& roomId);

    const StreamerListFile streamerListFile;

    QMap<int, RoomRows> hotLiverDict; // area index -> rows [name, title, room id]
    int currentPage = 0;
    QList<PushButton*> buttonList;
    QStringList followLiverList;
    RoomRows vtbList;

    QLineEdit* roomLine;
    QTabWidget* tabs;
    QTableWidget* hotTable;
    QTableWidget* followTable;
    QTableWidget* vtbTable;
    QLineEdit* uidLine;

    GetHotLiver* getHotLiver;
    GetFollows* getFollows;
    DownloadVTBList* downloadVTBList;
};

} // namespace cards
