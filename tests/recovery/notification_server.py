#!/usr/bin/python3
"""A desktop notification service for tests.

    notification_server.py LOG COMMAND [ARGS...]

Owns org.freedesktop.Notifications on the session bus, starts COMMAND once it
does, appends every notification it is sent to LOG and ends with COMMAND's exit
status. Each notification is written as key=value lines, hints sorted and
prefixed with "hint:", and closed by a line "--".
Needs Debian's python3-dbus and python3-gi; run it under dbus-run-session.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'


def text(value):
    if isinstance(value, (bytes, bytearray)):
        return value.decode('utf-8', 'replace')
    if isinstance(value, dbus.Boolean):
        return 'true' if value else 'false'
    return str(value)


class Service(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.last_id = 0

    @dbus.service.method(NAME, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        lines = ['app_name=' + text(app_name), 'app_icon=' + text(app_icon),
                 'summary=' + text(summary), 'body=' + text(body),
                 'actions=' + ','.join(text(a) for a in actions),
                 'expire_timeout=%d' % timeout]
        lines += sorted('hint:%s=%s' % (text(k), text(v)) for k, v in hints.items())
        with open(self.log, 'a', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n--\n')
        self.last_id += 1
        return self.last_id

    @dbus.service.method(NAME, in_signature='u', out_signature='')
    def CloseNotification(self, _id):
        pass

    @dbus.service.method(NAME, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return ['body', 'sound']

    @dbus.service.method(NAME, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('zandrel-test-notifications', 'Zandrel tests', '1.0', '1.2')


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    log, command = sys.argv[1], sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus, log)
    if bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit('the notification name is taken')
    loop = GLib.MainLoop()
    status = [1]

    def ended(_pid, wait_status):
        try:
            status[0] = GLib.spawn_check_wait_status(wait_status) and 0
        except GLib.Error as error:
            status[0] = error.code
        loop.quit()

    pid, _, _, _ = GLib.spawn_async(command, flags=GLib.SpawnFlags.DO_NOT_REAP_CHILD | GLib.SpawnFlags.SEARCH_PATH)
    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, pid, ended)
    loop.run()
    del service
    sys.exit(status[0])


if __name__ == '__main__':
    main()
