#pragma once
// The forms the main window opens but does not know: the live views and
// the forms of the archive, settings, reports and multi-parameter
// subsystems register a factory under their class name. A command whose
// class nobody registered tells the user so instead of opening a stand-in.
#include <QString>
#include <functional>
#include <vector>

class QWidget;

class TClientFormRegistry {
public:
    using TFactory = std::function<QWidget*(QWidget* owner, QWidget* parent)>;

    static void Register(const QString& className, TFactory factory);
    static void Unregister(const QString& className);
    static bool Has(const QString& className);
    // A new form of the class; null when nobody registered it.
    static QWidget* Create(const QString& className, QWidget* owner, QWidget* parent);
    // The class name a form answers to: the registered name it was made
    // under, else its meta-object class name.
    static QString ClassNameOf(const QWidget* form);
    // Open forms of the class under root and among the top-level windows, in order.
    static std::vector<QWidget*> OpenForms(const QString& className, QWidget* root);
};
