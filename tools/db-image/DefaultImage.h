#pragma once

#include <QByteArray>

// The bytes of a new configuration database file, exactly as
// CreateConfigDatabase writes it. Made at build time by tools/db-image from
// the schema code itself, so a first run writes one file instead of building
// the tables row by row. The array is static: the result shares it without a
// copy.
QByteArray DefaultDatabaseImage();
