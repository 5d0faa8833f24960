/*
 * Keeps one flag, updated before changed() is emitted, so slots read the new value.
 */
#include "views/common/PresetMode.h"

void PresetMode::setOn(bool on)
{
    if (on == m_on) return;
    m_on = on;
    emit changed(on);
}
