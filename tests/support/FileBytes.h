#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole content of a file as a test compares it (empty when it cannot
// be read).
inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
