#pragma once

#include <QString>
#include <QStringList>

class Runtime;

// The order in which the system comes up when the main window opens and goes
// down when it closes. Both run on the context and services of `rt`.

// The data folder of a run, as AppPath (with a trailing '/'): the folder
// that holds "Tolk.mdb", "Orvtolk.ini" and the run's lock. `programFolder` is
// the folder of the running program. Decided here alone, so the lock and the
// files always agree.
QString AppPathFor(const QString& programFolder);

// Fills the model from "Orvtolk.ini" and the configuration database, opens
// the panel service's listening socket and the serial port. `programFolder`
// is the folder of the running program (main passes the executable's folder,
// tests a temporary one); it becomes AppPath with a trailing '/'.
void StartUp(Runtime& rt, const QString& programFolder);

// With no configuration database open (the master was refused at start-up
// or could not be opened) and a checked configuration just written over the
// master: opens it as start-up does (items 5 to 10 that depend on it: the
// database, its counts, the crosspoint arrays). True when it is open.
bool OpenReplacedMaster(Runtime& rt);

// Stores the database back over "Tolk.mdb", closes the serial port, stops the
// poll, writes "Orvtolk.ini" and closes the panel slots. The windows are the
// main window's business: it closes its views before and releases its
// dialogs after. Empty when all was stored; else why "Orvtolk.ini" could not
// be written (shown to the operator already, the old file kept).
QString ShutDown(Runtime& rt);

// Opens the panel service's listener on the settings of the model; a
// failure is shown as the message for its cause, and entries of "IP
// Allowed Hosts" that were left out are named. False when it is not
// listening.
bool ListenForPanels(Runtime& rt);
// When the panel service listens on every address with no "IP Allowed
// Hosts" (its protocol takes commands with no password), the warning that
// says so; empty otherwise.
QString PanelExposureText(Runtime& rt);
// Opens the web service's listener on the model's settings; false (the
// reason shown as a "Comm Error") when it cannot.
bool ListenForWeb(Runtime& rt);

// Opens the Ember+ provider's listener on the settings of the model ("Ember
// Support" or --ember-port); a failure is shown as "Comm Error". False when
// it is not listening.
bool ListenForEmber(Runtime& rt);

namespace StartUpText {

// "Comm Error" when the listening socket for soft panels cannot be set up:
// the port is in use or refused by the system.
QString ipPortUnavailable(int ipPort);
// "Database Error" when the master fails its check at start-up; `backups`
// is how many backups could replace it.
QString masterRefused(const QString& master, const QString& problem, int backups);
// "Comm Error" when "IP Bind Address" is not an IP address, or not one of
// this computer's.
QString bindAddressInvalid(const QString& address);
QString bindAddressNotHere(const QString& address);
// "Comm Error" when "IP Allowed Hosts" holds no IP address at all.
QString allowedHostsInvalid(const QString& hosts);
// "Comm Error" (a warning) when some entries of "IP Allowed Hosts" are not
// IP addresses: the service listens for the others.
QString allowedHostsLeftOut(const QStringList& ignored, const QString& hosts);
// "Database Error" when the counts in DbInfo cannot be used; `problem`
// names the first offending count.
QString countsUnusable(const QString& problem);

}  // namespace StartUpText
