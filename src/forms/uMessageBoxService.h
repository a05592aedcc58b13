#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Every message box of the programs goes through the installed service, so
// that tests replace it and never wait on a modal box.
class IMessageBoxService {
public:
    virtual ~IMessageBoxService() = default;
    // Shows a modal box and returns the button that closed it. A box with a
    // timeout above 0 closes by itself after that many milliseconds with its
    // default button (Ok when none).
    virtual QMessageBox::StandardButton Show(QWidget* owner, const QString& caption, const QString& text,
                                             QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton, int timeoutMs = 0) = 0;
    // Asks for one line of text: true with the text typed when confirmed,
    // false when cancelled. A service that shows no input box cancels.
    virtual bool InputBox(QWidget* owner, const QString& caption, const QString& prompt, QString& value) {
        (void)owner, (void)caption, (void)prompt, (void)value;
        return false;
    }
};

// The standard service: a QMessageBox on the GUI thread (a caller on another
// thread waits for the answer). A box without an owner is application-modal
// and stays on top. On a platform without a screen (offscreen, minimal) no
// one could answer: the text is logged and the default button returned.
class TMessageBoxService : public IMessageBoxService {
public:
    QMessageBox::StandardButton Show(QWidget* owner, const QString& caption, const QString& text,
                                     QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton, int timeoutMs = 0) override;
    // A QInputDialog on the GUI thread; cancelled where no one could answer.
    bool InputBox(QWidget* owner, const QString& caption, const QString& prompt, QString& value) override;
};

// The installed service (the standard one unless replaced).
IMessageBoxService* GetMessageBoxService();
// Replaces the service; null puts the standard one back. The caller keeps
// ownership and keeps the service alive while installed.
void SetMessageBoxService(IMessageBoxService* service);

// The installed service's input box; value holds the default on the way in.
bool ShowInputBox(QWidget* owner, const QString& caption, const QString& prompt, QString& value);

QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                           int timeoutMs = 0);

// Makes the packet allocator's out-of-memory notice a message box through
// the service, shown later on the GUI thread so that the thread that ran out
// goes on at once. One notice at a time; more while one is open are logged
// only. Called by the first form; calling again does nothing.
void InstallMemoryNoticeBox();
