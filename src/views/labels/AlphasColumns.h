#pragma once

#include <QString>

// The seven columns of the station labels grid, in the order the operator
// sees them, with the field each edits, its first width and its text limit.
namespace AlphasColumns {

enum Column : int { Station = 0, StationLabel, InputLabel, Hidden, SysInput, SysOutput, Notes, Count };

struct Info {
    const char* caption;
    const char* field;
    int widthPoints;  // first width; the notes column then takes the rest
    int maxLength;    // characters; 0 for the columns that are not free text
};

const Info& info(int column);

inline QString caption(int column) { return QString::fromLatin1(info(column).caption); }
inline QString field(int column) { return QString::fromLatin1(info(column).field); }
inline bool isText(int column) { return info(column).maxLength > 0; }
inline bool isLabel(int column) { return column == StationLabel || column == InputLabel; }

// Points to pixels at 96 dpi: a point is 4/3 of a pixel.
inline int pointsToPixels(int points) { return (points * 4 + 1) / 3; }

}  // namespace AlphasColumns
