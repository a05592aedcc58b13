// The lock of the patient entry fields: a locked field is disabled and
// greyed, an unlocked one enabled on the window colour (the combo boxes are
// only switched).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <vector>

#include "uDocumentInfo.h"

namespace {

// Switches the patient fields between locked and editable, setting the enabled state and the
// background colour together. Locking or unlocking the whole form goes through the one list in
// PaintedFields, so a field added there is covered both ways. UnlockEmptyFields opens only part of
// the form and leaves the rest as it was.
const QColor kLockedGrey(183, 183, 183);

void Paint(QWidget* field, const QColor& colour) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    field->setPalette(palette);
}

void Lock(QWidget* field) {
    field->setEnabled(false);
    Paint(field, kLockedGrey);
}

void Unlock(QWidget* field) {
    field->setEnabled(true);
    // Taken from the application's palette, because the field's own palette still holds the locked
    // grey.
    Paint(field, QApplication::palette(field).color(QPalette::Base));
}

// The patient fields but the two combo boxes.
std::vector<QWidget*> PaintedFields(const TFrmDocumentInfo& f) {
    return {f.edName,    f.edBirthday, f.DBEdit3, f.edOutpatient, f.edInpatient, f.DBEdit5, f.SpinEdit1,
            f.edComment, f.EditG,      f.EditP,   f.edBirthY,     f.edBirthM,    f.edBirthD};
}

}  // namespace

void TFrmDocumentInfo::LockPatientFields() {
    for (QWidget* w : PaintedFields(*this)) Lock(w);
    ComboBox3->setEnabled(false);
    ComboBox5->setEnabled(false);
}

void TFrmDocumentInfo::UnlockPatientFields() {
    for (QWidget* w : PaintedFields(*this)) Unlock(w);
    ComboBox3->setEnabled(true);
    ComboBox5->setEnabled(true);
}

void TFrmDocumentInfo::LockFields(std::initializer_list<QWidget*> fields) {
    for (QWidget* w : fields) Lock(w);
}

void TFrmDocumentInfo::LockNameAndAge() {
    Lock(edName);
    Lock(edBirthday);
}

// Locks nothing itself, so filled fields stay locked only if they were locked before.
void TFrmDocumentInfo::UnlockEmptyFields() {
    for (QLineEdit* w : {DBEdit5, DBEdit3, edInpatient, edOutpatient})
        if (w->text().isEmpty()) Unlock(w);
    for (QWidget* w : std::initializer_list<QWidget*>{SpinEdit1, EditG, EditP, edComment}) Unlock(w);
    ComboBox3->setEnabled(true);
    if (ComboBox5->currentIndex() < 0) ComboBox5->setEnabled(true);
    // isHidden tells whether the panel itself was hidden; isVisible would also be false while the
    // form is not yet shown. An age of 0 counts as not entered, and the birth parts open only when
    // all three are blank.
    if (!pnlAge->isHidden() && edBirthday->value() == 0) Unlock(edBirthday);
    if (!pnlBirthdate->isHidden() && edBirthY->text().isEmpty() && edBirthM->text().isEmpty() &&
        edBirthD->text().isEmpty())
        for (QLineEdit* w : {edBirthY, edBirthM, edBirthD}) Unlock(w);
}
