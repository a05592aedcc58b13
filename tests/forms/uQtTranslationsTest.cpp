// Qt's own texts in the interface language: the standard buttons of a message
// box and of an input box, as the programs install them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "uQtTranslations.h"

namespace {

// A button's text as read, without its accelerator ("是(&Y)", "&Yes").
QString QtTextsShown(const QAbstractButton* button) {
    QString text = button->text();
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(QLatin1Char('&'));
    return text;
}

QStringList QtTextsOfBox() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Prompt"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    QStringList texts;
    for (auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
        texts << QtTextsShown(box.button(button));
    return texts;
}

QStringList QtTextsOfInputBox() {
    QInputDialog input;
    input.setLabelText(QStringLiteral("Please input the password:"));
    input.show();  // the buttons are made with the layout
    QStringList texts;
    for (const QDialogButtonBox* buttons : input.findChildren<QDialogButtonBox*>())
        for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
            if (const QAbstractButton* button = buttons->button(which)) texts << QtTextsShown(button);
    input.hide();
    return texts;
}

}  // namespace

TEST(QtTranslations, BoxesAndInputBoxesSpeakTheInterfaceLanguage) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const struct {
        const char* Name;
        QLocale Locale;
        QString Folder;  // empty: where Qt keeps its catalogues
        bool Installed;
        QStringList Box;    // Yes, No, Cancel, OK
        QStringList Input;  // OK, Cancel
    } cases[] = {
        {"delivered setting",
         InterfaceLocale(QStringLiteral("chinese_language")),
         QString(),
         true,
         {QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("取消"), QStringLiteral("确定")},
         {QStringLiteral("确定"), QStringLiteral("取消")}},
        {"settings form's Chinese",
         InterfaceLocale(QStringLiteral("language_chinese")),
         QString(),
         true,
         {QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("取消"), QStringLiteral("确定")},
         {QStringLiteral("确定"), QStringLiteral("取消")}},
        {"English",
         InterfaceLocale(QStringLiteral("language_english")),
         QString(),
         true,
         {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), QStringLiteral("OK")},
         {QStringLiteral("OK"), QStringLiteral("Cancel")}},
        // After Chinese: a catalogue that is not there leaves Qt's English, not the last one.
        {"Chinese again",
         QLocale(QLocale::Chinese, QLocale::China),
         QString(),
         true,
         {QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("取消"), QStringLiteral("确定")},
         {QStringLiteral("确定"), QStringLiteral("取消")}},
        {"no catalogue",
         QLocale(QLocale::Chinese, QLocale::China),
         empty.path(),
         false,
         {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), QStringLiteral("OK")},
         {QStringLiteral("OK"), QStringLiteral("Cancel")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(InstallQtTranslations(c.Locale, c.Folder), c.Installed);
        EXPECT_EQ(QtTextsOfBox(), c.Box);
        EXPECT_EQ(QtTextsOfInputBox(), c.Input);
    }
    InstallQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
}
