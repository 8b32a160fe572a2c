#include "Quarry/Kit/KitAccessibility.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleObject>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlProperty>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace quarry {
namespace {

// The type of the `Accessible` attached object, noted from the first kit control: what finds an
// item's attached object without making one.
const QMetaObject* attachedType = nullptr;

QObject* attachedOf(const QObject* control) {
    QObject* attached = control->property("accessibleAttached").value<QObject*>();
    if (attached && !attachedType) attachedType = attached->metaObject();
    return attached;
}

// The item's own accessible interface, else its nearest accessible descendants': the objects a
// reader sees below it.
void accessibleChildren(QQuickItem* item, QList<QQuickItem*>& out) {
    for (auto* child : item->childItems()) {
        if (QAccessible::queryAccessibleInterface(child))
            out.append(child);
        else
            accessibleChildren(child, out);
    }
}

// The nearest accessible item above, else the window: where a reader finds the item.
QAccessibleInterface* accessibleParent(const QQuickItem* item) {
    QQuickWindow* window = item->window();
    QQuickItem* content = window ? window->contentItem() : nullptr;
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (at == content) break;
        if (auto* accessible = QAccessible::queryAccessibleInterface(at)) return accessible;
    }
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
}

// The item's place on the screen; none while it is hidden.
QRect screenRect(const QQuickItem* item) {
    if (!item->window() || !item->isVisible()) return {};
    return {item->mapToGlobal(QPointF(0, 0)).toPoint(),
            QSize(int(item->width()), int(item->height()))};
}

bool checkableRole(QAccessible::Role role) {
    return role == QAccessible::CheckBox || role == QAccessible::RadioButton;
}

class KitControlAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit KitControlAccessible(QQuickItem* item) : QAccessibleObject(item) {
        // A control that turns disabled or enabled tells the reader, as Qt's own do for checked.
        QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            changed.focusable = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

    QWindow* window() const override { return item()->window(); }

    QAccessibleInterface* parent() const override { return accessibleParent(item()); }

    QList<QQuickItem*> children() const {
        QList<QQuickItem*> out;
        accessibleChildren(item(), out);
        return out;
    }
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto all = children();
        if (index < 0 || index >= all.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(all.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(children().indexOf(qobject_cast<QQuickItem*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto all = children();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            auto* accessible = QAccessible::queryAccessibleInterface(*it);
            if (accessible && !accessible->state().invisible && accessible->rect().contains(x, y))
                return accessible;
        }
        return nullptr;
    }

    QString text(QAccessible::Text kind) const override {
        const QObject* attached = attachedOf(item());
        if (!attached) return {};
        if (kind == QAccessible::Name) return attached->property("name").toString();
        if (kind == QAccessible::Description) return attached->property("description").toString();
        return {};
    }

    QRect rect() const override { return screenRect(item()); }

    QAccessible::Role role() const override {
        bool ok = false;
        const int role = item()->property("accessibleRole").toInt(&ok);
        return ok ? QAccessible::Role(role) : QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        const QQuickItem* it = item();
        const QWindow* window = it->window();
        const QRect place = rect();
        if (!window || !window->isVisible() || !it->isVisible() || qFuzzyIsNull(it->opacity()) ||
            place.isEmpty())
            state.invisible = true;
        else if (!QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).intersects(place))
            state.offscreen = true;
        state.disabled = !it->isEnabled();
        state.focusable = it->activeFocusOnTab() && it->isEnabled();
        // The control itself holds the keyboard; a scope around it that also has active focus
        // is not what a reader should name.
        state.focused = window && static_cast<const QQuickWindow*>(window)->activeFocusItem() == it;
        const QObject* attached = attachedOf(it);
        const bool checkable = it->property("checkable").toBool();
        // The control's own word: Qt resets the attached `checked` of a button to the button's.
        const bool checked = it->property("accessibleChecked").toBool();
        const auto kind = role();
        if (kind == QAccessible::PageTab || kind == QAccessible::ListItem) {
            // A tab or a row is the chosen one of its kind: selected, not checked.
            state.selectable = true;
            state.selected = checked;
        } else if (checkable || checkableRole(kind)) {
            state.checkable = true;
            state.checked = checked;
            // A push button that stays in: a toggle, read as pressed while on.
            if (kind == QAccessible::Button) state.pressed = checked;
        }
        if (it->property("pressed").toBool()) state.pressed = true;
        if (attached && attached->property("selected").toBool()) state.selected = true;
        if (attached && attached->property("defaultButton").toBool()) state.defaultButton = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QStringList actionNames() const override {
        QStringList names;
        const auto kind = role();
        if (checkableRole(kind) ||
            (kind == QAccessible::Button && item()->property("checkable").toBool()))
            names << toggleAction();
        names << pressAction();
        if (item()->activeFocusOnTab() && item()->isEnabled()) names << setFocusAction();
        return names;
    }

    void doAction(const QString& name) override {
        QQuickItem* it = item();
        if (!it->isEnabled()) return;
        if (name == setFocusAction()) {
            it->forceActiveFocus(Qt::OtherFocusReason);
        } else if (name == pressAction() || name == toggleAction()) {
            // Queued: what the control does may take it away while the reader's call runs.
            QMetaObject::invokeMethod(it, "activate", Qt::QueuedConnection);
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A kit secret field (QYSecretField): Qt 6.4 reads a password field's name as nothing, so this
// one is read here, its name kept, its text only ever the masked text the field shows.
class KitSecretAccessible : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit KitSecretAccessible(QQuickItem* item) : QAccessibleObject(item) {}
    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
    QWindow* window() const override { return item()->window(); }

    QAccessibleInterface* parent() const override { return accessibleParent(item()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        const QObject* attached = attachedOf(item());
        // The field's own name: Qt 6.4 empties the attached one of a masked field.
        if (kind == QAccessible::Name) return item()->property("accessibleName").toString();
        if (kind == QAccessible::Description && attached)
            return attached->property("description").toString();
        if (kind == QAccessible::Value) return masked();
        return {};
    }
    QRect rect() const override { return screenRect(item()); }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QQuickItem* it = item();
        const QWindow* window = it->window();
        if (!window || !window->isVisible() || !it->isVisible() || qFuzzyIsNull(it->opacity()) ||
            rect().isEmpty())
            state.invisible = true;
        state.editable = true;
        // TextInput.Normal is 0: any other echo mode masks the text.
        state.passwordEdit = item()->property("echoMode").toInt() != 0;
        state.disabled = !it->isEnabled();
        state.focusable = it->isEnabled();
        state.focused = window && static_cast<const QQuickWindow*>(window)->activeFocusItem() == it;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // The text interface over what the field shows: the secret's mask, never the secret.
    QString masked() const { return item()->property("displayText").toString(); }
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0) {
            *start = item()->property("selectionStart").toInt();
            *end = item()->property("selectionEnd").toInt();
        }
    }
    int selectionCount() const override {
        return item()->property("selectionStart") != item()->property("selectionEnd") ? 1 : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return item()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override {
        item()->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override { return masked().mid(start, end - start); }
    int characterCount() const override { return int(masked().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

bool isSecretField(const QObject* object) {
    const QMetaObject* type = object->metaObject();
    return type->indexOfProperty("accessibleAttached") >= 0 &&
           type->indexOfProperty("secretField") >= 0 &&
           type->indexOfProperty("accessibleName") >= 0;
}

bool isKitControl(const QObject* object) {
    const QMetaObject* type = object->metaObject();
    return type->indexOfProperty("accessibleAttached") >= 0 &&
           type->indexOfProperty("accessibleRole") >= 0 && type->indexOfMethod("activate()") >= 0;
}

QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
    // Asked once for each class up the object's chain: the most derived is enough.
    if (!object || className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && isSecretField(item)) return new KitSecretAccessible(item);
    if (!item || !isKitControl(item)) return nullptr;
    // Asked as the control's attached object is made, before its bindings hold: what it says is
    // read when a reader asks.
    return new KitControlAccessible(item);
}

struct Hold {
    QPointer<QQuickItem> layer;
    QList<QPointer<QObject>> ignored;
};

QList<Hold>& holds() {
    static QList<Hold> all;
    return all;
}

void ignoreOutside(QQuickItem* item, const QQuickItem* layer, QQmlAttachedPropertiesFunc attached,
                   QList<QPointer<QObject>>& ignored) {
    if (item == layer) return;
    if (QObject* accessible = qmlAttachedPropertiesObject(item, attached, false);
        accessible && !accessible->property("ignored").toBool()) {
        accessible->setProperty("ignored", true);
        ignored.append(accessible);
    }
    for (auto* child : item->childItems()) ignoreOutside(child, layer, attached, ignored);
}

} // namespace

void installKitAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(kitFactory);
}

void claimAccessibility(QQuickItem* control) {
    if (!control || !QAccessible::isActive()) return;
    QAccessibleInterface* now = QAccessible::queryAccessibleInterface(control);
    if (!now || dynamic_cast<KitControlAccessible*>(now) || dynamic_cast<KitSecretAccessible*>(now))
        return;
    // Made by Qt's own factory while the control was only its C++ base; the next query asks the
    // kit's.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(now));
}

void holdAccessibility(QQuickItem* layer, bool on) {
    if (!layer) return;
    auto& all = holds();
    auto held =
        std::find_if(all.begin(), all.end(), [layer](const Hold& h) { return h.layer == layer; });
    if (!on) {
        if (held == all.end()) return;
        for (const auto& accessible : held->ignored)
            if (accessible) accessible->setProperty("ignored", false);
        all.erase(held);
        return;
    }
    if (held != all.end() || !layer->window()) return;
    if (!attachedType) {
        // No kit control was read yet: the layer's own attached object names the type.
        const QQmlProperty ignored(layer, QStringLiteral("Accessible.ignored"), qmlContext(layer));
        if (ignored.object() && ignored.object() != layer)
            attachedType = ignored.object()->metaObject();
    }
    if (!attachedType) return;
    const auto attached = qmlAttachedPropertiesFunction(layer, attachedType);
    if (!attached) return;
    Hold hold{layer, {}};
    for (auto* child : layer->window()->contentItem()->childItems())
        ignoreOutside(child, layer, attached, hold.ignored);
    all.append(std::move(hold));
}

} // namespace quarry
