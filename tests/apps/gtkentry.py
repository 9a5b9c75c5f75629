#!/usr/bin/python3
# A GTK 3 target application for the text-injection tests: one entry. Same stdin protocol
# as mq_textfields (texts in base64); offsets are GTK's, in code points. Field name: line.
# One command more: "selection line" -> "selection <from> <to>" (from = to = the caret
# when nothing is selected). With the argument --password the entry is masked (a password
# field: its accessible role is "password text").
import base64
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

Gtk.Settings.get_default().set_property("gtk-entry-select-on-focus", False)
window = Gtk.Window(title="mq gtkentry")
window.set_default_size(400, 80)
entry = Gtk.Entry()
if "--password" in sys.argv[1:]:
    entry.set_visibility(False)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()

pending = b""


def reply(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def on_input(fd, condition):
    global pending
    data = os.read(fd, 4096)
    if not data:
        Gtk.main_quit()
        return False
    pending += data
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        words = line.decode().split(" ")
        command = words[0]
        if command == "focus":
            window.present()
            entry.grab_focus()
            entry.set_position(-1)
            reply("ok")
        elif command == "set":
            entry.set_text(base64.b64decode(words[2]).decode() if len(words) > 2 else "")
            entry.set_position(-1)
            reply("ok")
        elif command == "select":
            entry.select_region(int(words[2]), int(words[3]))
            reply("ok")
        elif command == "get":
            reply("text " + base64.b64encode(entry.get_text().encode()).decode())
        elif command == "caret":
            reply("caret %d" % entry.get_position())
        elif command == "selection":
            bounds = entry.get_selection_bounds()
            start, end = bounds if bounds else (entry.get_position(), entry.get_position())
            reply("selection %d %d" % (start, end))
        else:
            reply("error")
    return True


GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
