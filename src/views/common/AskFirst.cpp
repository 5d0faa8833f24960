/*
 * Puts a Yes / No question in front of work that needs the switcher when the link is down.
 * startOrAsk and sendOrAsk build a title and a text and hand them to ask, which either runs the
 * callback at once or leaves it to the box's finished handler. A caller therefore must not rely on
 * the work being done when the call returns. m_box marks the open question, and a further request
 * is dropped while it is set.
 */
#include "views/common/AskFirst.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "platform/SerialPort.h"
#include "serial/LinkText.h"
#include "views/common/MessageBoxes.h"
#include "views/common/ModalDialog.h"

#include <QMessageBox>

QMessageBox* AskYesNo(QWidget* parent, const QString& title, const QString& text, std::function<void()> yes)
{
    auto* box = new QMessageBox(QMessageBox::Question, title, MessageBoxes::displayText(text),
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(QStringLiteral("askFirst"));
    // Going on is the operator's deliberate choice; Enter keeps things as they are.
    box->setDefaultButton(QMessageBox::No);
    // clickedButton() is null when reject() ends the box without a click; standardButton then
    // gives NoButton and the callback does not run.
    QObject::connect(box, &QDialog::finished, box, [box, yes = std::move(yes)] {
        if (box->standardButton(box->clickedButton()) == QMessageBox::Yes) yes();
    });
    ShowModalDialog(box, parent);
    return box;
}

LinkDownGuard::LinkDownGuard(QWidget* owner, System& sys) : QObject(owner), m_owner(owner), m_sys(sys) {}

bool LinkDownGuard::linkDown(const System& sys)
{
    // The null test comes first so that isOpen() is not called without a port; an open port still
    // counts as down while LinkState[0] is 0.
    return sys.port == nullptr || !sys.port->isOpen() || sys.m.LinkState[0] == 0;
}

QString LinkDownGuard::title(Session session)
{
    switch (session) {
    case Session::Retrieve: return QStringLiteral("Retreive All Data");
    case Session::SendAll: return QStringLiteral("Send All Data");
    case Session::SendButtons: break;
    }
    return QStringLiteral("Send All Button Data");
}

QString LinkDownGuard::notConnected(const System& sys)
{
    // The text is built before ask tests the link, so this also runs while the link is up or the
    // port is null.
    const bool portOpen = sys.port != nullptr && sys.port->isOpen();
    return QStringLiteral("The switcher is not connected: ") +
           (portOpen ? QStringLiteral("it does not answer the status poll on ")
                     : QStringLiteral("the serial port is not open, ")) +
           LinkText::portCaption(sys.m) + QLatin1Char('.');
}

QString LinkDownGuard::sendQuestion(const QString& title, const System& sys)
{
    const QString cr(ErrorText::CR);
    return notConnected(sys) + cr + cr + QStringLiteral("The tables sent now may never reach it.") + cr + cr +
           title + QStringLiteral(" anyway?");
}

QString LinkDownGuard::question(Session session, const System& sys)
{
    const QString cr(ErrorText::CR);
    QString text = notConnected(sys) + cr + cr;
    switch (session) {
    case Session::Retrieve:
        text += QStringLiteral(
                    "A retrieve gets no answer while it is not connected; the dialog "
                    "says so after 5 seconds.") +
                cr + cr + QStringLiteral("Retrieve all data anyway?");
        break;
    case Session::SendAll:
        text += QStringLiteral("The tables sent now may never reach it.") + cr + cr +
                QStringLiteral("Send all data anyway?");
        break;
    case Session::SendButtons:
        text += QStringLiteral("The tables sent now may never reach it.") + cr + cr +
                QStringLiteral("Send all button data anyway?");
        break;
    }
    return text;
}

void LinkDownGuard::startOrAsk(Session session, std::function<void()> start)
{
    ask(title(session), question(session, m_sys), std::move(start));
}

void LinkDownGuard::sendOrAsk(const QString& title, std::function<void()> send)
{
    ask(title, sendQuestion(title, m_sys), std::move(send));
}

void LinkDownGuard::ask(const QString& title, const QString& text, std::function<void()> start)
{
    // The callback of a dropped request is discarded, not queued.
    if (m_box) return;  // one question at a time
    if (!linkDown(m_sys)) {
        start();
        return;
    }
    // The question is over before the session starts, so that the session's
    // dialog finds no other dialog open.
    m_box = AskYesNo(m_owner, title, text, [this, start = std::move(start)] {
        // Cleared before start runs, so asking() is already false and a request made from within
        // start is not dropped.
        m_box = nullptr;
        start();
    });
    // Covers the other answers: after No or Escape the pointer must be cleared too, or new
    // requests would be dropped for as long as the box exists.
    connect(m_box, &QDialog::finished, this, [this] { m_box = nullptr; });
}

QMessageBox* LinkDownGuard::box() const { return m_box; }

void LinkDownGuard::close()
{
    // reject() emits finished, whose handler clears m_box, so the box to delete is held in a local
    // pointer.
    QMessageBox* box = m_box;
    if (box == nullptr) return;
    box->reject();
    delete box;
}
