#pragma once

#include <QByteArray>
#include <QFile>
#include <QLatin1String>
#include <QString>
#include <QtGlobal>

// What the live service really sends, as the shared samples keep it (beside the project's
// root). Tests read them as they are.
inline QByteArray serviceSample(const char* name)
{
    QFile file(QStringLiteral(VISTOMAR_SOURCE_DIR "/../shared/service-samples/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the service sample %s cannot be read", name);
    return file.readAll();
}
