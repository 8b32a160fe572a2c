#pragma once

class QQuickItem;

namespace quarry {

// The accessibility of the kit's pressable controls (every QYButtonBase): their role, name,
// states and actions read from the control itself, so that a screen reader's Press or Toggle
// takes the road a click takes and a disabled, checked or pressed control says so. Qt 6.4's own
// reading of Quick items reports every one of them enabled, swaps a checkable control's role for
// "check box" and answers Press by flipping `checked` behind the control's back. Installed
// before the first window is made; later calls do nothing.
void installKitAccessibility();

// Makes sure a kit control, now complete, is read as one: an interface Qt made for it while it
// was still being built (before it was a kit control) is dropped for the kit's.
void claimAccessibility(QQuickItem* control);

// While `on`, every accessible item of `layer`'s window outside `layer` is left out of the
// accessibility tree, as the keyboard cannot reach it either; off gives back what this layer
// took. Layers over layers stack.
void holdAccessibility(QQuickItem* layer, bool on);

} // namespace quarry
