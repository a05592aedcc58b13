/*
 * Builds the About dialog from labels at fixed positions and then fits the window to them. The
 * constructor makes the widgets with placeholder texts, lets the base form do its own set-up in
 * DialogBaseFormCreate, and ends with FormCreate, which puts in the real version and derives the
 * dialog's width from one label. FormCreate has to come last, because it reads and moves widgets
 * that the constructor must already have made.
 */
#include "uAboutForm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "uClientFolder.h"
#include "uCommon.h"

namespace {

QLabel* AboutLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

}  // namespace

TTFrmAboutDialog::TTFrmAboutDialog(QWidget* owner) : TDialogBaseForm(owner) {
    setWindowTitle(QStringLiteral("关于"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(20, 16, 64, 64);
    Image1->setScaledContents(true);
    Label7 = AboutLabel(this, "Label7", QStringLiteral("中央胎儿监护系统"), 100, 20);
    QFont title = Label7->font();
    title.setPointSize(title.pointSize() + 4);
    title.setBold(true);
    Label7->setFont(title);
    // Sized a second time: AboutLabel measured the text in the default font, and the larger bold
    // one would be cut off at that size.
    Label7->adjustSize();
    LabelVersion = AboutLabel(this, "LabelVersion", QStringLiteral("No Version."), 100, 56);
    Label8 = AboutLabel(this, "Label8", QStringLiteral("版权所有，保留一切权利。"), 30, 100);
    Label9 = AboutLabel(this, "Label9", QStringLiteral("地址：本院信息科（系统维护单位）"), 30, 126);
    Label10 = AboutLabel(this, "Label10", QStringLiteral("电话：请联系系统维护单位"), 30, 152);
    Label12 = AboutLabel(this, "Label12", QStringLiteral("邮编："), 30, 178);
    LinkLabel1 = AboutLabel(this, "LinkLabel1", QStringLiteral("网址："), 30, 204);
    Bevel5 = new QFrame(this);
    Bevel5->setObjectName(QStringLiteral("Bevel5"));
    Bevel5->setFrameShape(QFrame::HLine);
    Bevel5->setFrameShadow(QFrame::Sunken);
    Bevel5->setGeometry(30, 236, 300, 2);
    Button1 = new QPushButton(QStringLiteral("退出"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(0, 250, 80, 28);
    connect(Button1, &QPushButton::clicked, this, &TTFrmAboutDialog::Button1Click);
    DialogBaseFormCreate();
    FormCreate();
}

void TTFrmAboutDialog::FormCreate() {
    char version[64] = {};
    GetVersionText(QCoreApplication::applicationFilePath().toLocal8Bit().constData(), version);
    LabelVersion->setText(QString::fromLatin1(version));
    LabelVersion->adjustSize();
    for (QLabel* label : {Label7, Label8, Label9, Label10, Label12, LinkLabel1}) label->adjustSize();
    // Label9 alone sets the width: it starts at x 30, so 70 more leaves 40 to its right. With a
    // label 200 wide the dialog gets 270, the line runs from 30 to 240, and the 80 wide button
    // moves to x 160, ending flush with the line.
    const int width = Label9->width() + 70;
    resize(width, 290);
    setFixedSize(size());
    Bevel5->setGeometry(Bevel5->x(), Bevel5->y(), width - 60, Bevel5->height());
    Button1->move(width - Button1->width() - 30, Button1->y());
    const QString logo = ClientFilePath(QStringLiteral("Images/KorvanLogo.png"));
    if (QFileInfo::exists(logo)) Image1->setPixmap(QPixmap(logo));
}

void TTFrmAboutDialog::Button1Click() {
    CloseModal(1);
}
