/*
 * Small services for the assessment forms: refusing actions by save mode, setting up a record's
 * renderer and scroll range, composing the caption text, converting resolutions and reaching row
 * fields by name. The functions keep no state of their own and work on the form, document or
 * dataset passed in. Missing datasets, rows and fields are tolerated in the caption and field
 * helpers, giving empty text or no change.
 */
#include "uAssessmentHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDrawDocument.h"
#include "uLanguageTable.h"
#include "uLog.h"

namespace Assessment {

// Modes other than 1 and 2 let the action go on without a message.
bool AllowedBySaveMode(TBaseForm& form, int saveMode, const char* key1, const char* text1, const char* key2,
                       const char* text2) {
    if (saveMode == 1) {
        form.ShowInfo(form.GetText(QString::fromLatin1(key1), QString::fromUtf8(text1)));
        return false;
    }
    if (saveMode == 2) {
        form.ShowInfo(form.GetText(QString::fromLatin1(key2), QString::fromUtf8(text2)));
        return false;
    }
    return true;
}

std::unique_ptr<TDrawDocument2> MakeRecordRenderer(const TClientConfig& config, const QString& formClass,
                                                   TChartImage* image, IChartDocument* document) {
    auto renderer = std::make_unique<TDrawDocument2>(ChartSettingsSource(config), TLanguageTable::GetInstance(),
                                                     formClass, nullptr, image, document);
    renderer->SetShowAnalyseEvents(false);
    return renderer;
}

void SetRecordScrollRange(QScrollBar* scrollBar, int samples) {
    constexpr int kScrollTail = 150;
    int screenWidth = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenWidth = screen->geometry().width();
    // A new range can clamp the current position and emit value and range signals; with these
    // blocked, the caller has to redraw the chart itself if it needs to.
    const QSignalBlocker block(scrollBar);
    // On a screen 1920 wide, 1000 samples give a range of 0 to 1920 and 5000 samples give 0 to
    // 5150. Without a screen the width counts as 0 and the samples alone decide.
    scrollBar->setRange(0, std::max(samples + kScrollTail, screenWidth));
}

// The patient part ends in two spaces that separate it from the document part. A row that lacks a
// field still shows the label, with nothing after it.
QString RecordInfoText(TBaseForm& form, TBedDocument& doc) {
    QString info;
    TClientDataSet* patient = doc.CdsPatient();
    if (patient && patient->Active() && !patient->IsEmpty()) {
        TField* name = patient->FindField(QStringLiteral("name"));
        info = form.GetText(QStringLiteral("Name:"), QStringLiteral("姓名:")) + (name ? name->AsString() : QString()) +
               QStringLiteral("  ");
    }
    TClientDataSet* document = doc.CdsDocument();
    if (document && document->Active() && !document->IsEmpty()) {
        TField* id = document->FindField(QStringLiteral("doc_id"));
        TField* time = document->FindField(QStringLiteral("happen_time"));
        info += form.GetText(QStringLiteral("DocumentID:"), QStringLiteral("档案编号:")) +
                (id ? id->AsString() : QString()) + QStringLiteral("  ") +
                form.GetText(QStringLiteral("Time:"), QStringLiteral("时间:")) + (time ? time->AsString() : QString());
    }
    return info;
}

// The log line carries the form's class name as well, while the user sees just the missing part's
// name. The translated text is filled by replacing %s, not by a format call, so a translation
// without %s is still shown as it stands.
void ShowNotAvailable(TBaseForm& form, const char* name) {
    KV_LOG_WARN("Assessment", "%s: %s is not registered", form.FormClassName().toUtf8().constData(), name);
    QString text = form.GetText(QStringLiteral("FormNotAvailable"), QStringLiteral("此功能尚未提供：%s"));
    form.ShowInfo(text.replace(QStringLiteral("%s"), QString::fromLatin1(name)));
}

int PixelsPerCm(int dpi) {
    // The factor is 1 / 2.54. The fraction is cut off, not rounded: 96 dots per inch give 37.8 and
    // so 37 pixels.
    return static_cast<int>(dpi * 0.39370078740157479763);
}

int ScreenDpiX() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // A fractional logical resolution is cut to whole dots.
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}

int ScreenDpiY() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
}

// This and SetInteger neither open the row for editing nor post it; both stay with the caller.
void SetText(TClientDataSet& ds, const char* field, const QString& text) {
    if (TField* f = ds.FindField(QString::fromLatin1(field))) f->SetAsString(text);
}

void SetInteger(TClientDataSet& ds, const char* field, int value) {
    if (TField* f = ds.FindField(QString::fromLatin1(field))) f->SetAsInteger(value);
}

QString TextOf(TClientDataSet& ds, const char* field) {
    TField* f = ds.FindField(QString::fromLatin1(field));
    return f && !f->IsNull() ? f->AsString() : QString();
}

}  // namespace Assessment
