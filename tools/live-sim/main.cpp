// vistomar-live-sim: a local stand-in for the live service, for tests and the demo.
#include "DanmakuServer.h"
#include "HttpServer.h"
#include "LiveService.h"
#include "SimState.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

// Exits with 2 for a scenario file that cannot be read or holds no JSON object, and with 1 when a
// server cannot listen or the port file cannot be written.
int main(int argc, char** argv)
{
    // Pictures are drawn with text on them; no screen is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must follow qputenv, because the platform is chosen when the application object is built.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local stand-in for the live service"));
    parser.addHelpOption();
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"), QStringLiteral("Scenario JSON file"), QStringLiteral("file"));
    const QCommandLineOption portFileOption(
        QStringLiteral("port-file"), QStringLiteral("Where to write {\"http\": P, \"ws\": Q}"), QStringLiteral("file"));
    const QCommandLineOption fixturesOption(QStringLiteral("fixtures"), QStringLiteral("Folder of the stream files"),
        QStringLiteral("folder"), QStringLiteral(LIVE_SIM_FIXTURES));
    const QCommandLineOption httpPortOption(QStringLiteral("http-port"), QStringLiteral("HTTP port (0: any free)"),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption wsPortOption(QStringLiteral("ws-port"), QStringLiteral("WebSocket port (0: any free)"),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption currentOption(QStringLiteral("current"),
        QStringLiteral("Ask what today's live service asks (the scenario's \"protocol\": \"current\")"));
    parser.addOptions({scenarioOption, portFileOption, fixturesOption, httpPortOption, wsPortOption, currentOption});
    // QCommandLineParser::process quits the program itself on --help or on an unknown option.
    parser.process(app);

    livesim::Json scenario = livesim::Json::object();
    if (parser.isSet(scenarioOption)) {
        QFile file(parser.value(scenarioOption));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "live-sim: cannot read %s\n", qUtf8Printable(file.fileName()));
            return 2;
        }
        const QByteArray text = file.readAll();
        // With exceptions off, malformed text yields a discarded value instead of throwing, and
        // the object check below rejects it.
        scenario = livesim::Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        if (!scenario.is_object()) {
            std::fprintf(stderr, "live-sim: %s does not hold a JSON object\n", qUtf8Printable(file.fileName()));
            return 2;
        }
    }

    // Overrides any "protocol" the file gave; it has to come before the scenario is handed to
    // SimState.
    if (parser.isSet(currentOption))
        scenario["protocol"] = "current";
    livesim::SimState state(scenario);
    state.fixtures = livesim::jsonText(scenario, "fixtures", parser.value(fixturesOption));
    livesim::LiveService service(state);
    livesim::HttpServer http(service);
    livesim::DanmakuServer danmaku(state);
    // Set once both objects exist, since each is built independently.
    service.setDanmakuServer(&danmaku);
    // Only the loopback address is bound; a port of 0, or text that is not a number, lets the
    // system pick a free one.
    if (!http.listen(QHostAddress::LocalHost, quint16(parser.value(httpPortOption).toUInt()))) {
        std::fprintf(stderr, "live-sim: cannot listen for HTTP: %s\n", qUtf8Printable(http.errorString()));
        return 1;
    }
    if (!danmaku.listen(quint16(parser.value(wsPortOption).toUInt()))) {
        std::fprintf(stderr, "live-sim: cannot listen for WebSocket\n");
        return 1;
    }
    // Filled in only after listen, because a port of 0 is resolved only then.
    state.httpBase = QStringLiteral("http://127.0.0.1:%1").arg(http.serverPort());
    state.wsPort = danmaku.port();

    // The same line goes to the port file and to standard output.
    const QByteArray ports = "{\"http\": " + QByteArray::number(http.serverPort())
        + ", \"ws\": " + QByteArray::number(danmaku.port()) + "}";
    if (parser.isSet(portFileOption)) {
        // Written whole or not at all: whoever waits for the file never reads half of it.
        QSaveFile file(parser.value(portFileOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(ports + '\n') < 0 || !file.commit()) {
            std::fprintf(stderr, "live-sim: cannot write %s\n", qUtf8Printable(parser.value(portFileOption)));
            return 1;
        }
    }
    // Flushed so a process reading the pipe sees the ports before app.exec blocks.
    std::printf("%s\n", ports.constData());
    std::fflush(stdout);
    return app.exec();
}
