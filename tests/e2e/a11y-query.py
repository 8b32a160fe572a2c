#!/usr/bin/python3
"""Reads the app through AT-SPI, as a screen reader does. Usage:
  a11y-query.py check SCREEN   fails (status 1) when a showing control a person can press,
                               switch, choose or type into has no role or no name, or an object
                               that takes the focus has a role that says no control; prints them
  a11y-query.py focused        "ROLE<TAB>NAME" of the object AT-SPI reports focused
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
            # Qt reports no name for a password field, only its description, which a screen
            # reader announces in its place (and the field's text never).
            if role == pyatspi.ROLE_PASSWORD_TEXT and not name.strip():
                name = node.description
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


def main():
    command, *rest = sys.argv[1:]
    if command == "check":
        return check(rest[0])
    if command == "focused":
        return focused()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
