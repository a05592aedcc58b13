#pragma once

// The checklists printed in the header block of the simple pages three and
// four, ruled tables of criteria with an empty "(  )" to tick by hand; y in
// cm from the table's top.

#include "uRuledSheet.h"

// Page three's CST/OCT result sheet: 26 x 3.57 cm on either paper.
const TRuledSheet& CstResultSheet();
constexpr double kCstResultSheetHeightCm = 3.57;

// Page four's NST checklist: 25.41 cm wide, its verticals 3.25 cm long.
const TRuledSheet& NstChecklist();
constexpr double kNstChecklistHeightCm = 3.25;
