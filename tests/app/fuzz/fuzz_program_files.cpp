// libFuzzer entry point for the other files the program reads at start or on request. The
// first byte chooses the reader, the rest is the file:
//   0  a settings preset imported over the record in use: a preset the reader takes becomes
//      the record, whose written form must read back as the very same record;
//   1  utils/endpoints.json: the protocol read is one the program knows;
//   2  utils/vtb.csv: one table row per line, reading stops only at a short line.
// Whatever the bytes, no reader may crash, hang, leak or overflow its stack.
#include "app/SettingsFile.h"
#include "cards/StreamerListFile.h"
#include "service/Endpoints.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "program files: %s\n", what);
    std::abort();
}

// The files are read from disk, as the program reads them. The folder goes at exit.
QTemporaryDir* folder()
{
    static QTemporaryDir dir;
    return &dir;
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write the input file");
}

void importPreset(const QByteArray& bytes)
{
    const auto preset = app::SettingsFile::parse(bytes);
    if (!preset)
        return;
    app::SettingsRecord record = app::SettingsRecord::fresh();
    record.assignKeepingRooms(*preset);
    const QByteArray written = app::SettingsFile::text(record.toJson());
    const auto again = app::SettingsFile::parse(written);
    if (!again)
        fail("the record after an import is refused when read back");
    if (app::SettingsFile::text(again->toJson()) != written)
        fail("the record after an import reads back differently");
}

void readEndpoints(const QByteArray& bytes)
{
    const QString path = folder()->filePath(QStringLiteral("endpoints.json"));
    put(path, bytes);
    const service::Endpoints endpoints = service::Endpoints::load(path);
    if (endpoints.protocol != QLatin1String("auto") && endpoints.protocol != QLatin1String("classic")
        && endpoints.protocol != QLatin1String("current"))
        fail("a protocol the program does not know");
}

void readStreamerList(const QByteArray& bytes)
{
    const cards::StreamerListFile list(folder()->path());
    put(list.path(), bytes);
    const cards::StreamerListFile::Contents contents = list.read();
    if (contents.lineCount < 0 || contents.rows.size() > contents.lineCount)
        fail("more rows than lines");
    if (contents.error.isEmpty() && contents.rows.size() != contents.lineCount)
        fail("rows missing from a file read whole");
    for (int i = 0; i < contents.rows.size(); ++i) {
        const auto& row = contents.rows.at(i);
        if (!row.isEmpty() && row.size() < 3 && i != contents.rows.size() - 1)
            fail("reading went on past a short line");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_program_files";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
    if (!folder()->isValid())
        fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0:
        importPreset(bytes);
        break;
    case 1:
        readEndpoints(bytes);
        break;
    default:
        readStreamerList(bytes);
        break;
    }
    return 0;
}
