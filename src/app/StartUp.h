#pragma once

#include <QString>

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

// Stores the database back over "Tolk.mdb", closes the serial port, stops the
// poll, writes "Orvtolk.ini" and closes the panel slots. The windows are the
// main window's business: it closes its views before and releases its
// dialogs after.
void ShutDown(Runtime& rt);

namespace StartUpText {

// "Comm Error" when the listening socket for soft panels cannot be set up.
QString ipPortUnavailable(int ipPort);
// "Database Error" when the counts in DbInfo cannot be used; `problem`
// names the first offending count.
QString countsUnusable(const QString& problem);

}  // namespace StartUpText
