#pragma once
// The wait dialog after a report upload notice: it waits for the server's
// report upload answer [2, 20, 3] (the HIS's JSON reply in UTF-16LE),
// marks the record as posted on success and closes itself, or shows the
// failure and offers to send the same notice again. It never times out:
// the user may close it. Every open one receives each answer.
#include <QString>
#include <cstdint>
#include <functional>

#include "uClientBaseForm.h"
#include "uClientViews.h"

class QLabel;
class QPushButton;
class QWidget;
class TBedDocument;

class TFrmLoadForm : public TClientBaseForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    explicit TFrmLoadForm(QWidget* owner);
    ~TFrmLoadForm() override;

    void SetBedDocument(TBedDocument* document);
    void SetNoticeKind(std::uint8_t kind) { m_NoticeKind = kind; }
    void SetNoticeText(const QString& text) { m_NoticeText = text; }

    void ReceiveServerData(const MemNode* message) override;
    // True for an answer of the code 0 or 9999 ("code" missing reads 0);
    // sets m_Updated for 9999. Not JSON, no object, or a "code" that is no
    // integer: false.
    bool ParseAnswer(const QString& text);
    // The retry: the same notice again.
    void Button1Click();

    // Shows the dialog application-modal and returns at once; closed runs
    // once when it closes (by an answer or by the user).
    void ShowModalThen(std::function<void()> closed);

    bool Succeeded() const { return m_Succeeded; }
    bool Updated() const { return m_Updated; }

    QWidget* Panel1 = nullptr;
    QWidget* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class TBusyImage;
    void ShowText(const char* key, const QString& defaultText);

    bool m_Succeeded = false;
    bool m_Updated = false;
    TBedDocument* m_BedDocument = nullptr;
    std::uint8_t m_NoticeKind = 0;
    QString m_NoticeText;
    std::function<void()> m_Closed;
};
