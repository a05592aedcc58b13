#pragma once
// What the assessment forms share besides the marks: the refusals of the
// save modes, the report's pixels per centimetre and the fields of the rows
// they save.
#include <QString>
#include <memory>

class IChartDocument;
class QScrollBar;
class TBaseForm;
class TBedDocument;
class TChartImage;
class TClientConfig;
class TClientDataSet;
class TDrawDocument2;

namespace Assessment {

// False, after telling the user, when the save mode forbids the action:
// 1 a stopped record in a monitoring window (key1, text1), 2 a record that a
// monitoring window shows, opened from the archive (key2, text2).
bool AllowedBySaveMode(TBaseForm& form, int saveMode, const char* key1, const char* text1, const char* key2,
                       const char* text2);

// Tells the user that a part of the program is missing ("此功能尚未提供：name").
void ShowNotAvailable(TBaseForm& form, const char* name);

// Whole pixels per centimetre at a resolution in dots per inch.
int PixelsPerCm(int dpi);
// The primary screen's logical dots per inch (96 without a screen).
int ScreenDpiX();
int ScreenDpiY();

// A field of the current row by name; nothing when the dataset has no such field.
void SetText(TClientDataSet& ds, const char* field, const QString& text);
void SetInteger(TClientDataSet& ds, const char* field, int value);
// The field's text; empty when it is missing or null.
QString TextOf(TClientDataSet& ds, const char* field);

// The renderer of a bound record on a form's chart: formClass names its
// texts; analysis events are not drawn. The chart document stays the caller's.
std::unique_ptr<TDrawDocument2> MakeRecordRenderer(const TClientConfig& config, const QString& formClass,
                                                   TChartImage* image, IChartDocument* document);
// The chart's scroll range for a record: its samples and a tail of 150, at
// least the screen's width; no change signal.
void SetRecordScrollRange(QScrollBar* scrollBar, int samples);
// "姓名:<name>  " and "档案编号:<doc_id>  时间:<happen_time>" in the form's
// texts, each part only when its row is there.
QString RecordInfoText(TBaseForm& form, TBedDocument& doc);

}  // namespace Assessment
