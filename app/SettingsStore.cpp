/*
 * Every setter writes into the record and, when something changed, goes through changedNow, which
 * asks the saver for a save and then emits changed. Three templates share the compare-then-write
 * step: setAt for one position of a per-position array, setAll for all nine entries, setOne for a
 * single field. setLayout, setTranslator and importRecord skip the comparison, and clearRoom
 * decides from whether a room was held rather than from equality.
 */
#include "app/SettingsStore.h"

#include "app/DumpConfig.h"

#include <algorithm>

namespace app {

// m_record is declared before m_saver, so the record is moved in before the saver is built from
// it; reversing the two members would hand the saver an unconstructed record.
SettingsStore::SettingsStore(SettingsRecord record, QString utilsFolder, QObject* parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_saver(new DumpConfig(m_record, std::move(utilsFolder), this))
{ }

// Same order as above; only the making of the saver is handed to the caller.
SettingsStore::SettingsStore(SettingsRecord record, const SaverMaker& makeSaver, QObject* parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_saver(makeSaver(m_record, this))
{ }

SettingsStore::~SettingsStore()
{
    // The saver holds the record: it goes first, once its save is written.
    delete m_saver;
}

// Every saved change ends here; keys not kept per position, and changes to all nine, arrive with
// kEveryPosition.
void SettingsStore::changedNow(Key key, int position)
{
    m_saver->requestSave();
    emit changed(key, position);
}

template <typename T> void SettingsStore::setAt(std::array<T, kGridSize>& values, Key key, int position, const T& value)
{
    // A position outside 0..8 is ignored without a signal. An equal value returns before anything
    // is written: setVolume(3, 50) while volume[3] is already 50 neither saves nor emits.
    if (!isPosition(position) || values[size_t(position)] == value)
        return;
    values[size_t(position)] = value;
    changedNow(key, position);
}

template <typename T> void SettingsStore::setAll(std::array<T, kGridSize>& values, Key key, const T& value)
{
    // If even one of the nine entries differs, all nine are filled and a single changed with
    // kEveryPosition is emitted, not one per position.
    if (std::all_of(values.begin(), values.end(), [&value](const T& held) { return held == value; }))
        return;
    values.fill(value);
    changedNow(key);
}

template <typename T> void SettingsStore::setOne(T& field, Key key, const T& value)
{
    // Equality here is the field type's own operator==, for the room map, the feed setting and the
    // string list alike.
    if (field == value)
        return;
    field = value;
    changedNow(key);
}

void SettingsStore::setRooms(const cards::RoomMap& rooms)
{
    setOne(m_record.roomid, Key::Rooms, rooms);
}

void SettingsStore::setLayout(const std::vector<LayoutEntry>& layout)
{
    // Choosing the layout the grid has already is still the user's choice, and the first
    // change after a start saves the record whole, over settings files that could not be read.
    m_record.layout = layout;
    changedNow(Key::Layout);
}

void SettingsStore::setRoom(int position, const service::RoomId& roomId)
{
    setAt(m_record.player, Key::Player, position, roomId);
}

void SettingsStore::clearRoom(int position)
{
    if (!isPosition(position))
        return;
    // The text "0" of a fresh record becomes the number 0 the file has always held for an
    // empty position; that is the same setting, and alone it is not saved.
    const bool hadRoom = !m_record.player[size_t(position)].isNone();
    m_record.clearRoom(position);
    if (hadRoom)
        changedNow(Key::Player, position);
}

void SettingsStore::setQuality(int position, int quality)
{
    setAt(m_record.quality, Key::Quality, position, quality);
}

void SettingsStore::setQualityForAll(int quality)
{
    setAll(m_record.quality, Key::Quality, quality);
}

void SettingsStore::setAudioChannel(int position, int channel)
{
    setAt(m_record.audioChannel, Key::AudioChannel, position, channel);
}

void SettingsStore::setAudioChannelForAll(int channel)
{
    setAll(m_record.audioChannel, Key::AudioChannel, channel);
}

void SettingsStore::setMuted(int position, int muted)
{
    setAt(m_record.muted, Key::Muted, position, muted);
}

void SettingsStore::setMutedForAll(int muted)
{
    setAll(m_record.muted, Key::Muted, muted);
}

void SettingsStore::setVolume(int position, int volume)
{
    setAt(m_record.volume, Key::Volume, position, volume);
}

void SettingsStore::setVolumeForAll(int volume)
{
    setAll(m_record.volume, Key::Volume, volume);
}

void SettingsStore::setOverlay(int position, const danmaku::TextSetting& setting)
{
    setAt(m_record.danmu, Key::Overlay, position, setting);
}

void SettingsStore::setTranslator(int position, bool on)
{
    if (!isPosition(position))
        return;
    // No comparison here: setting the state a position already has still requests a save and emits
    // changed.
    m_record.setTranslator(position, on);
    changedNow(Key::Translator, position);
}

void SettingsStore::setGlobalVolume(int volume)
{
    setOne(m_record.globalVolume, Key::GlobalVolume, volume);
}

void SettingsStore::setControl(bool shown)
{
    setOne(m_record.control, Key::Control, shown);
}

void SettingsStore::setHardwareDecode(bool hardware)
{
    setOne(m_record.hardwareDecode, Key::HardwareDecode, hardware);
}

void SettingsStore::setTranslationFeed(const TranslationFeedSetting& setting)
{
    setOne(m_record.translationFeed, Key::TranslationFeed, setting);
}

void SettingsStore::setLiveReminders(const QStringList& rooms)
{
    setOne(m_record.liveReminders, Key::LiveReminders, rooms);
}

void SettingsStore::importRecord(const SettingsRecord& imported)
{
    // Listeners get Key::Everything with kEveryPosition and must re-read every setting, since any
    // of them may have changed.
    m_record.assignKeepingRooms(imported);
    changedNow(Key::Everything);
}

void SettingsStore::saveAndWait()
{
    m_saver->saveAndWait();
}

void SettingsStore::waitForSave()
{
    m_saver->wait();
}

} // namespace app
