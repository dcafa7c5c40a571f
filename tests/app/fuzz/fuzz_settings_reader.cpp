// libFuzzer entry point for the settings reader: whatever bytes stand in a settings file or
// a preset, reading them must not crash, hang or leak, a record it accepts must place its
// tiles in the grid the way the main window does, and the record's written form must read
// back as the very same record, so that a save never writes a file the next start refuses.
#include "app/SettingsFile.h"

#include <QApplication>
#include <QGridLayout>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "settings reader: %s\n", what);
    std::abort();
}

// The main window's grid: spacing and margins 0, one widget per layout entry. Plain
// placeholders stand in for the tiles, so no player is made.
void placeTiles(const app::SettingsRecord& record)
{
    QWidget central;
    auto* grid = new QGridLayout(&central);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    for (const app::LayoutEntry& entry : record.layout)
        grid->addWidget(new QWidget(&central), entry.row, entry.column, entry.rowSpan, entry.columnSpan);
    if (grid->rowCount() > app::kLayoutGridSide || grid->columnCount() > app::kLayoutGridSide)
        fail("an accepted layout reaches outside the 9 x 9 grid");
    grid->setGeometry(QRect(0, 0, 1600, 900));
    grid->activate();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_settings_reader";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run and never torn down: the platform's screens stay reachable,
    // so the leak check at exit sees only what the reader leaks.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const auto record = app::SettingsFile::parse(bytes);
    if (!record)
        return 0;
    placeTiles(*record);

    const QByteArray written = app::SettingsFile::text(record->toJson());
    const auto again = app::SettingsFile::parse(written);
    if (!again)
        fail("the written form of an accepted record is refused");
    if (app::SettingsFile::text(again->toJson()) != written)
        fail("the written form of an accepted record reads back differently");
    return 0;
}
