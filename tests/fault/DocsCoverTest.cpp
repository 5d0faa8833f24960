// The man pages and the manual describe every option the programs accept
// (as their --help lists them) and every key of Orvtolk.ini (the key table
// the settings are written from): an option or a key added without its
// documentation fails here.
#include "ProgramRun.h"

#include "core/Settings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QString docsFile(const char* name)
{
    return QString::fromUtf8(readBytes(QStringLiteral(ORV_DOCS_DIR "/") + QLatin1String(name)));
}

// A man page's text as a reader sees it: "\-" is "-", no font escapes.
QString manText(const char* name)
{
    QString t = docsFile(name);
    t.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    static const QRegularExpression fonts(QStringLiteral("\\\\f[BIRP]"));
    t.remove(fonts);
    return t;
}

// The long options `program --help` lists ("--data", "--help-all", ...).
QStringList helpOptions(const QString& program)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("--help")});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    QStringList out;
    static const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?(--[a-z][a-z0-9-]*)"));
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = option.match(line);
        if (m.hasMatch()) out << m.captured(1);
    }
    return out;
}

TEST(DocsCover, EveryOptionOfEachProgramIsInItsManPageAndInTheManual)
{
    const QString manual = docsFile("manual.md");
    struct Case {
        const char* program;
        const char* page;
    };
    for (const Case c : {Case{ORVTOLK_PATH, "man/orvtolk.1"}, Case{ORVTOLKD_PATH, "man/orvtolkd.8"}}) {
        SCOPED_TRACE(c.page);
        const QStringList options = helpOptions(QString::fromLatin1(c.program));
        ASSERT_GE(options.size(), 5) << "no options read from --help";
        const QString page = manText(c.page);
        for (const QString& o : options) {
            EXPECT_TRUE(page.contains(o)) << c.page << " lacks " << o.toStdString();
            EXPECT_TRUE(manual.contains(QStringLiteral("`") + o)) << "the manual lacks " << o.toStdString();
        }
    }
}

TEST(DocsCover, EveryKeyOfTheSettingsIsInBothManPagesAndInTheManualsTable)
{
    const QString manual = docsFile("manual.md");
    const QString desktop = manText("man/orvtolk.1");
    const QString service = manText("man/orvtolkd.8");
    for (const char* key : Settings::kKeys) {
        const QString k = QString::fromLatin1(key);
        const QRegularExpression row(
            QStringLiteral("^\\|[^\\n]*`") + QRegularExpression::escape(k) + QStringLiteral("`[^\\n]*\\|"),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(row.match(manual).hasMatch()) << "the manual's table lacks " << key;
        EXPECT_TRUE(desktop.contains(QLatin1Char('"') + k + QLatin1Char('"'))) << "orvtolk(1) lacks " << key;
        EXPECT_TRUE(service.contains(QLatin1Char('"') + k + QLatin1Char('"'))) << "orvtolkd(8) lacks " << key;
    }
}

}  // namespace
