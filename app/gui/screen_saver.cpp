#include "app/gui/screen_saver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const char SERVICE[] = "org.freedesktop.ScreenSaver";
const char PATH[] = "/org/freedesktop/ScreenSaver";
const char INTERFACE[] = "org.freedesktop.ScreenSaver";
// A desktop that does not answer within this time is taken to have no
// screen-saver service.
const int CALL_TIMEOUT_MS = 2000;

}  // namespace

CScreenSaverInhibitor::~CScreenSaverInhibitor()
{
    Release();
}

bool CScreenSaverInhibitor::Inhibit(const QString& application, const QString& reason)
{
    if (m_bHeld)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(SERVICE).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Inhibit");
    call << application << reason;
    QDBusMessage reply = bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    bool ok = false;
    m_nCookie = reply.arguments().first().toUInt(&ok);
    m_bHeld = ok;
    return m_bHeld;
}

void CScreenSaverInhibitor::Release()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "UnInhibit");
    call << m_nCookie;
    bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
}
