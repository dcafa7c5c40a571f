#pragma once

#include "app/SettingsRecord.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace app {

class DumpConfig;

// The one way the settings record changes. It owns the record and its saver; components
// read the record through it and change it key by key with the setters below. Every
// setter that changes a value tells the listeners (changed) and asks for a save at once;
// the saver coalesces requests, so a burst of changes costs one save more, not one each,
// and a change made while a save is being written is saved right after it. A setter given
// the value already held changes nothing and saves nothing (every empty tile stopping at
// start must not write a fresh record over files that could not be read), but for the
// layout, whose choice is always the user's.
// Lives on the interface thread.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    enum class Key {
        Rooms,
        Layout,
        Player,
        Quality,
        AudioChannel,
        Muted,
        Volume,
        Overlay,
        GlobalVolume,
        Control,
        Translator,
        HardwareDecode,
        TranslationFeed,
        LiveReminders,
        // An imported preset replaced every setting but the rooms.
        Everything,
    };
    Q_ENUM(Key)
    // The position a change of a per-position key names when it changed all nine, or a key
    // that is not kept per position.
    static constexpr int kEveryPosition = -1;

    SettingsStore(SettingsRecord record, QString utilsFolder, QObject* parent = nullptr);
    // Makes the saver of the store's record; tests give one that holds a save halfway.
    using SaverMaker = std::function<DumpConfig*(const SettingsRecord& record, QObject* parent)>;
    SettingsStore(SettingsRecord record, const SaverMaker& makeSaver, QObject* parent = nullptr);
    ~SettingsStore() override;

    const SettingsRecord& record() const { return m_record; }
    DumpConfig* saver() const { return m_saver; }

    void setRooms(const cards::RoomMap& rooms);
    void setLayout(const std::vector<LayoutEntry>& layout);
    void setRoom(int position, const service::RoomId& roomId);
    // Position k shows no room.
    void clearRoom(int position);
    void setQuality(int position, int quality);
    void setQualityForAll(int quality);
    void setAudioChannel(int position, int channel);
    void setAudioChannelForAll(int channel);
    // 1 sound, 2 muted, as the file has always held it.
    void setMuted(int position, int muted);
    void setMutedForAll(int muted);
    void setVolume(int position, int volume);
    void setVolumeForAll(int volume);
    void setOverlay(int position, const danmaku::TextSetting& setting);
    void setTranslator(int position, bool on);
    void setGlobalVolume(int volume);
    void setControl(bool shown);
    void setHardwareDecode(bool hardware);
    void setTranslationFeed(const TranslationFeedSetting& setting);
    void setLiveReminders(const QStringList& rooms);
    // Takes every setting of a preset but its rooms, which the card panel merges.
    void importRecord(const SettingsRecord& imported);

    // The last save of a run: returns once the record as it is now is on disk.
    void saveAndWait();
    // Returns once no save is being written.
    void waitForSave();

signals:
    void changed(app::SettingsStore::Key key, int position);

private:
    bool isPosition(int position) const { return position >= 0 && position < kGridSize; }
    void changedNow(Key key, int position = kEveryPosition);
    template <typename T> void setAt(std::array<T, kGridSize>& values, Key key, int position, const T& value);
    template <typename T> void setAll(std::array<T, kGridSize>& values, Key key, const T& value);
    template <typename T> void setOne(T& field, Key key, const T& value);

    SettingsRecord m_record;
    DumpConfig* m_saver;
};

} // namespace app
