#pragma once
// The controls of a settings form and the fields of the client's settings
// they edit: one table a form, walked by its refresh (field into control),
// its save (control into field) and its restore (the restore value into the
// field or into the control).
//
// Main thread only, as the forms that hold it.
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class QWidget;
class TClientConfig;

// One field of the settings object: an integer, a flag or a text.
struct TSettingRef {
    int* Int = nullptr;
    bool* Bool = nullptr;
    QString* Text = nullptr;

    QVariant Get() const;
    void Set(const QVariant& value) const;
};
using TSettingField = std::function<TSettingRef(TClientConfig&)>;

TSettingField SettingField(int TClientConfig::*member);
TSettingField SettingField(bool TClientConfig::*member);
TSettingField SettingField(QString TClientConfig::*member);
// [CTGFhrWarn] CTGFhrWarnNum<n>, n from 1.
TSettingField FhrWarnNumField(int n);

struct TSettingBinding {
    enum TKind {
        kIndex,       // a list's index + Offset
        kNumberText,  // a list entry whose text is Prefix + the number
        kEntryText,   // a list entry whose text is the field's text
        kSpin,        // a spin edit's value
        kCheck,       // a check box, 1 or 0
        kColour,      // a colour panel (0x00BBGGRR); taken when chosen, not on save
        kEdit,        // a line edit's text
    };
    QWidget* Control = nullptr;
    TKind Kind = kIndex;
    TSettingField Field;
    std::optional<QVariant> Restore;  // none: the restore leaves it alone
    int Offset = 0;
    QString Prefix;
    bool TakenOnSave = true;
    bool Refreshed = true;  // false: only the restore shows it
};

class TSettingBindings {
public:
    TSettingBinding& Add(QWidget* control, TSettingBinding::TKind kind, TSettingField field,
                         std::optional<QVariant> restore = std::nullopt);

    // Every control shows its field.
    void Refresh(TClientConfig& config) const;
    // Every control taken on save into its field. A list that selects no entry
    // leaves its field as stored.
    void Take(TClientConfig& config) const;
    // The restore values into the fields (and shown), or into the controls only.
    void RestoreFields(TClientConfig& config) const;
    void RestoreControls() const;

    const TSettingBinding* Find(const QWidget* control) const;

    // What a control shows of a value, and what it holds now (none: nothing
    // to take).
    static void Show(const TSettingBinding& binding, const QVariant& value);
    static std::optional<QVariant> Read(const TSettingBinding& binding);

private:
    std::vector<TSettingBinding> m_Bindings;
};
