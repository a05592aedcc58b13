#pragma once
// What the windows of a test show as text: no control may show its own
// objectName (a design-time text) where its real text belongs, and a window's
// title on the display is its caption alone.
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>
#include <string>

namespace kvtest {

// The controls under root (root too) that would show on screen with root and
// show their objectName as text: a label's, button's or edit's text, a group
// box's title, an image panel's caption, a window's title, a tab's text
// against its page's name.
inline QStringList ControlsShowingTheirNames(const QWidget& root) {
    QStringList found;
    auto check = [&found](const QWidget* widget) {
        const QString name = widget->objectName();
        if (name.isEmpty()) return;
        for (const char* property : {"text", "title", "Caption", "windowTitle"}) {
            const QVariant value = widget->property(property);
            if (value.metaType().id() == QMetaType::QString && value.toString() == name) {
                found << name;
                return;
            }
        }
        if (auto* tabs = qobject_cast<const QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i) && tabs->tabText(i) == tabs->widget(i)->objectName())
                    found << tabs->widget(i)->objectName();
    };
    check(&root);
    for (const QWidget* widget : root.findChildren<QWidget*>())
        if (widget->isVisibleTo(&root)) check(widget);
    return found;
}

// The title the X server holds for a shown window (_NET_WM_NAME, read with
// xprop), in UTF-8; empty when it cannot be read.
inline std::string XWindowTitle(const QWidget& window) {
    QProcess xprop;
    // Non-ASCII titles come as UTF-8 only in a UTF-8 locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000)) return {};
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const auto match = QRegularExpression(QStringLiteral("= \"(.*)\"\\s*$")).match(out);
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

}  // namespace kvtest
