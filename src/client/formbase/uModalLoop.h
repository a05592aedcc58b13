#pragma once
// The nested loop of a form shown modally, as QDialog::exec runs it: the form
// is shown application-modal and the loop runs until the form is hidden,
// closed or destroyed.
//
// Thread contract: main thread only.
class QWidget;

// False when the form was destroyed while it was shown.
bool RunModal(QWidget* form);
