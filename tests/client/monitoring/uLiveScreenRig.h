#pragma once
// The ward's screen of the screenshot tests: the real server, one scripted
// network controller recording beds and the client's main window on a
// virtual X display, with what a test reads off the screen.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <string>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedPanel.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientOnServer.h"
#include "uColor.h"
#include "uMonitorForm.h"
#include "uMonitorPlacement.h"
#include "uRecordingRig.h"

namespace kvtest {

// Pixels of the colour inside the area of the image.
inline int PixelsOf(const QImage& image, QRgb rgb, const QRect& area) {
    int n = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == rgb;
    return n;
}

inline QRect ScreenRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// The part of the widget its parents and the screen leave showing.
inline QRect Shown(const QWidget* widget) {
    if (!widget->isVisible()) return {};
    QRect shown = ScreenRect(widget) & QGuiApplication::primaryScreen()->geometry();
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) shown &= ScreenRect(p);
    return shown;
}

// The whole X screen saved as <build>/screenshots/xvfb/<name>.png, once the
// paints the last changes asked for have reached the X server.
inline QImage SaveScreen(const QString& name) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/xvfb");
    QDir().mkpath(folder);
    shot.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    return shot;
}

// Where a text shows on the screen inside a control: a label's text by its
// alignment and word wrap inside its contents, an image panel's caption
// centred; in screen coordinates.
inline QRect TextRect(const QWidget* control, const QString& text) {
    const QFontMetrics metrics(control->font());
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        int flags = static_cast<int>(label->alignment());
        if (label->wordWrap()) flags |= Qt::TextWordWrap;
        QRect used = metrics.boundingRect(room, flags, text);
        // A line's height is the font's, whatever the glyphs.
        if (used.height() < metrics.height()) used.setHeight(metrics.height());
        return used.translated(label->mapToGlobal(QPoint(0, 0)));
    }
    const QSize size(metrics.horizontalAdvance(text), metrics.height());
    const QPoint at((control->width() - size.width()) / 2, (control->height() - size.height()) / 2);
    return QRect(control->mapToGlobal(at), size);
}

// The texts under root that its controls or their parents cut: every shown
// label with a text and every shown image panel with a caption whose text
// does not lie whole inside the part of the control that shows.
inline QStringList CutTexts(const QWidget& root) {
    QStringList cut;
    for (const QWidget* control : root.findChildren<QWidget*>()) {
        if (!control->isVisible()) continue;
        QString text;
        if (auto* label = qobject_cast<const QLabel*>(control)) {
            if (!label->pixmap().isNull() || label->textFormat() == Qt::RichText) continue;
            text = label->text();
        } else if (auto* panel = qobject_cast<const TKVImagePanel*>(control)) {
            text = panel->Caption();
        }
        text = text.trimmed();
        if (text.isEmpty()) continue;
        const QRect needed = TextRect(control, text);
        const QRect shown = Shown(control);
        if (!shown.contains(needed))
            cut << QStringLiteral("%1 \"%2\" needs %3x%4 at %5,%6, shows %7x%8 at %9,%10")
                       .arg(control->objectName(), text)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(needed.x())
                       .arg(needed.y())
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(shown.x())
                       .arg(shown.y());
    }
    return cut;
}

// Waits until the X screen shows the widget painted: some pixel of its rect
// in the colour.
template <typename TPump>
bool ShownOnScreen(const QWidget* widget, QRgb colour, TPump pump) {
    return pump([&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return PixelsOf(shot, colour, Shown(widget)) > 0;
    });
}

}  // namespace kvtest

class TLiveScreenRig : public TClientOnServer {
protected:
    void TearDown() override {
        if (m_Monitor) m_Monitor->Stop();
        StopAll();
    }
    TBedPanel* Tile(int bed) const { return qobject_cast<TBedPanel*>(m_Main->Placement()->TileView(bed)); }
    TfrmMonitorForm* Window(int bed) const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>()) {
            const TBedDocument* doc = w->Document() ? w->Document() : w->StoppedDocument();
            if (doc && doc->BedNo() == bed) return w;
        }
        return nullptr;
    }
    QRgb FhrLine() const { return ColorFromTColor(TClientConfig::GetInstance()->ColorFhrLine1).rgb() & 0xFFFFFF; }
    // The bed's tile laid out and its window recording with some 25 s of trace drawn.
    bool BedShown(int bed) const {
        TBedPanel* tile = Tile(bed);
        TfrmMonitorForm* window = Window(bed);
        return tile && !tile->Timer1->isActive() && tile->isVisible() && window && window->isVisible() &&
               window->Document()->IsRecording() && window->Document()->DocWritePos() >= 30 &&
               kvtest::PixelsOf(window->Chart->ImageCTG->Canvas(), FhrLine(), window->Chart->ImageCTG->rect()) > 0;
    }
    std::string Diagnosis(int first, int count) const {
        std::string text;
        for (int bed = first; bed < first + count; ++bed) {
            TBedDocument* doc = m_Main->Dispatcher()->BedDocument(bed);
            text += "bed " + std::to_string(bed) + ": tile " + std::to_string(Tile(bed) != nullptr) +
                    " window " + std::to_string(Window(bed) != nullptr) + " recording " +
                    std::to_string(doc && doc->IsRecording()) + " points " +
                    std::to_string(doc ? doc->DocWritePos() : -1) + "\n";
        }
        return text + ClientLogText().right(3000).toStdString();
    }
    // Server, client maximised and the monitor of beds first..first+count-1 recording.
    void StartWard(const std::string& tag, int first, int count, const QByteArray& clientSections = {}) {
        std::string devices, rights;
        for (int bed = first; bed < first + count; ++bed) {
            const std::string id = std::to_string(100 + bed), no = std::to_string(bed);
            devices += std::string(devices.empty() ? "" : ", ") + "(" + id + ", '" + no + "', 'B" + no +
                       "', '1', 1001)";
            rights += std::string(rights.empty() ? "" : ", ") + "(1, " + id + ")";
        }
        StartServer(tag,
                    "INSERT INTO dic_device_group (sys_id, device_group_name, use_status) VALUES (1001, '产一区', 1);"
                    "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES " +
                        devices + ";INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES " + rights + ";");
        StartClient(clientSections);
        m_Main->showMaximized();
        m_Beds = std::make_unique<kvsrv::TScriptedBeds>(first, count, 21);
        m_Monitor = std::make_unique<kvsrv::TMonitorPlayer>(*m_Beds, m_Server->Settings().MachinePort, 1000);
    }

    std::unique_ptr<kvsrv::TScriptedBeds> m_Beds;
    std::unique_ptr<kvsrv::TMonitorPlayer> m_Monitor;
};
