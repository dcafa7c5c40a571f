#pragma once

#include "cards/RoomRows.h"

#include <QThread>
#include <atomic>

namespace cards {

// The hot-list fetcher of the add-room dialog: the first five pages of the hot rooms of the
// five areas, one request after the other with a short pause after each. All or nothing: a
// fetch with any failed page hands nothing on and the dialog keeps what it showed. The
// object lives on the GUI thread; each fetch runs on its own thread, one at a time (a start
// while one runs does nothing).
class GetHotLiver : public QThread
{
    Q_OBJECT

public:
    // parent_area_id of the five areas, in the dialog's area order.
    static constexpr int kAreaIds[] = {9, 2, 3, 6, 1};
    static constexpr int kPages = 5;
    static constexpr int kPauseMs = 100;

    explicit GetHotLiver(QObject* parent = nullptr);
    ~GetHotLiver() override;

signals:
    void roomInfoSummary(const cards::AreaRows& areas);

protected:
    void run() override;

private:
    void fetchHotLists();

    std::atomic<bool> keepGoing {true}; // cleared when the object goes, to end a fetch early
};

} // namespace cards
