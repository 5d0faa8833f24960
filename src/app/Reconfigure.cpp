#include "app/Reconfigure.h"

#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/System.h"
#include "core/Ui.h"
#include "panel/PanelService.h"
#include "serial/LinkText.h"
#include "serial/SwitcherLink.h"

#include <QHostAddress>
#include <QStringList>

namespace {

const QString kCommError = QStringLiteral("Comm Error");

void showCritical(System& sys, const QString& text)
{
    if (sys.ui != nullptr) sys.ui->showMessage(kCommError, Ui::Icon::Critical, text);
}

}  // namespace

bool ChooseSerialDevice(Runtime& rt, const QString& device)
{
    System& sys = rt.system();
    sys.m.ComDevice = device.trimmed();
    sys.m.ComDeviceOverride.clear();
    if (rt.link().reopen()) return true;
    showCritical(sys, LinkText::openFailure(sys));
    return false;
}

PanelSettings CurrentPanelSettings(const SystemModel& m)
{
    PanelSettings s;
    s.softPanelSupport = m.SoftPanelSupport;
    s.ipPort = m.IpPort;
    s.bindAddress = m.IpBindAddress;
    s.allowedHosts = m.IpAllowedHosts;
    return s;
}

QString PanelSettingsProblem(const PanelSettings& s)
{
    if (s.ipPort < 1 || s.ipPort > 65535) return QStringLiteral("The IP port must lie between 1 and 65535.");
    const QString bind = s.bindAddress.trimmed();
    if (!bind.isEmpty() && QHostAddress(bind).isNull())
        return QStringLiteral("\"%1\" is not an IP address.").arg(bind);
    for (const QString& host : s.allowedHosts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (QHostAddress(host.trimmed()).isNull())
            return QStringLiteral("\"%1\" is not an IP address.").arg(host.trimmed());
    }
    return {};
}

bool ApplyPanelSettings(Runtime& rt, const PanelSettings& s)
{
    System& sys = rt.system();
    SystemModel& m = sys.m;
    m.SoftPanelSupport = s.softPanelSupport;
    m.IpPort = s.ipPort;
    m.IpBindAddress = s.bindAddress.trimmed();
    // Kept as the operator typed it, without blanks around the commas.
    QStringList hosts;
    for (const QString& host : s.allowedHosts.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!host.trimmed().isEmpty()) hosts << host.trimmed();
    m.IpAllowedHosts = hosts.join(QLatin1Char(','));
    if (!m.SoftPanelSupport) {
        rt.panel().closeListener();
        return true;
    }
    if (rt.panel().listen()) return true;
    showCritical(sys, StartUpText::ipPortUnavailable(m.IpPort));
    return false;
}
