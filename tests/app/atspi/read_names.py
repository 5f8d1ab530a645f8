"""What a screen reader finds in the running program, through AT-SPI.

Waits for the program on the accessibility bus, reads the names of the main
window's controls, chooses mode 10 through the radio button's own action and
reads the sequencer's, presses Connect the same way and waits for the status
to announce its new text, and the sequencer's Send for its line's. Prints what is missing and exits 1 when anything is.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT_S = 30

MAIN_NAMES = [
    "t1 hours", "t1 minutes", "t1 seconds", "t1 milliseconds",
    "Connect", "Send", "Not connected", "Timing of mode 1", "Timer Mode",
    "1: On Delay - relay turns on after delay t1",
]
SEQUENCER_NAMES = [
    "Relay", "Step hours", "Step minutes", "Step seconds", "Step milliseconds",
    "Timing sequence", "Timing diagram", "Add timing", "Delete Timing",
    "Copy timing", "Repeat", "More",
]
# Roles a user reaches or reads; each must have a name.
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_TABLE, pyatspi.ROLE_COMBO_BOX,
}


def find_application(name):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, found):
    try:
        found.append(node)
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is not None:
                walk(child, found)
    except Exception:  # an object gone meanwhile
        pass
    return found


def window(app, title):
    for index in range(app.childCount):
        frame = app.getChildAtIndex(index)
        if frame is not None and frame.name == title:
            return frame
    return None


def wait_for(predicate, seconds=TIMEOUT_S):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def check_window(frame, expected, problems):
    nodes = walk(frame, [])
    names = {node.name for node in nodes}
    for name in expected:
        if name not in names:
            problems.append(f"{frame.name}: no control named {name!r}")
    for node in nodes:
        try:
            shown = node.getState().contains(pyatspi.STATE_SHOWING)
            if node.getRole() in NAMED_ROLES and shown and not node.name.strip():
                # A combo box is named by its label on Linux.
                if node.getRole() == pyatspi.ROLE_COMBO_BOX and any(
                        r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                        for r in node.getRelationSet()):
                    continue
                problems.append(f"{frame.name}: a {node.getRoleName()} without a name")
        except Exception:
            pass
    return nodes


def press(nodes, name, role):
    for node in nodes:
        if node.name == name and node.getRole() == role:
            action = node.queryAction()
            action.doAction(0)
            return True
    return False


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "Ostrid_Timer"
    app = find_application(program)
    if app is None:
        print(f"{program} did not appear on the accessibility bus")
        return 1
    problems = []
    main_window = wait_for(lambda: window(app, "Ostrid USB Controlled Timer v1.01"))
    if main_window is None:
        print("the main window is not on the bus")
        return 1
    nodes = check_window(main_window, MAIN_NAMES, problems)

    # The status is announced: its name changes with its text.
    announced = []
    pyatspi.Registry.registerEventListener(
        lambda event: announced.append(event.source.name),
        "object:property-change:accessible-name")
    if not press(nodes, "Connect", pyatspi.ROLE_PUSH_BUTTON):
        problems.append("Connect cannot be pressed")
    def status_told():
        # Events come through the main loop's context.
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        return "Not found" in announced
    if not wait_for(status_told, 10):
        problems.append(f"the status change was not announced (names changed: {announced})")

    if not press(nodes, "10: Programmable timing sequence", pyatspi.ROLE_RADIO_BUTTON):
        problems.append("mode 10 cannot be chosen")
    sequencer = wait_for(lambda: window(app, "Ostrid Timing Sequencer"))
    if sequencer is None:
        problems.append("the sequencer did not open")
    else:
        seq_nodes = check_window(sequencer, SEQUENCER_NAMES, problems)
        # The sequencer's line is announced too: a step added, Send pressed
        # without a connection.
        if not press(seq_nodes, "Add timing", pyatspi.ROLE_PUSH_BUTTON):
            problems.append("Add timing cannot be pressed")
        time.sleep(0.5)
        if not press(walk(sequencer, []), "Send", pyatspi.ROLE_PUSH_BUTTON):
            problems.append("the sequencer's Send cannot be pressed")
        def line_told():
            context = GLib.MainContext.default()
            while context.pending():
                context.iteration(False)
            return any(name.startswith("Nothing sent") for name in announced)
        if not wait_for(line_told, 10):
            problems.append(f"the sequencer's line was not announced (names changed: {announced})")
        timing = [n.name for n in walk(main_window, []) if n.name.startswith("Timing of mode")]
        if timing != ["Timing of mode 10"]:
            problems.append(f"the mode picture is named {timing}")

    for problem in problems:
        print(problem)
    if not problems:
        print("every control is named; the status and the line are announced")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
