#!/usr/bin/python3
"""The station read and worked over AT-SPI, the way a screen reader on Linux
does, with Debian's pyatspi (the python that has it is the system's own,
/usr/bin/python3). The session bus is DBUS_SESSION_BUS_ADDRESS; the
accessibility bus is the one its at-spi-bus-launcher hands out.

  atspi_station.py bus-up
      exit 0 once the session bus has an accessibility bus to hand out
  atspi_station.py registry-pid
      the process id of the registry that the accessibility bus started
  atspi_station.py PID tree
      the accessible tree of the application that process PID runs, as JSON:
      each object with its role, name, description, states, actions, the
      names of the objects it is labelled by, and its children
  atspi_station.py PID act ROLE NAME [ACTION]
      does ACTION (default Press) of the first showing object with that role
      and name; exit 3 when there is none
  atspi_station.py PID act-and-listen ROLE NAME SECONDS EXPECTED...
      the same, listening meanwhile for changes of accessible names, as a
      screen reader does for objects away from the focus: prints one JSON
      line per change (the role and the name that the object then has), and
      ends once the changes have named every EXPECTED name, or with exit 4
      after SECONDS
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402


def call(connection, name, path, interface, method, arguments, reply):
    return connection.call_sync(name, path, interface, method, arguments, GLib.VariantType(reply),
                                Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]


def session():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def bus_up():
    return call(session(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), "(b)")


def registry_pid():
    address = call(session(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    a11y = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    return call(a11y, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.a11y.atspi.Registry",)), "(u)")


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def children(obj):
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield child


def describe(obj):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    try:
        action = obj.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    labelled_by = [target.name
                   for relation in obj.getRelationSet()
                   if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                   for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
    return {
        "role": obj.getRoleName(),
        "name": obj.name,
        "description": obj.description,
        "states": states,
        "actions": actions,
        "labelledBy": labelled_by,
        "children": [describe(child) for child in children(obj)],
    }


def find_showing(obj, role, name):
    if obj.getRoleName() == role and obj.name == name and obj.getState().contains(pyatspi.STATE_SHOWING):
        return obj
    for child in children(obj):
        found = find_showing(child, role, name)
        if found is not None:
            return found
    return None


def do_action(obj, wanted):
    action = obj.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == wanted:
            return action.doAction(i)
    return False


def main(argv):
    if argv[1:] == ["bus-up"]:
        return 0 if bus_up() else 1
    if argv[1:] == ["registry-pid"]:
        print(registry_pid())
        return 0
    pid, command, rest = int(argv[1]), argv[2], argv[3:]
    app = application(pid)
    if app is None:
        print(f"no application of process {pid} on the accessibility bus", file=sys.stderr)
        return 2
    if command == "tree":
        print(json.dumps(describe(app), ensure_ascii=False))
        return 0
    target = find_showing(app, rest[0], rest[1])
    if target is None:
        print(f"no showing {rest[0]} named {rest[1]!r}", file=sys.stderr)
        return 3
    if command == "act":
        return 0 if do_action(target, rest[2] if len(rest) > 2 else "Press") else 1
    if command != "act-and-listen":
        print(__doc__, file=sys.stderr)
        return 2

    seconds, expected = float(rest[2]), set(rest[3:])
    heard = set()
    outcome = {"status": 4}

    def on_name(event):
        try:
            name, role = event.source.name, event.source.getRoleName()
        except GLib.Error:  # gone meanwhile
            return
        print(json.dumps({"role": role, "name": name}, ensure_ascii=False), flush=True)
        heard.add(name)
        if expected <= heard:
            outcome["status"] = 0
            pyatspi.Registry.stop()

    def give_up():
        pyatspi.Registry.stop()
        return False

    def press():
        if not do_action(target, "Press"):
            outcome["status"] = 1
            pyatspi.Registry.stop()
        return False

    # Registered before the press: the registry has told the application of
    # the listener by the time registration returns.
    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    GLib.idle_add(press)
    GLib.timeout_add(int(seconds * 1000), give_up)
    pyatspi.Registry.start()
    return outcome["status"]


if __name__ == "__main__":
    sys.exit(main(sys.argv))
