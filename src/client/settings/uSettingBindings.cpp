/*
 * Moves values between settings controls and the fields of a TClientConfig. A binding holds no
 * pointer to the settings, only a function that finds its field in whichever object is passed in,
 * so one table can serve any instance. Values cross as QVariant: Show puts one into a control and
 * Read takes it back, both switching on the binding's Kind. Refresh, Take and the two restores are
 * walks over the table built on that pair.
 */
#include "uSettingBindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QWidget>

#include "uClientConfig.h"
#include "uColor.h"

// Flags come out as 1 or 0, so Show and Read can treat them like integers. A reference with no
// pointer set gives an invalid QVariant.
QVariant TSettingRef::Get() const {
    if (Int) return *Int;
    if (Bool) return *Bool ? 1 : 0;
    if (Text) return *Text;
    return {};
}

// The value is converted to the field's own type: any non-zero number sets a flag, and text that
// is not a number becomes 0 in an integer field.
void TSettingRef::Set(const QVariant& value) const {
    if (Int) *Int = value.toInt();
    if (Bool) *Bool = value.toInt() != 0;
    if (Text) *Text = value.toString();
}

// Only the member pointer is captured. The address is worked out on each call, so the resulting
// TSettingRef is valid only as long as the settings object passed in.
TSettingField SettingField(int TClientConfig::*member) {
    return [member](TClientConfig& c) { return TSettingRef{&(c.*member), nullptr, nullptr}; };
}

TSettingField SettingField(bool TClientConfig::*member) {
    return [member](TClientConfig& c) { return TSettingRef{nullptr, &(c.*member), nullptr}; };
}

TSettingField SettingField(QString TClientConfig::*member) {
    return [member](TClientConfig& c) { return TSettingRef{nullptr, nullptr, &(c.*member)}; };
}

// n counts from 1 while the container counts from 0, so n = 1 reaches element 0. A number outside
// the container makes at() throw when the field is used, not when the binding is added.
TSettingField FhrWarnNumField(int n) {
    return [n](TClientConfig& c) { return TSettingRef{&c.CTGFhrWarnNum.at(n - 1), nullptr, nullptr}; };
}

// The returned reference lets the caller set Offset, Prefix or the flags. It points into a vector,
// so use it before the next Add, which may move the elements.
TSettingBinding& TSettingBindings::Add(QWidget* control, TSettingBinding::TKind kind, TSettingField field,
                                       std::optional<QVariant> restore) {
    TSettingBinding b;
    b.Control = control;
    b.Kind = kind;
    b.Field = std::move(field);
    b.Restore = std::move(restore);
    b.TakenOnSave = kind != TSettingBinding::kColour;
    m_Bindings.push_back(std::move(b));
    return m_Bindings.back();
}

// The casts are unchecked: Kind must match the real class of the control, or the call is undefined
// behaviour.
void TSettingBindings::Show(const TSettingBinding& b, const QVariant& value) {
    switch (b.Kind) {
        case TSettingBinding::kIndex:
            // With Offset 1 a value of 3 selects index 2, and Read adds the 1 back to return 3.
            static_cast<QComboBox*>(b.Control)->setCurrentIndex(value.toInt() - b.Offset);
            break;
        case TSettingBinding::kNumberText:
        case TSettingBinding::kEntryText: {
            auto* list = static_cast<QComboBox*>(b.Control);
            // For a number the prefix is part of the text searched for: prefix "x" and value 5
            // look for "x5", and Read cuts the prefix off again to get 5.
            const QString text = b.Kind == TSettingBinding::kNumberText
                                     ? b.Prefix + QString::number(value.toInt())
                                     : value.toString();
            // None of the entries: nothing selected, and the save keeps the value.
            list->setCurrentIndex(list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
            break;
        }
        case TSettingBinding::kSpin:
            // The spin box limits the value to its range: 15 in a box of 0 to 10 shows as 10, and
            // Read then returns 10.
            static_cast<QSpinBox*>(b.Control)->setValue(value.toInt());
            break;
        case TSettingBinding::kCheck:
            static_cast<QCheckBox*>(b.Control)->setChecked(value.toInt() != 0);
            break;
        case TSettingBinding::kColour: {
            QPalette palette = b.Control->palette();
            palette.setColor(QPalette::Window, ColorFromTColor(value.toInt()));
            b.Control->setPalette(palette);
            b.Control->setAutoFillBackground(true);
            // Keeps the original number beside the painted colour, so Read can return it without
            // converting the palette back.
            b.Control->setProperty("tcolor", value.toInt());
            break;
        }
        case TSettingBinding::kEdit:
            static_cast<QLineEdit*>(b.Control)->setText(value.toString());
            break;
    }
}

// An empty result means there is nothing to store, which happens for a list with no selected
// entry. An empty line edit is different: it gives an empty text that does overwrite the field.
std::optional<QVariant> TSettingBindings::Read(const TSettingBinding& b) {
    switch (b.Kind) {
        case TSettingBinding::kIndex: {
            const int index = static_cast<QComboBox*>(b.Control)->currentIndex();
            if (index < 0) return std::nullopt;
            return index + b.Offset;
        }
        case TSettingBinding::kNumberText:
        case TSettingBinding::kEntryText: {
            auto* list = static_cast<QComboBox*>(b.Control);
            if (list->currentIndex() < 0) return std::nullopt;
            QString text = list->currentText();
            if (b.Kind == TSettingBinding::kEntryText) return text;
            // The entries are numbers of the form's own: one always converts.
            return text.mid(b.Prefix.size()).toInt();
        }
        case TSettingBinding::kSpin:
            return static_cast<QSpinBox*>(b.Control)->value();
        case TSettingBinding::kCheck:
            return static_cast<QCheckBox*>(b.Control)->isChecked() ? 1 : 0;
        case TSettingBinding::kColour:
            return b.Control->property("tcolor");
        case TSettingBinding::kEdit:
            return static_cast<QLineEdit*>(b.Control)->text();
    }
    return std::nullopt;
}

void TSettingBindings::Refresh(TClientConfig& config) const {
    for (const TSettingBinding& b : m_Bindings)
        if (b.Refreshed) Show(b, b.Field(config).Get());
}

void TSettingBindings::Take(TClientConfig& config) const {
    for (const TSettingBinding& b : m_Bindings) {
        if (!b.TakenOnSave) continue;
        if (std::optional<QVariant> value = Read(b)) b.Field(config).Set(*value);
    }
}

// Does not look at Refreshed, so a control that Refresh skips still shows its restore value here.
void TSettingBindings::RestoreFields(TClientConfig& config) const {
    for (const TSettingBinding& b : m_Bindings)
        if (b.Restore) {
            b.Field(config).Set(*b.Restore);
            Show(b, *b.Restore);
        }
}

// Leaves the settings object alone; for bindings with TakenOnSave the shown values reach it at the
// next Take.
void TSettingBindings::RestoreControls() const {
    for (const TSettingBinding& b : m_Bindings)
        if (b.Restore) Show(b, *b.Restore);
}

// Returns the first binding of the control, or null if it has none. The pointer refers into the
// vector, so a later Add may invalidate it.
const TSettingBinding* TSettingBindings::Find(const QWidget* control) const {
    for (const TSettingBinding& b : m_Bindings)
        if (b.Control == control) return &b;
    return nullptr;
}
