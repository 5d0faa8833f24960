#include "app/Reconfigure.h"

#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/Settings.h"
#include "core/System.h"
#include "core/Ui.h"
#include "net/AllowedHosts.h"
#include "panel/PanelService.h"
#include "platform/SerialDevices.h"
#include "platform/SerialPort.h"
#include "serial/LinkText.h"
#include "serial/SwitcherLink.h"
#include "web/WebService.h"

#include <QHostAddress>
#include <QStringList>

namespace {

void showCritical(System& sys, const QString& text)
{
    if (sys.ui != nullptr) sys.ui->showMessage(LinkText::commErrorTitle(), Ui::Icon::Critical, text);
}

// What is wrong with a listener's bind address (empty: every address) and
// its comma-separated allowed hosts: "\"desk\" is not an IP address.", or
// nothing.
QString AddressProblem(const QString& bindAddress, const QString& allowedHosts)
{
    const QString bind = bindAddress.trimmed();
    if (!bind.isEmpty() && QHostAddress(bind).isNull())
        return QStringLiteral("\"%1\" is not an IP address.").arg(bind);
    // The dialogs refuse what start-up would leave out.
    return AllowedHosts::problem(allowedHosts);
}

}  // namespace

bool ChooseSerialDevice(Runtime& rt, const QString& chosen)
{
    System& sys = rt.system();
    SystemModel& m = sys.m;
    const QString device = chosen.trimmed();
    const QString inUse = serialDeviceFor(m.ComPort, m.comDeviceInUse());
    const bool portOpen = sys.port != nullptr && sys.port->isOpen();
    // With the port closed even the same device falls through to the try below, so choosing it
    // again works as another attempt to connect.
    if (portOpen && device == inUse) {
        // The link already runs on it; only a --device of the run becomes
        // the stored choice.
        m.ComDevice = device;
        m.ComDeviceOverride.clear();
        return true;
    }
    // The new device is tried on a port of its own first: until it has
    // opened, the link in use and the stored choice stay as they are.
    const SerialOpenCheck check = sys.port != nullptr
                                      ? sys.port->tryDevice(device)
                                      : SerialOpenCheck{false, QStringLiteral("no serial port")};
    if (!check.opened) {
        showCritical(sys, LinkText::switchFailure(m, portOpen, check, DeviceAccessOf(device)));
        return false;
    }
    // Both values are kept for the way back, because the override is cleared along with the change
    // of device.
    const QString oldDevice = m.ComDevice;
    const QString oldOverride = m.ComDeviceOverride;
    m.ComDevice = device;
    m.ComDeviceOverride.clear();
    // The call takes no device, so the model has to name the new one before it.
    if (rt.link().reopen()) return true;
    // It opened a moment ago and not now (unplugged in between): back to the
    // device that was in use.
    SerialOpenCheck failed;
    // The reason is read before the old device is reopened, which could replace the port's error
    // text. The port is not null here: without one the check above has already failed.
    failed.reason = sys.port->errorString();
    m.ComDevice = oldDevice;
    m.ComDeviceOverride = oldOverride;
    // The old device is reopened only if it was open at the start, and only after the model names
    // it again. The result tells the message whether the link is back.
    const bool backOnOld = portOpen && rt.link().reopen();
    showCritical(sys, LinkText::switchFailure(m, backOnOld, failed, DeviceAccessOf(device)));
    return false;
}

PanelSettings CurrentPanelSettings(const SystemModel& m)
{
    PanelSettings s;
    s.softPanelSupport = m.SoftPanelSupport;
    s.ipPort = m.IpPort;
    s.bindAddress = m.IpBindAddress;
    s.allowedHosts = m.IpAllowedHosts;
    // A stored cap of 0 or less is shown as the default.
    s.maxConnections = m.IpMaxConnections > 0 ? m.IpMaxConnections : Settings::kDefaultMaxConnections;
    // An HTTP port given for this run counts as the service being on, even if the stored setting
    // is off. Applying the struct unchanged then stores it as on.
    s.httpService = m.HttpService || m.HttpPortOverride > 0;
    s.httpPort = m.httpPortInUse();
    s.httpBind = m.HttpBind;
    s.httpAllowedHosts = m.HttpAllowedHosts;
    return s;
}

QString PanelSettingsProblem(const PanelSettings& s)
{
    if (s.ipPort < 1 || s.ipPort > 65535) return QStringLiteral("The IP port must lie between 1 and 65535.");
    if (QString why = AddressProblem(s.bindAddress, s.allowedHosts); !why.isEmpty()) return why;
    if (s.maxConnections < 1 || s.maxConnections > kMostPanelConnections)
        return QStringLiteral("The most connections must lie between 1 and %1.").arg(kMostPanelConnections);
    // Checked with the service off as well, since the port is stored either way.
    if (s.httpPort < 1 || s.httpPort > 65535)
        return QStringLiteral("The HTTP port must lie between 1 and 65535.");
    // One port cannot serve both listeners, but that matters only when both are on: 1250 for both
    // passes while either is off.
    if (s.httpService && s.softPanelSupport && s.httpPort == s.ipPort)
        return QStringLiteral("The HTTP port and the IP port must differ.");
    return AddressProblem(s.httpBind, s.httpAllowedHosts);
}

bool ApplyPanelSettings(Runtime& rt, const PanelSettings& s)
{
    System& sys = rt.system();
    SystemModel& m = sys.m;
    m.SoftPanelSupport = s.softPanelSupport;
    m.IpPort = s.ipPort;
    m.IpPortOverride = 0;
    m.IpBindAddress = s.bindAddress.trimmed();
    // Kept as the operator typed it, without blanks around the commas.
    m.IpAllowedHosts = AllowedHosts::normalized(s.allowedHosts);
    // Connections already open above a lower cap stay; new ones wait.
    m.IpMaxConnections = static_cast<int16_t>(s.maxConnections);
    m.HttpService = s.httpService;
    m.HttpPort = s.httpPort;
    m.HttpPortOverride = 0;
    m.HttpBind = s.httpBind.trimmed();
    m.HttpAllowedHosts = AllowedHosts::normalized(s.httpAllowedHosts);
    bool webOk = true;
    if (WebService* web = rt.web()) {
        if (m.HttpService)
            webOk = ListenForWeb(rt);
        else
            web->close();
    }
    if (!m.SoftPanelSupport) {
        rt.panel().closeListener();
        return webOk;
    }
    return ListenForPanels(rt) && webOk;
}

EmberSettings CurrentEmberSettings(const SystemModel& m)
{
    EmberSettings s;
    s.emberSupport = m.EmberSupport || m.EmberPortOverride > 0;
    // Without a usable port in the model the default is offered, so the struct never starts from
    // 0.
    s.port = m.emberPortInUse() > 0 ? m.emberPortInUse() : Settings::kDefaultEmberPort;
    s.bindAddress = m.EmberBindAddress;
    s.allowedHosts = m.EmberAllowedHosts;
    s.readOnly = m.EmberReadOnly;
    return s;
}

QString EmberSettingsProblem(const EmberSettings& s)
{
    if (s.port < 1 || s.port > 65535) return QStringLiteral("The Ember+ port must lie between 1 and 65535.");
    return AddressProblem(s.bindAddress, s.allowedHosts);
}

bool ApplyEmberSettings(Runtime& rt, const EmberSettings& s)
{
    SystemModel& m = rt.system().m;
    m.EmberSupport = s.emberSupport;
    m.EmberPort = s.port;
    m.EmberPortOverride = 0;
    m.EmberBindAddress = s.bindAddress.trimmed();
    m.EmberAllowedHosts = AllowedHosts::normalized(s.allowedHosts);
    m.EmberReadOnly = s.readOnly;
    return ListenForEmber(rt) || !m.EmberSupport;
}
