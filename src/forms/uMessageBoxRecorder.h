#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

#include "uMessageBoxService.h"

// A message-box service for tests: records every box and answers at once
// with a chosen button. Installs itself for its lifetime and then puts the
// service before it back.
class TMessageBoxRecorder : public IMessageBoxService {
public:
    struct TBox {
        QString Caption;
        QString Text;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons Buttons;
        bool HasOwner = false;
        int TimeoutMs = 0;  // closes by itself after this long (0: waits for the user)
    };

    explicit TMessageBoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_Previous(GetMessageBoxService()), m_Answer(answer) {
        SetMessageBoxService(this);
    }
    ~TMessageBoxRecorder() override { SetMessageBoxService(m_Previous); }
    TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
    TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

    QMessageBox::StandardButton Show(QWidget* owner, const QString& caption, const QString& text,
                                     QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton, int timeoutMs = 0) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Boxes.push_back({caption, text, icon, buttons, owner != nullptr, timeoutMs});
        return m_Answer;
    }

    // Input boxes are recorded as boxes with the prompt as text; they are
    // answered with the input answer, or cancelled when none is set.
    bool InputBox(QWidget* owner, const QString& caption, const QString& prompt, QString& value) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Boxes.push_back({caption, prompt, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                               owner != nullptr, 0});
            ++m_InputBoxes;
            hook = m_InputHook;
        }
        if (hook) hook();
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_HasInput) return false;
        value = m_Input;
        return true;
    }
    void SetInputAnswer(const QString& text) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Input = text;
        m_HasInput = true;
    }
    void CancelInput() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_HasInput = false;
    }
    // Runs while an input box is "open" (a reply taken meanwhile, say).
    void SetInputHook(std::function<void()> hook) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_InputHook = std::move(hook);
    }
    int InputBoxes() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_InputBoxes;
    }

    std::vector<TBox> Boxes() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Boxes;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Boxes.clear();
    }
    void SetAnswer(QMessageBox::StandardButton answer) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Answer = answer;
    }

private:
    IMessageBoxService* m_Previous;
    std::mutex m_Lock;
    std::vector<TBox> m_Boxes;
    QMessageBox::StandardButton m_Answer;
    QString m_Input;
    bool m_HasInput = false;
    int m_InputBoxes = 0;
    std::function<void()> m_InputHook;
};
