#!/usr/bin/python3
"""Reads the app through AT-SPI, as a screen reader does. Usage:
  a11y-query.py check SCREEN   fails (status 1) when a showing control a person can press,
                               switch, choose or type into has no role or no name, or an object
                               that takes the focus has a role that says no control; prints them
  a11y-query.py focused        "ROLE<TAB>NAME" of the object AT-SPI reports focused
  a11y-query.py states NAME [ROLE]
                               the states of the one showing object of that name (and role
                               name, "page tab"), one a line; status 1 when none shows
  a11y-query.py actions NAME [ROLE]
                               its actions, one a line
  a11y-query.py do ACTION NAME [ROLE]
                               runs its action (Press, Toggle, SetFocus) as a reader does:
                               status 1 when no such object shows, 3 when it offers no such
                               action, 4 when the action reports failure
Runs with the system's Python, where pyatspi is installed.
"""
import sys

import pyatspi

# Roles of what a person acts on; each must be named.
ACTIONABLE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LIST_ITEM,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LINK, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_TABLE_ROW,
    # A menu is said by its name as it opens, before any of its items.
    pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU,
}
# Roles that say nothing of what an object does: one that takes the keyboard's focus (a Tab
# stop) under such a role is a control a reader cannot name as one.
VAGUE = {
    pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_LABEL,
    pyatspi.ROLE_REDUNDANT_OBJECT, pyatspi.ROLE_SECTION,
}


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for candidate in desktop:
        if candidate is not None and candidate.name == "Quarry":
            return candidate
    return None


def walk(node, depth=0):
    if depth > 80:
        return
    for child in node:
        if child is None:
            continue
        yield child
        yield from walk(child, depth + 1)


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def editable(node):
    return node.getState().contains(pyatspi.STATE_EDITABLE)


def label(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        at = f"at {box.x},{box.y} {box.width}x{box.height}"
    except NotImplementedError:
        at = ""
    return f"{node.getRoleName()} {node.name!r} {at}"


def check(screen):
    root = app()
    if root is None:
        print(f"{screen}: AT-SPI shows no Quarry application", file=sys.stderr)
        return 1
    bad, named = [], 0
    for node in walk(root):
        try:
            if not showing(node):
                continue
            role = node.getRole()
            if role in VAGUE and node.getState().contains(pyatspi.STATE_FOCUSABLE):
                bad.append(f"a Tab stop under a role that says no control: {label(node)}")
                continue
            acts = role in ACTIONABLE or (role == pyatspi.ROLE_TEXT and editable(node))
            if not acts:
                continue
            name = node.name
            # A password field is named like any other (the kit's secret field keeps its name).
            if role == pyatspi.ROLE_UNKNOWN or not name.strip():
                bad.append(f"unnamed control: {label(node)}")
            else:
                named += 1
        except Exception:  # an object gone while walking: the screen changed under the walk
            continue
    for line in bad:
        print(f"{screen}: {line}", file=sys.stderr)
    if named == 0:
        print(f"{screen}: AT-SPI shows no named control at all", file=sys.stderr)
        return 1
    print(f"{screen}: {named} named controls")
    return 1 if bad else 0


def focused():
    root = app()
    if root is None:
        return 1
    for node in walk(root):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                print(f"{node.getRoleName()}\t{node.name}")
                return 0
        except Exception:
            continue
    return 1


def showing_named(name, role=None):
    """The showing objects of that name (and role name)."""
    root = app()
    if root is None:
        return []
    found = []
    for node in walk(root):
        try:
            if node.name == name and showing(node) and (role is None or node.getRoleName() == role):
                found.append(node)
        except Exception:
            continue
    return found


def one(name, role):
    found = showing_named(name, role)
    if len(found) > 1:
        print(f"{len(found)} showing objects are named {name!r}: " +
              "; ".join(label(n) for n in found), file=sys.stderr)
    return found[0] if found else None


def states(name, role=None):
    node = one(name, role)
    if node is None:
        return 1
    for state in node.getState().getStates():
        print(pyatspi.stateToString(state))
    return 0


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def actions(name, role=None):
    node = one(name, role)
    if node is None:
        return 1
    for action in action_names(node):
        print(action)
    return 0


def do(wanted, name, role=None):
    node = one(name, role)
    if node is None:
        print(f"no showing object named {name!r}", file=sys.stderr)
        return 1
    names = action_names(node)
    if wanted not in names:
        print(f"{label(node)} offers {names}, not {wanted}", file=sys.stderr)
        return 3
    return 0 if node.queryAction().doAction(names.index(wanted)) else 4


def main():
    command, *rest = sys.argv[1:]
    if command == "states":
        return states(*rest)
    if command == "actions":
        return actions(*rest)
    if command == "do":
        return do(*rest)
    if command == "check":
        return check(rest[0])
    if command == "focused":
        return focused()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
