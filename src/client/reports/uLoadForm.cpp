/*
 * Shows that a report upload is under way and takes in the server's answer. ReceiveServerData
 * decodes the message and lets ParseAnswer judge it: success closes the dialog, failure leaves it
 * open with Button1 enabled, which sends the same notice again. m_Updated, set by ParseAnswer,
 * selects the success text and whether the bed's record is marked. ShowModalThen returns at once,
 * and its callback runs after closeEvent has accepted the close.
 */
#include "uLoadForm.h"

#include <json/json.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <string>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uFontTable.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uReportNotice.h"

// Shows that work goes on: a turning arc, in place of the designed GIF.
class TFrmLoadForm::TBusyImage : public QWidget {
public:
    explicit TBusyImage(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        // The designed animation runs at 150 %: 100 ms frames shown 67 ms.
        m_Timer.setInterval(67);
        QObject::connect(&m_Timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees make a turn, about 0.8 s at 67 ms each.
            m_Angle = (m_Angle + 30) % 360;
            update();
        });
    }

protected:
    // Tied to visibility, the timer stops when an answer hides the image and starts again when
    // Button1Click shows it.
    void showEvent(QShowEvent*) override { m_Timer.start(); }
    void hideEvent(QHideEvent*) override { m_Timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the 4 pixel pen, half of which lies outside the outline.
        const QRectF box = QRectF(rect()).adjusted(5, 5, -5, -5);
        painter.setPen(QPen(QColor(0xD8, 0xD8, 0xD8), 4));
        painter.drawEllipse(box);
        painter.setPen(QPen(QColor(0x2E, 0x7D, 0xD2), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts in sixteenths of a degree, counter-clockwise. The negative start turns the arc
        // clockwise; its length is 90 * 16 = 1440, a quarter circle.
        painter.drawArc(box, -m_Angle * 16, 90 * 16);
    }

private:
    QTimer m_Timer;
    int m_Angle = 0;
};

TFrmLoadForm::TFrmLoadForm(QWidget* owner) : TClientBaseForm(owner, Qt::Dialog) {
    setObjectName(QStringLiteral("FrmLoadForm"));
    setWindowTitle(QStringLiteral("信息提示"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(347, 63);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 347, 63);
    // Without this the panel would not paint the white set in its palette.
    Panel1->setAutoFillBackground(true);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(palette);
    Image1 = new TBusyImage(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(155, 16, 35, 35);
    Label1 = new QLabel(QStringLiteral("上传报告中...."), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(4, 21, 138, 25);
    QFont labelFont(InstalledFontFamily(QStringLiteral("Tahoma")));
    // Sizes in pixels, here and for the button, keep the text in step with the fixed pixel
    // geometry whatever the font DPI.
    labelFont.setPixelSize(21);
    labelFont.setBold(true);
    Label1->setFont(labelFont);
    Button1 = new QPushButton(QStringLiteral("重新上传"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(217, 19, 118, 29);
    QFont buttonFont(InstalledFontFamily(QStringLiteral("Tahoma")));
    buttonFont.setPixelSize(16);
    Button1->setFont(buttonFont);
    // Sending again becomes possible only after a failed answer.
    Button1->setEnabled(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ClientBaseFormCreate();
}

TFrmLoadForm::~TFrmLoadForm() = default;

void TFrmLoadForm::SetBedDocument(TBedDocument* document) {
    // A null document leaves the one set before in place.
    if (document) m_BedDocument = document;
}

void TFrmLoadForm::ShowText(const char* key, const QString& defaultText) {
    Label1->setText(GetText(QString::fromLatin1(key), defaultText));
}

// True means the server took the report. {"code":0}, {"code":null} and {} are plain success,
// {"code":9999} is success with m_Updated set, and {"code":1}, {"code":"0"}, an empty text or
// anything but an object is failure.
bool TFrmLoadForm::ParseAnswer(const QString& text) {
    // Reset first, so that no early return leaves the value of a previous answer.
    m_Updated = false;
    if (text.isEmpty()) return false;
    const std::string utf8 = text.toStdString();
    Json::Value root;
    Json::Reader reader;  // comments allowed
    // The object test has to come before isMember, which JsonCpp does not allow on an array or a
    // plain value.
    if (!reader.parse(utf8, root, false) || !root.isObject()) return false;
    Json::Int64 code = 0;
    if (root.isMember("code")) {
        const Json::Value& member = root["code"];
        if (member.isNull())
            code = 0;
        else if (member.isIntegral() && !member.isBool() && member.isInt64())
            code = member.asInt64();
        else
            return false;
    }
    if (code != 0 && code != 9999) return false;
    m_Updated = code == 9999;
    return true;
}

void TFrmLoadForm::ReceiveServerData(const MemNode* message) {
    // Messages that are too short or have another third byte are ignored and leave the dialog as
    // it is.
    if (!message || message->use_size < 3 || message->buffer[2] != 3) return;
    // The text starts at byte 3 as UTF-16, low byte first. Clearing the lowest bit drops an odd
    // last byte, so the loop reads whole pairs: use_size 10 leaves 7 bytes, of which 6 make 3
    // characters.
    const int textBytes = (message->use_size - 3) & ~1;
    QString text;
    text.reserve(textBytes / 2);
    for (int i = 0; i < textBytes; i += 2)
        text.append(QChar(static_cast<char16_t>(message->buffer[3 + i] | (message->buffer[4 + i] << 8))));
    KV_LOG_TRACE("TFrmLoadForm::ReceiveServerData", "answer: %s", text.toUtf8().constData());
    if (!ParseAnswer(text)) {
        KV_LOG_WARN("TFrmLoadForm::ReceiveServerData", "the report upload failed (%d bytes of answer)",
                    message->use_size - 3);
        // The dialog stays open here; the user can send again or close it, and m_Succeeded stays
        // false in the latter case.
        m_Succeeded = false;
        ShowText("Error", QStringLiteral("上传失败."));
        Button1->setEnabled(true);
        Image1->hide();
        return;
    }
    // Set before close(), so the callback of ShowModalThen already finds the final value.
    m_Succeeded = true;
    if (m_Updated) {
        ShowText("SucceedUpdateReport", QStringLiteral("更新成功."));
    } else {
        ShowText("Succeed", QStringLiteral("上传成功."));
        TClientDataSet* doc = m_BedDocument ? m_BedDocument->CdsDocument() : nullptr;
        // Edit needs an open data set with a current record; without one the marking is left out.
        if (doc && doc->Active() && !doc->IsEmpty()) {
            try {
                doc->Edit();
                doc->FieldByName(QStringLiteral("post_status"))->SetAsInteger(1);
                doc->Post();
            } catch (const std::exception& e) {
                KV_LOG_ERROR("TFrmLoadForm::ReceiveServerData", "the record is not marked as posted: %s",
                             e.what());
            }
        }
    }
    KV_LOG_INFO("TFrmLoadForm::ReceiveServerData", "the report upload succeeded%s",
                m_Updated ? " (an earlier report replaced)" : "");
    Image1->hide();
    close();
}

void TFrmLoadForm::Button1Click() {
    (void)SendReportNotice(m_SocketClient, m_NoticeKind, m_NoticeText);
    ShowText("Upload", QStringLiteral("上传报告中...."));
    // Locked again until another failed answer, so repeated clicks do not send the notice several
    // times.
    Button1->setEnabled(false);
    Image1->show();
}

void TFrmLoadForm::ShowModalThen(std::function<void()> closed) {
    // Stored before the window shows, so that even an immediate close finds it. Unlike exec(),
    // this does not wait; what depends on the result belongs in the callback.
    m_Closed = std::move(closed);
    // Qt applies a change of modality when the window is next shown, so this has to come before
    // show().
    setWindowModality(Qt::ApplicationModal);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}

void TFrmLoadForm::closeEvent(QCloseEvent* event) {
    TClientBaseForm::closeEvent(event);
    // If the base class refuses the close, the callback is kept for a later one.
    if (!event->isAccepted()) return;
    // Moved out of the member so that a second close event cannot run it again. The member is then
    // cleared explicitly, as a moved-from std::function has no defined content.
    if (std::function<void()> closed = std::move(m_Closed)) {
        m_Closed = nullptr;
        // After the close has finished: the callback may free this dialog.
        QTimer::singleShot(0, this, std::move(closed));
    }
}
