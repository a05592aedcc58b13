/*
 * Asks for a file to open through a replaceable chooser or, while none is set, through Qt's dialog
 * with the filter converted.
 */
#include "uOpenFileChooser.h"

#include <QFileDialog>
#include <QStringList>

namespace {

// A function static, so it exists at the first call, even one made during static initialisation.
TOpenFileChooser& Chooser() {
    static TOpenFileChooser chooser;
    return chooser;
}

}  // namespace

QString DialogFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Takes the parts in pairs and drops an odd last one: "Text|*.txt|All (*.*)|*.*" becomes "Text
    // (*.txt);;All (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i);
        if (!description.contains(QLatin1Char('('))) description += QStringLiteral(" (") + parts.at(i + 1) + QLatin1Char(')');
        entries << description;
    }
    return entries.join(QStringLiteral(";;"));
}

QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) {
    // A replacement gets the filter in its designed form, not converted.
    if (Chooser()) return Chooser()(parent, title, filter);
    return QFileDialog::getOpenFileName(parent, title, QString(), DialogFilter(filter));
}

TOpenFileChooser SetOpenFileChooser(TOpenFileChooser chooser) {
    TOpenFileChooser before = std::move(Chooser());
    Chooser() = std::move(chooser);
    return before;
}
