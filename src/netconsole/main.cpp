// Linkbench: the network test console.
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "uAdapterPage.h"
#include "uLinkbench.h"

int main(int argc, char* argv[]) {
    // Created before the window and, by reverse destruction, gone after it: Qt widgets need a live
    // QApplication for their whole life.
    QApplication app(argc, argv);
    app.setApplicationName("Linkbench");
    TfrmLinkbench window(QCoreApplication::applicationDirPath(), [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
    window.SetAdapterPage(new TfrmAdapterPage);
    window.show();
    return app.exec();
}
