#pragma once

#include "app/DumpConfig.h"

#include <QSemaphore>

// A settings saver that holds every write until the test lets it go, so that a save can be
// caught while it runs and a change made meanwhile.
class HeldDumpConfig : public app::DumpConfig
{
public:
    using app::DumpConfig::DumpConfig;
    QSemaphore entered;
    QSemaphore release;

    // A test that fails with a save still held must not hang in the saver's destructor.
    ~HeldDumpConfig() override
    {
        release.release(1000);
        wait();
    }

protected:
    bool writeFile(const QString& path, const QByteArray& text, QString* error) override
    {
        entered.release();
        release.acquire();
        return app::DumpConfig::writeFile(path, text, error);
    }
};
