#pragma once
// The report result dialog: the examination result the user writes before a
// HIS report goes out. Only the result edit is read; the list and the
// remarks are kept for the designed layout.
#include <QString>
#include <functional>

#include "uClientBaseForm.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TReportResultForm : public TClientBaseForm {
    Q_OBJECT
public:
    explicit TReportResultForm(QWidget* owner);

    QString GetResult() const;
    void Button1Click() { close(); }
    // Shows the dialog application-modal and returns at once; closed runs
    // once when it has closed.
    void ShowModalThen(std::function<void()> closed);

    QLineEdit* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> m_Closed;
};
