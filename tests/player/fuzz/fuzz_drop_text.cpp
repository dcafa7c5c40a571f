// libFuzzer entry point for the text of a drop onto a tile: any text another program may
// drag onto the window must be read without crashing, and what it asks for must follow the
// reading rule exactly (the words "roomID", then "exchange"; colons split the fields).
#include "player/DropPayload.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "drop text: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using player::DropRequest;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const DropRequest request = player::readDropText(text);
    const QStringList fields = text.split(QLatin1Char(':'));
    const bool room = text.contains(QLatin1String("roomID"));
    const bool exchange = !room && text.contains(QLatin1String("exchange"));
    bool whole = false;
    if (exchange && fields.size() == 3)
        fields.at(1).toInt(&whole);

    switch (request.kind) {
    case DropRequest::Kind::TakeRoom:
        expect(room && fields.size() >= 2, "a room taken from a text that does not name one");
        expect(request.roomID == fields.at(1), "the room is not the second field");
        break;
    case DropRequest::Kind::Exchange:
        expect(exchange && fields.size() == 3 && whole, "an exchange from a text that does not offer one");
        expect(request.sourceID == fields.at(1).toInt(), "wrong source tile");
        expect(request.roomID == fields.at(2), "the room is not the third field");
        // What a tile offers reads back as the same exchange.
        expect(player::readDropText(player::exchangeDropText(request.sourceID, request.roomID)) == request,
            "an exchange text does not read back");
        break;
    case DropRequest::Kind::Nothing:
        expect(!(room && fields.size() >= 2), "a room text was ignored");
        expect(!(exchange && fields.size() == 3 && whole), "an exchange text was ignored");
        break;
    }
    return 0;
}
