#pragma once

// A recording and a dialog in a host folder of its own, with an injected
// printer (none unless a test gives one).

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSpinBox>

#include "KVImagePanel.h"
#include "uFmSelCTG.h"
#include "uImageView.h"
#include "uPrintModuleApi.h"

struct TTestRecording {
    std::vector<TPrintSample> samples;
    std::vector<uint8_t> fhr2, fhr3;
    std::vector<TPrintEvent> events;
    std::vector<TPrintMaternal> maternal;
    TPrintOptions options{};
    TPrintPatientInfo patient{};
    bool withMaternal = false, withEvents = true;

    explicit TTestRecording(int n, int fhr = 140, int toco = 20);
    void AddEvent(int kind, uint32_t sample, const char* utf8Text);
    void SetDocument(const char* docNo, int checkNo);
    // A ward's twin record: varying FHR1 and FHR2, a contraction every 6
    // minutes, movement marks, a "调零" event, a gain change, a text event
    // and a 120 s clock gap (kind 3), maternal values.
    static TTestRecording Ward(int n);
};

class TDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string HostFolder() const { return m_Host.path().toStdString(); }
    void WriteConfig(const std::string& text);
    std::string ReadConfig() const;
    // [section] key of the written file, or "<none>".
    std::string ConfigValue(const std::string& section, const std::string& key) const;
    void WriteDataFile(const std::string& name, const std::string& bytes);
    std::unique_ptr<TfrmSelCTG> Open(const TTestRecording& r);
    // Shown maximised and laid out, as the export shows it.
    std::unique_ptr<TfrmSelCTG> OpenShown(const TTestRecording& r);
    // A PDF-format printer of that paper; dpi 0: the high resolution.
    static void UsePrinterOfSize(double widthMm, double heightMm, int dpi = 0);

private:
    QTemporaryDir m_Host;
};
