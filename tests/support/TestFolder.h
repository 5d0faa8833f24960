#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh program folder for one test: AppPath-style path with a trailing '/'.
class TestFolder {
public:
    TestFolder() = default;
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return path() + name; }
    bool valid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
