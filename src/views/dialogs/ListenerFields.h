#pragma once

#include <QString>

#include <functional>
#include <initializer_list>

class QCheckBox;
class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QSpinBox;
class QWidget;

// One TCP listener as a settings dialog shows it: served or not, its port,
// the one address it listens on and the computers allowed to connect.
struct ListenerChoice {
    bool serve = false;
    int port = 0;
    QString bindAddress;
    QString allowedHosts;
};

// The four fields of a listener in a settings dialog (the panel service, the
// web API, the Ember+ provider): the tick that serves it, its port (1 to
// 65535), its bind address and its allowed hosts. The fields are children of
// `parent` and carry the captions and object names `Texts` gives them, which
// the manual and the tests know them by; they are added to `form` as four
// rows, the tick first.
class ListenerFields final {
public:
    // A field's caption (the tick's text, the other rows' label), its object
    // name, and for the two addresses what leaving them empty means.
    struct Field {
        const char* caption;
        const char* name;
        const char* placeholder = "";
    };
    struct Texts {
        Field serve;
        Field port;
        Field bind;
        Field hosts;
    };

    ListenerFields(const Texts& texts, QFormLayout* form, QWidget* parent);
    ListenerFields(const ListenerFields&) = delete;
    ListenerFields& operator=(const ListenerFields&) = delete;

    // `changed` runs on every edit of the four fields, while `context` lives.
    void onChange(const QObject* context, const std::function<void()>& changed) const;

    // The bind address and the hosts without the spaces around them.
    ListenerChoice choice() const;
    // A port outside the field's range (a hand-edited file) shows as
    // `fallbackPort`, the listener's default.
    void setChoice(const ListenerChoice& c, int fallbackPort);
    // The port, the address, the hosts and `more` can be edited only while
    // the listener is served.
    void enableWhileServed(std::initializer_list<QWidget*> more = {}) const;

private:
    QCheckBox* m_serve = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_bind = nullptr;
    QLineEdit* m_hosts = nullptr;
};

// The frame both listener dialogs put under their fields.

// The line that says what is wrong with the fields ("lblProblem"), in red.
QLabel* NewProblemLabel(QWidget* parent);
// "OK" ("cmdOk") and "Cancel" ("cmdCancel"); Cancel closes `dialog`, what OK
// does is the dialog's.
QDialogButtonBox* NewOkCancelButtons(QDialog* dialog);
// Shows `problem`; OK can be pressed only when there is none.
void ShowProblem(QLabel* label, QPushButton* ok, const QString& problem);
// "OK": with no `problem`, runs `apply` and closes `dialog` when it worked;
// true when the settings are in force.
bool AcceptWhenApplied(QDialog* dialog, const QString& problem, const std::function<bool()>& apply);
