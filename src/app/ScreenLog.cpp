/*
 * Copies what the operator reads on the screen to standard error. A wrapper takes the screen's
 * place in the System, writes a line for a text and passes the call on. Messages have two roads:
 * normally the sink writes the line in place of the box and the wrapper adds none; with "boxes"
 * the sink is empty and the wrapper writes the line before the real box. Either way a message is
 * logged once.
 */
#include "app/ScreenLog.h"

#include "core/System.h"

#include <QByteArray>

#include <cstdio>

namespace {

QString oneLine(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    t.replace(QChar(13), QStringLiteral(" | "));
    t.replace(QChar(10), QStringLiteral(" | "));
    return t;
}

void writeLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

class StatusLogUi final : public Ui {
public:
    // Takes the place of the screen on construction; both references must outlive this object.
    StatusLogUi(System& sys, Ui& screen) : m_sys(sys), m_screen(screen) { m_sys.ui = this; }
    ~StatusLogUi() override
    {
        // Put back only if this object is still in front, so a Ui installed later is not
        // displaced.
        if (m_sys.ui == this) m_sys.ui = &m_screen;
    }
    StatusLogUi(const StatusLogUi&) = delete;
    StatusLogUi& operator=(const StatusLogUi&) = delete;

    void showMessage(const QString& title, Icon icon, const QString& text, const QString& detail) override
    {
        if (ScreenLog::withBoxes()) writeLine(ScreenLog::messageLine(title, text));
        m_screen.showMessage(title, icon, text, detail);
    }
    void offerRestore(const QString& title, const QString& text, const QString& backupPath) override
    {
        if (ScreenLog::withBoxes()) writeLine(ScreenLog::messageLine(title, text));
        m_screen.offerRestore(title, text, backupPath);
    }
    void showNotice(const QString& title, Icon icon, const QString& text, const QString& detail) override
    {
        // With a detail the line reads "notice: title: text [detail]"; without one the brackets
        // are left out.
        writeLine(QStringLiteral("notice: ") + title + QStringLiteral(": ") + oneLine(text) +
                  (detail.isEmpty() ? QString() : QStringLiteral(" [") + oneLine(detail) + QLatin1Char(']')));
        m_screen.showNotice(title, icon, text, detail);
    }
    void setStatusText(const QString& text) override
    {
        writeLine(ScreenLog::statusLine(text));
        m_screen.setStatusText(text);
    }
    void showStatusMessage(const QString& text) override
    {
        writeLine(ScreenLog::statusLine(text));
        m_screen.showStatusMessage(text);
    }
    bool isViewOpen(const QString& name) const override { return m_screen.isViewOpen(name); }

private:
    System& m_sys;
    Ui& m_screen;
};

}  // namespace

namespace ScreenLog {

bool enabled() { return qEnvironmentVariableIsSet("ORVTOLK_SCREEN_LOG"); }

// Only the exact word counts: any other value, even an empty one, turns the log on without boxes.
bool withBoxes() { return qEnvironmentVariable("ORVTOLK_SCREEN_LOG") == QLatin1String("boxes"); }

QString messageLine(const QString& title, const QString& text)
{
    return QStringLiteral("message: ") + title + QStringLiteral(": ") + oneLine(text);
}

QString statusLine(const QString& text) { return QStringLiteral("status: ") + oneLine(text); }

MessageSink messageSink()
{
    if (!enabled() || withBoxes()) return {};
    return [](const QString& title, Ui::Icon, const QString& text) { writeLine(messageLine(title, text)); };
}

// The caller keeps the result for as long as the log should run, since destroying it restores the
// screen.
std::unique_ptr<Ui> install(System& sys, Ui& screen)
{
    if (!enabled()) return nullptr;
    return std::make_unique<StatusLogUi>(sys, screen);
}

}  // namespace ScreenLog
