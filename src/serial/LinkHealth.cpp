/*
 * Follows the serial port, the link and the crosspoint map, and reduces them to one state with the
 * times it began and stopped being live. Port news comes through portChanged(), link and map news
 * through the signals of sys.live, and all of it ends in enter(), the one place that sets the
 * state after construction. A link that comes up goes to Resyncing first; the frame of the last
 * output then makes it Live.
 */
#include "serial/LinkHealth.h"

#include "core/System.h"
#include "platform/SerialPort.h"
#include "serial/Log.h"

namespace {

const char* stateName(LinkHealth::State s)
{
    switch (s) {
    case LinkHealth::State::PortClosed: return "port closed";
    case LinkHealth::State::Down: return "down";
    case LinkHealth::State::Resyncing: return "up, map being read";
    case LinkHealth::State::Live: return "live";
    }
    return "?";
}

}  // namespace

LinkHealth::LinkHealth(System& sys, QObject* parent) : QObject(parent), m_sys(sys)
{
    m_downSince = m_clock();
    connect(&sys.live, &LiveState::linkChanged, this, [this](bool up) {
        // Link news is dropped while the port is closed; portChanged() reads LinkState itself when
        // the port opens.
        if (m_state == State::PortClosed) return;
        enter(up ? State::Resyncing : State::Down);
    });
    connect(&sys.live, &LiveState::mapChanged, this, &LinkHealth::onMapChanged);
    portChanged();
}

QString LinkHealth::portCaption() const
{
    return QStringLiteral("COM %1 on ").arg(m_sys.m.ComPort) +
           serialDeviceFor(m_sys.m.ComPort, m_sys.m.comDeviceInUse());
}

void LinkHealth::portChanged()
{
    const bool open = m_sys.port != nullptr && m_sys.port->isOpen();
    if (!open) {
        enter(State::PortClosed);
    } else if (m_state == State::PortClosed) {
        enter(m_sys.m.LinkState[0] == 1 ? State::Resyncing : State::Down);
    }
}

void LinkHealth::pollChanged(bool on)
{
    if (m_pollOn == on) return;
    m_pollOn = on;
    // Without a session pausedFor() is empty whether the poll runs or not, so there is nothing new
    // to show.
    if (!m_session.isEmpty()) emit changed();
}

void LinkHealth::setSession(const QString& name)
{
    if (m_session == name) return;
    if (name.isEmpty())
        qCDebug(lcSerial).noquote() << "session ended:" << m_session;
    else
        qCDebug(lcSerial).noquote() << "session begun:" << name;
    m_session = name;
    emit changed();
}

void LinkHealth::onMapChanged(int output)
{
    // The map is whole again once the last output's frame has come.
    if (m_state != State::Resyncing || output != m_sys.m.ChannelCount) return;
    enter(State::Live);
}

void LinkHealth::enter(State s)
{
    if (s == m_state) return;
    qCDebug(lcSerial).noquote() << "link" << stateName(m_state) << "->" << stateName(s);
    // Taken on leaving Live only: going from Resyncing back to Down keeps the earlier time.
    if (m_state == State::Live) m_downSince = m_clock();
    if (s == State::Live) {
        m_liveSince = m_clock();
        m_everLive = true;
    }
    m_state = s;
    emit changed();
}
