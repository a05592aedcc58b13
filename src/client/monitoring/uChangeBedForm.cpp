/*
 * Lets the user pick the target of a bed change in one of two ways: move now to a bed from the
 * server's free list, or reserve a bed that is not on line yet. The constructor builds the
 * controls, SetChoice restores the last way used, and ReceiveFreeBeds fills the list when the
 * answer arrives while the dialog is open. Confirming either sends the change through the
 * monitoring window or enters that window in the dispatcher's waiting table. m_FreeBedCount links
 * the answer to the buttons: while it is 0, an immediate move can't be confirmed.
 */
#include "uChangeBedForm.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uClientViews.h"
#include "uColor.h"
#include "uLog.h"
#include "uMemPool.h"

namespace {

// A TColor holds blue in the high byte and red in the low one, so this is red 8C, green A5, blue
// BB.
constexpr int kChangeBedFormColor = 0xBBA58C;

QLabel* ChangeBedLabel(QWidget* parent, const char* name, const char* text, int pixels) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels fits the fixed pixel geometry of the dialog, whatever the screen's
    // resolution.
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

QPushButton* ChangeBedButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

// Takes the window and the table without owning them; the handlers test both for null. The radio
// buttons share Panel1 as parent, so Qt lets at most one of them be checked.
TfrmChangeBedFrom::TfrmChangeBedFrom(QWidget* owner, IChangeBedWindow* window, TChangeBedTable table)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_Window(window),
      m_Table(std::move(table)) {
    setWindowTitle(QStringLiteral("转床"));
    resize(378, 208);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorFromTColor(kChangeBedFormColor));
    setPalette(palette);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(0, 0, 378, 208);
    rdCBOnline = new QRadioButton(Panel1);
    rdCBOnline->setObjectName(QStringLiteral("rdCBOnline"));
    rdCBOnline->setGeometry(24, 30, 18, 20);
    lbCBOnline = ChangeBedLabel(Panel1, "lbCBOnline", "转在线床：", 16);
    lbCBOnline->setGeometry(44, 30, 110, 22);
    rdCBOutline = new QRadioButton(Panel1);
    rdCBOutline->setObjectName(QStringLiteral("rdCBOutline"));
    rdCBOutline->setGeometry(200, 30, 18, 20);
    lbCBOutline = ChangeBedLabel(Panel1, "lbCBOutline", "预转床：", 16);
    lbCBOutline->setGeometry(220, 30, 100, 22);
    imgClose = new QLabel(Panel1);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgClose->setGeometry(378 - 28, 6, 20, 20);
    imgClose->setAlignment(Qt::AlignCenter);
    imgClose->setMouseTracking(true);
    // A QLabel has no clicked signal, so hover and click on the close picture are picked up in
    // eventFilter.
    imgClose->installEventFilter(this);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    Panel2->setGeometry(8, 66, 362, 134);
    lbCBBedTarNo = ChangeBedLabel(Panel2, "lbCBBedTarNo", "目标床号(编号)：", 16);
    lbCBBedTarNo->setGeometry(16, 16, 150, 24);
    cbbTargetBedNo = new QComboBox(Panel2);
    cbbTargetBedNo->setObjectName(QStringLiteral("cbbTargetBedNo"));
    cbbTargetBedNo->setGeometry(170, 14, 170, 26);
    spCBOutLineNo = new QSpinBox(Panel2);
    spCBOutLineNo->setObjectName(QStringLiteral("spCBOutLineNo"));
    spCBOutLineNo->setRange(1, 200);
    spCBOutLineNo->setValue(1);
    // Same rectangle as the combo box: rdCBOnlineClick must show one of the two and hide the
    // other.
    spCBOutLineNo->setGeometry(170, 14, 170, 26);
    btnSure = ChangeBedButton(Panel2, "btnSure", "确认");
    btnSure->setGeometry(16, 84, 90, 30);
    btnReturn = ChangeBedButton(Panel2, "btnReturn", "返回");
    btnReturn->setGeometry(130, 84, 90, 30);
    btnCancelCBOutline = ChangeBedButton(Panel2, "btnCancelCBOutline", "取消预转床");
    btnCancelCBOutline->setGeometry(244, 84, 100, 30);
    // Enabled by SetChoice when the window already has a reserved bed.
    btnCancelCBOutline->setEnabled(false);

    // Both buttons use one handler, which asks which of them is checked. The clicked signal comes
    // from the user's clicks and not from setChecked, which is why SetChoice calls the handler
    // itself.
    connect(rdCBOnline, &QRadioButton::clicked, this, &TfrmChangeBedFrom::rdCBOnlineClick);
    connect(rdCBOutline, &QRadioButton::clicked, this, &TfrmChangeBedFrom::rdCBOnlineClick);
    // The names are crossed: btnSure, the confirm button, runs btnReturnClick, while btnReturn
    // closes the dialog through imgCloseClick.
    connect(btnSure, &QPushButton::clicked, this, &TfrmChangeBedFrom::btnReturnClick);
    connect(btnReturn, &QPushButton::clicked, this, &TfrmChangeBedFrom::imgCloseClick);
    connect(btnCancelCBOutline, &QPushButton::clicked, this, &TfrmChangeBedFrom::btnCancelCBOutlineClick);
    LoadClosePicture("closeLeave.png");
    FormCreate();
}

void TfrmChangeBedFrom::FormCreate() {
    DialogBaseFormCreate();
    m_FreeBedCount = 0;
    // Centres the dialog on the primary screen, so the size must be set before. With no screen the
    // position is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

// Expects the stored choice, 0 for a free bed and 1 for a reservation; another value checks
// neither button, and confirming then does nothing. A pendingBed above 0 means there is a
// reservation to cancel.
void TfrmChangeBedFrom::SetChoice(int choice, int pendingBed) {
    // Selecting in code runs the click handler, as the buttons' clicks do.
    if (choice == 0) {
        rdCBOnline->setChecked(true);
        rdCBOnlineClick();
    } else if (choice == 1) {
        rdCBOutline->setChecked(true);
        rdCBOnlineClick();
    }
    if (pendingBed > 0) btnCancelCBOutline->setEnabled(true);
}

void TfrmChangeBedFrom::ShowNoBedItem() {
    // The list then holds this item alone (switching back and forth adds it once).
    cbbTargetBedNo->clear();
    // This text is not a number, so btnReturnClick would turn it down even if the confirm button
    // were enabled.
    cbbTargetBedNo->addItem(
        GetText(QStringLiteral("WithoutBedCanChange"), QStringLiteral("没有相应床位可转")));
    cbbTargetBedNo->setCurrentIndex(0);
}

// Switches the dialog to the checked way and stores it in the configuration, from which
// ChangeBedClick restores it next time.
void TfrmChangeBedFrom::rdCBOnlineClick() {
    TClientConfig* config = TClientConfig::GetInstance();
    if (rdCBOnline->isChecked()) {
        config->ChangeBedRdBtnChoose = 0;
        cbbTargetBedNo->show();
        spCBOutLineNo->hide();
        // The count is also 0 before the server has answered, so the dialog first shows the "no
        // bed" item and ReceiveFreeBeds replaces it later.
        if (m_FreeBedCount != 0) {
            btnSure->setEnabled(true);
        } else {
            btnSure->setEnabled(false);
            ShowNoBedItem();
        }
    } else if (rdCBOutline->isChecked()) {
        config->ChangeBedRdBtnChoose = 1;
        cbbTargetBedNo->hide();
        spCBOutLineNo->show();
        btnSure->setEnabled(true);
    }
    config->SaveConfig();
}

void TfrmChangeBedFrom::ReceiveFreeBeds(const MemNode* message) {
    // An answer that is too short is dropped whole and the present list stays. The loop below
    // reads up to index 4 + 201 = 205, so kAnswerBytes must be at least 206.
    if (!message || message->use_size < kAnswerBytes) return;
    m_FreeBedCount = 0;
    cbbTargetBedNo->clear();
    for (int bed = 1; bed <= 201; ++bed)
        if (message->buffer[4 + bed] == 1) {
            cbbTargetBedNo->addItem(QString::number(bed));
            ++m_FreeBedCount;
        }
    // With the reservation chosen, an empty answer leaves the confirm button enabled, as a
    // reservation needs no free bed. The "no bed" item is then added by rdCBOnlineClick when the
    // user switches back.
    if (m_FreeBedCount == 0 && rdCBOnline->isChecked()) {
        ShowNoBedItem();
        btnSure->setEnabled(false);
        return;
    }
    cbbTargetBedNo->setCurrentIndex(0);
    btnSure->setEnabled(true);
}

// Carries out the chosen way. Each refusal shows a message and leaves the dialog open for another
// try; success closes it with 1, while the close button gives 0.
void TfrmChangeBedFrom::btnReturnClick() {
    if (!m_Window) return;
    const QString pendingText = GetText(QStringLiteral("ThisBedHadReadyChangeBed"),
                                        QStringLiteral("该床位已预转床，请取消预转床后再进行转床."));
    if (rdCBOnline->isChecked()) {
        bool ok = false;
        const int bed = cbbTargetBedNo->currentText().toInt(&ok);
        if (!ok || bed < 1 || bed > 201) {
            ShowInfo(GetText(QStringLiteral("PleaseChooseRightBedNum"), QStringLiteral("请选择正确的编号.")));
            return;
        }
        // A waiting reservation blocks both ways until it is cancelled, so a window has at most
        // one target at a time.
        if (m_Window->PreChangeBedNo() > 0) {
            ShowInfo(pendingText);
            return;
        }
        m_Window->SendChangeBed(m_Window->DocIdText(), bed);
        CloseModal(1);
        return;
    }
    if (!rdCBOutline->isChecked()) return;
    if (m_Window->PreChangeBedNo() > 0) {
        ShowInfo(pendingText);
        return;
    }
    const int target = spCBOutLineNo->value();
    TBedDocument* doc = m_Table.Beds ? m_Table.Beds(target) : nullptr;
    // A reservation is for beds that are not on line; one without a document passes too. A bed
    // that is on line has to be reached through the free list.
    if (doc && doc->OnLine()) {
        ShowInfo(GetText(QStringLiteral("ThisBedIsOnLine"), QStringLiteral("该床位已在线，不能使用预转床.")));
        return;
    }
    // The table holds one waiting window per bed, so a second reservation would push out the
    // first. The message names the bed that holds it.
    if (IChangeBedWindow* other = m_Table.Waiting ? m_Table.Waiting(target) : nullptr) {
        ShowInfo(GetText(QStringLiteral("ThisBedAlReadyControlByBed"), QStringLiteral("该床位已被床")) +
                 other->BedNoText() + GetText(QStringLiteral("ToChangeBed"), QStringLiteral("进行预转床.")));
        return;
    }
    // A reservation lives in three places: the dispatcher's table, the window's bed number and its
    // stop text. btnCancelCBOutlineClick undoes all three, so a new piece of state has to be added
    // in both methods.
    if (m_Table.SetWaiting) m_Table.SetWaiting(target, m_Window);
    m_Window->SetPreChangeBedNo(target);
    m_Window->SetStopInfoText(GetText(QStringLiteral("ReadyChangeBedTo"), QStringLiteral("预转床至")) +
                              QString::number(target));
    CloseModal(1);
}

void TfrmChangeBedFrom::btnCancelCBOutlineClick() {
    if (!m_Window) return;
    // Read before it is reset, because the table entry is cleared by this number. With nothing
    // reserved the method ends here.
    const int pending = m_Window->PreChangeBedNo();
    if (pending <= 0) return;
    if (m_Table.SetWaiting) m_Table.SetWaiting(pending, nullptr);
    m_Window->SetPreChangeBedNo(0);
    ShowInfo(GetText(QStringLiteral("SucceedCancelChangeBed"), QStringLiteral("成功取消预转床.")));
    btnCancelCBOutline->setEnabled(false);
    m_Window->SetStopInfoText(GetText(QStringLiteral("MonitorStop"), QStringLiteral("停止监护")));
}

void TfrmChangeBedFrom::imgCloseClick() {
    CloseModal(0);
}

void TfrmChangeBedFrom::LoadClosePicture(const char* file) {
    const QPixmap picture(ClientFilePath(QStringLiteral("Images/") + QString::fromLatin1(file)));
    // A missing file keeps the picture already shown, so a failed hover picture is harmless to the
    // look. Just when there has been no picture at all does the label fall back to the "×" text.
    if (!picture.isNull())
        imgClose->setPixmap(picture);
    else if (imgClose->pixmap().isNull())
        imgClose->setText(QStringLiteral("×"));
}

void TfrmChangeBedFrom::imgCloseMouseMove() {
    LoadClosePicture("closeEnter.png");
}

void TfrmChangeBedFrom::imgCloseMouseLeave() {
    LoadClosePicture("closeLeave.png");
}

bool TfrmChangeBedFrom::eventFilter(QObject* watched, QEvent* event) {
    if (watched == imgClose) {
        switch (event->type()) {
            // MouseMove arrives without a pressed button because the constructor turned mouse
            // tracking on for this label.
            case QEvent::MouseMove:
            case QEvent::Enter:
                imgCloseMouseMove();
                break;
            case QEvent::Leave:
                imgCloseMouseLeave();
                break;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) imgCloseClick();
                // The release is used up here for every mouse button, though just the left one
                // closes the dialog. Other events go on to the base class, so hovering doesn't
                // take them from the label.
                return true;
            default:
                break;
        }
    }
    return TDialogBaseForm::eventFilter(watched, event);
}
