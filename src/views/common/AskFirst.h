#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;
struct System;

// A Yes / No question that never waits: the box is shown application-modal
// and the call returns at once; `yes` runs from the box's finished handler
// when the operator chose Yes (No, Escape and closing the box do nothing).
// The box deletes itself once answered. `text` breaks lines with CR.
QMessageBox* AskYesNo(QWidget* parent, const QString& title, const QString& text, std::function<void()> yes);

// The sessions that talk to the switcher at length ("Retreive All Data",
// "Send All Data", "Send All Button Data") and every single-table send ask
// first while the switcher does not answer the status poll (or its port is
// not open): a retrieve would get no answer and a send could go nowhere.
class LinkDownGuard final : public QObject {
    Q_OBJECT
public:
    enum class Session { Retrieve, SendAll, SendButtons };

    LinkDownGuard(QWidget* owner, System& sys);

    // Runs `start` at once while the switcher answers; otherwise asks and
    // runs it when the operator says Yes.
    void startOrAsk(Session session, std::function<void()> start);
    // A single-table send ("Send Alphas", "Send Inhibits", ...) asks the same
    // way, titled with its command: "<title> anyway?".
    void sendOrAsk(const QString& title, std::function<void()> send);

    static bool linkDown(const System& sys);
    static QString title(Session session);
    static QString question(Session session, const System& sys);
    static QString sendQuestion(const QString& title, const System& sys);

    // The question while it is shown.
    QMessageBox* box() const;
    bool asking() const { return !m_box.isNull(); }
    // Closes the question unanswered (the program is closing).
    void close();

private:
    static QString notConnected(const System& sys);
    void ask(const QString& title, const QString& text, std::function<void()> start);

    QWidget* m_owner;
    System& m_sys;
    QPointer<QMessageBox> m_box;
};
