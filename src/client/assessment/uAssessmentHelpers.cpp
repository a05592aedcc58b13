#include "uAssessmentHelpers.h"

#include <QGuiApplication>
#include <QScreen>

#include "uBaseForm.h"
#include "uLog.h"
#include "uClientDataSet.h"

namespace Assessment {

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

void ShowNotAvailable(TBaseForm& form, const char* name) {
    KV_LOG_WARN("Assessment", "%s: %s is not registered", form.FormClassName().toUtf8().constData(), name);
    QString text = form.GetText(QStringLiteral("FormNotAvailable"), QStringLiteral("此功能尚未提供：%s"));
    form.ShowInfo(text.replace(QStringLiteral("%s"), QString::fromLatin1(name)));
}

int PixelsPerCm(int dpi) {
    return static_cast<int>(dpi * 0.39370078740157479763);
}

int ScreenDpiX() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}

int ScreenDpiY() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
}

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
