#include "uRecordDates.h"

#include <exception>

#include "uClientDataSet.h"
#include "uDateTime.h"

double RecordDateOf(const TClientDataSet* ds, const char* name) {
    try {
        if (!ds || !ds->Active() || ds->IsEmpty()) return 0;
        TField* f = ds->FindField(QString::fromLatin1(name));
        if (!f || f->IsNull()) return 0;
        if (f->DataType() == ftString || f->DataType() == ftMemo) {
            const QString text = f->AsString().trimmed();
            TDateTime value = 0;
            return !text.isEmpty() && TextToDateTime(text, value) ? value : 0;
        }
        return f->AsDateTime();
    } catch (const std::exception&) {
        return 0;
    }
}
