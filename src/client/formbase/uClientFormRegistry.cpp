/*
 * Maps class names to factories, so a window can be made by name alone. Create stamps the
 * registered name on the widget as a dynamic property; ClassNameOf reads that stamp first and
 * OpenForms compares by it, so a form is found under its registered name whatever its C++ class.
 * The map has no lock, so calls must not overlap between threads.
 */
#include "uClientFormRegistry.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <map>

#include "uBaseForm.h"

namespace {

constexpr const char* kRegisteredClassProperty = "kvRegisteredClass";

std::map<QString, TClientFormRegistry::TFactory>& Factories() {
    static std::map<QString, TClientFormRegistry::TFactory> factories;
    return factories;
}

}  // namespace

void TClientFormRegistry::Register(const QString& className, TFactory factory) {
    // A second registration under the same name replaces the first.
    Factories()[className] = std::move(factory);
}

void TClientFormRegistry::Unregister(const QString& className) {
    Factories().erase(className);
}

bool TClientFormRegistry::Has(const QString& className) {
    return Factories().count(className) > 0;
}

QWidget* TClientFormRegistry::Create(const QString& className, QWidget* owner, QWidget* parent) {
    const auto it = Factories().find(className);
    // A name registered with an empty factory passes Has but still gives null here.
    if (it == Factories().end() || !it->second) return nullptr;
    QWidget* form = it->second(owner, parent);
    if (form) form->setProperty(kRegisteredClassProperty, className);
    return form;
}

QString TClientFormRegistry::ClassNameOf(const QWidget* form) {
    const QVariant registered = form->property(kRegisteredClassProperty);
    if (registered.isValid()) return registered.toString();
    if (const auto* base = qobject_cast<const TBaseForm*>(form)) return base->FormClassName();
    return QString::fromLatin1(form->metaObject()->className());
}

std::vector<QWidget*> TClientFormRegistry::OpenForms(const QString& className, QWidget* root) {
    std::vector<QWidget*> found;
    auto consider = [&](QWidget* widget) {
        // A dialog parented under root is both a child of root and a top-level window; the search
        // in found lists it once.
        if (ClassNameOf(widget) == className &&
            std::find(found.begin(), found.end(), widget) == found.end())
            found.push_back(widget);
    };
    if (root)
        for (QWidget* widget : root->findChildren<QWidget*>()) consider(widget);
    for (QWidget* widget : QApplication::topLevelWidgets()) consider(widget);
    return found;
}
