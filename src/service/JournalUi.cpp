/*
 * Turns the program's messages and status texts into prefixed lines on standard error. Every text
 * passes through write(), which formats it with line(). The object registers itself in System::ui
 * when built, so the System must outlive it.
 */
#include "service/JournalUi.h"

#include "app/ActivityLog.h"
#include "core/System.h"

#include <QByteArray>

#include <cstdio>

JournalUi::JournalUi(System& sys) : m_sys(sys) { m_sys.ui = this; }

JournalUi::~JournalUi()
{
    // Another Ui may have registered since; its pointer must stay.
    if (m_sys.ui == this) m_sys.ui = nullptr;
}

QString JournalUi::line(Priority priority, const QString& text)
{
    QString t = text;
    // The pair goes first: replaced one by one, CR and LF would give two separators for one break.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    t.replace(QChar(13), QStringLiteral(" | "));
    t.replace(QChar(10), QStringLiteral(" | "));
    // The number is filled in before the text is appended, so a "%1" inside the text survives.
    return QStringLiteral("<%1>").arg(static_cast<int>(priority)) + t;
}

void JournalUi::write(Priority priority, const QString& text)
{
    const QByteArray bytes = line(priority, text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

JournalUi::Priority JournalUi::priorityOf(Icon icon)
{
    switch (icon) {
    case Icon::Critical: return Priority::Error;
    case Icon::Exclamation: return Priority::Warning;
    case Icon::Information: break;
    }
    return Priority::Info;
}

void JournalUi::showMessage(const QString& title, Icon icon, const QString& text, const QString& detail)
{
    write(priorityOf(icon),
          title + QStringLiteral(": ") + text +
              (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
    if (m_activity != nullptr) m_activity->recordMessage(title, text);
}

void JournalUi::setStatusText(const QString& text)
{
    if (text == m_status) return;
    // Stored before the listener runs, so statusText() already gives the new text there.
    m_status = text;
    write(Priority::Info, QStringLiteral("status: ") + text);
    if (m_onStatus) m_onStatus(text);
}

void JournalUi::showStatusMessage(const QString& text) { write(Priority::Info, text); }

bool JournalUi::isViewOpen(const QString& name) const
{
    (void)name;
    return false;
}
