#pragma once

#include "web/WebTokens.h"

#include <QByteArray>

// Who a request or an event stream is from: the token's holder, and the
// page session when it was signed in by cookie.
struct WebIdentity {
    WebTokens::Holder holder;
    bool viaCookie = false;
    QByteArray session;  // the session's key, when signed in by cookie
};
