#!/usr/bin/python3
# The Qt window read through AT-SPI as a screen reader reads it: every control's role,
# name and description, the entries' checked state, and the keyboard as its user works
# it (Tab, a group's Alt+letter, Space on an entry) on an X display of its own.
#
#   dbus-run-session -- accessibility_test.py HVConverter
#
# Every wait is bounded; anything that keeps the test from running fails it.
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib
except (ImportError, ValueError) as error:
    print(f"FAIL: the AT-SPI bindings are missing ({error}): install python3-pyatspi", file=sys.stderr)
    sys.exit(1)

TITLE = "Halvorne 1.1 to 1.2 Converter"
ENTRY_DESCRIPTION = "Check box: Space ticks or unticks it"
ENTRIES = [
    "Rodedira Dozir (Fave.fav to FavoriteFiles.xml)",
    "Zova Dudodeduvuv (Dictionary/Replacement.cds to CodeProofreader.xml)",
    "Vavo Rirazivur (CodeDB.cds to CodeLibrarian.fs)",
]
# The controls in their tab order: role, name, description.
CONTROLS = [
    (Atspi.Role.TEXT, "Halvorne 1.1 data directory", ""),
    (Atspi.Role.PUSH_BUTTON, "Browse for the data directory", "Browse for installation directory"),
    (Atspi.Role.LIST, "Files to convert", ""),
    (Atspi.Role.PUSH_BUTTON, "OK", ""),
    (Atspi.Role.PUSH_BUTTON, "Cancel", ""),
]
TIMEOUT = 30.0


class Failure(Exception):
    pass


def die_with_the_test():
    """For the children: killed when this test ends, however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe):
    """Polls `probe` until it gives something, delivering the bus's events meanwhile."""
    deadline = time.monotonic() + TIMEOUT
    context = GLib.MainContext.default()
    while True:
        while context.iteration(False):
            pass
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


def start_display(scratch):
    """An X server on the first free display; its number and process."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stderr=open(os.path.join(scratch, "xvfb.log"), "w"), preexec_fn=die_with_the_test)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + TIMEOUT
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            raise Failure("Xvfb did not start: " + open(os.path.join(scratch, "xvfb.log")).read())
        number += chunk
    os.close(read_end)
    return ":" + number.decode().strip(), server


def enable_accessibility(display, runtime_dir):
    """What a screen reader does when it starts: tells applications to expose their tree.
    The accessibility bus started for it is given this run's display and runtime folder,
    where it puts its socket: other runs at the same time have theirs."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment",
                  GLib.Variant("(a{ss})", ({"DISPLAY": display, "XDG_RUNTIME_DIR": runtime_dir},)),
                  None, Gio.DBusCallFlags.NONE, int(TIMEOUT * 1000), None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, int(TIMEOUT * 1000), None)


def find_application(program):
    check(program.poll() is None, f"the program ended with status {program.returncode}")
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == program.pid and app.get_child_count() > 0:
            return app
    return None


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            yield from descendants(child)


def has(node, state):
    return node.get_state_set().contains(state)


def described(node):
    return f"{node.get_role_name()} {node.get_name()!r}"


def xdotool(display, *arguments):
    subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display), check=True,
                   timeout=TIMEOUT, stdout=subprocess.DEVNULL)


def read_the_window(app, display, window_id):
    nodes = list(descendants(app))
    check(any(n.get_role() == Atspi.Role.DIALOG and n.get_name() == TITLE for n in nodes),
          f"no window named {TITLE!r}")

    controls = []
    for role, name, description in CONTROLS:
        found = [n for n in nodes if n.get_role() == role and n.get_name() == name]
        check(len(found) == 1, f"{len(found)} controls of role {Atspi.role_get_name(role)} named {name!r}")
        control = found[0]
        check(control.get_description() == description,
              f"{name!r} is described as {control.get_description()!r}, not {description!r}")
        check(has(control, Atspi.StateType.FOCUSABLE) and has(control, Atspi.StateType.ENABLED),
              f"{name!r} cannot be reached")
        controls.append(control)
    unnamed = [described(n) for n in nodes if has(n, Atspi.StateType.FOCUSABLE) and not n.get_name().strip()]
    check(not unnamed, f"controls without a name: {unnamed}")
    edit, browse, files, _, _ = controls

    entries = [files.get_child_at_index(i) for i in range(files.get_child_count())]
    check([e.get_name() for e in entries] == ENTRIES, f"the list's entries are {[e.get_name() for e in entries]}")
    for entry in entries:
        check(entry.get_role() == Atspi.Role.LIST_ITEM, f"{described(entry)} is not a list item")
        check(entry.get_description() == ENTRY_DESCRIPTION, f"{described(entry)} does not say it is a check box")
        check(has(entry, Atspi.StateType.CHECKED), f"{described(entry)} is not reported ticked")

    # The keyboard, with the window given the focus as a window manager would.
    xdotool(display, "windowfocus", "--sync", window_id)
    wait_for("the focus in the directory box", lambda: has(edit, Atspi.StateType.FOCUSED))
    xdotool(display, "key", "Tab")
    wait_for("Tab to the browse button", lambda: has(browse, Atspi.StateType.FOCUSED))
    xdotool(display, "key", "Tab")
    wait_for("Tab to the list", lambda: has(files, Atspi.StateType.FOCUSED))
    # The group's letter goes to the box, not back to the button last focused in it.
    xdotool(display, "key", "alt+d")
    wait_for("Alt+D into the directory box", lambda: has(edit, Atspi.StateType.FOCUSED))
    xdotool(display, "key", "alt+f")
    wait_for("Alt+F into the list", lambda: has(files, Atspi.StateType.FOCUSED))
    # What a screen reader says comes from the event, not from asking again.
    heard = []
    listener = Atspi.EventListener.new(lambda event: heard.append((event.source.get_name(), event.detail1)))
    listener.register("object:state-changed:checked")
    xdotool(display, "key", "space")
    wait_for("the event that the first entry is unticked", lambda: (ENTRIES[0], 0) in heard)
    check(not has(entries[0], Atspi.StateType.CHECKED), "the first entry is still reported ticked")
    check(all(has(e, Atspi.StateType.CHECKED) for e in entries[1:]), "Space changed another entry")


def main():
    if len(sys.argv) != 2:
        print("usage: accessibility_test.py HVConverter", file=sys.stderr)
        return 2
    check(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "no session bus: run under dbus-run-session")
    for tool in ("Xvfb", "xdotool"):
        check(shutil.which(tool), f"{tool} is missing")
    with tempfile.TemporaryDirectory() as scratch:
        display, server = start_display(scratch)
        program = None
        try:
            enable_accessibility(display, scratch)
            data = os.path.join(scratch, "data")
            os.mkdir(data)
            env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=scratch,
                       XDG_RUNTIME_DIR=scratch)
            env.pop("WAYLAND_DISPLAY", None)
            program = subprocess.Popen([sys.argv[1], data], env=env, preexec_fn=die_with_the_test)
            app = wait_for("the window on the accessibility bus", lambda: find_application(program))
            window_id = wait_for("the window on the display", lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=dict(os.environ, DISPLAY=display),
                stdout=subprocess.PIPE, text=True, timeout=TIMEOUT).stdout.split())[0]
            read_the_window(app, display, window_id)
            check(program.poll() is None, "the window closed")
        finally:
            if program is not None:
                program.kill()
                program.wait(timeout=TIMEOUT)
            server.terminate()
            server.wait(timeout=TIMEOUT)
    print("The window reads as it should through AT-SPI")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: stopped"))
    try:
        sys.exit(main())
    except (Failure, subprocess.SubprocessError, GLib.Error) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
