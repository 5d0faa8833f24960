#pragma once

#include <QByteArray>

// The bytes of a new configuration database file, exactly as
// CreateConfigDatabase writes it. Made at build time by tools/db-image from
// the schema code itself, so a first run writes one file instead of building
// the tables row by row. Kept compressed in the program; each call unpacks a
// fresh copy (about a millisecond).
QByteArray DefaultDatabaseImage();
