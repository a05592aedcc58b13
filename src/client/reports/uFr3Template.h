#pragma once
// The report templates (.fr3): XML files of our own that keep the object
// model of the report layouts and nothing else. What is read:
//
//   <TfrxReport>                        the root; any attributes
//     <TfrxDataPage .../>               a page that is not drawn (index 0)
//     <TfrxReportPage LeftMargin= TopMargin= PaperWidth= PaperHeight= Orientation=>
//       <AnyBand Left= Top=>            a band: an element that is no view;
//         <view .../>                   its views add its Left and Top
//       </AnyBand>
//       <view .../>                     a view straight on the page
//     </TfrxReportPage>
//   </TfrxReport>
//
// Views: TfrxMemoView (Text, DataSetName, DataField, Font.Name, Font.Height
// in pixels at 96 dpi, negative for the character height, Font.Style as
// the sum of bold 1, italic 2, underline 4, strike-out 8, Font.Color as a
// BGR number, HAlign haLeft|haRight|haCenter|haBlock, VAlign
// vaTop|vaBottom|vaCenter, Frame.Typ as the sum of left 1, right 2, top 4,
// bottom 8), TfrxPictureView (Tag, Picture: the hex digits of a PNG, JPEG
// or BMP file), TfrxLineView; every view has Name, Left, Top, Width, Height
// in template units (96 to the inch). Margins and paper sizes are in mm,
// Orientation poPortrait|poLandscape. A missing attribute takes the report
// designer's default (0, empty, Arial 10 pt, haLeft, vaTop, no frame, 10 mm
// margins, 210 x 297 mm, portrait). Other elements and attributes are kept
// out. The file is read without network access; a document type
// declaration (and with it any entity of its own) is refused, and a file
// that is not such XML loads empty.
#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <vector>

// Template units to the centimetre (96 to the inch).
inline constexpr double kFr3UnitsPerCm = 37.7953;

struct TFr3Page {
    QString Name;
    bool ReportPage = false;  // false for the data page
    double LeftMargin = 10, TopMargin = 10;
    double PaperWidth = 210, PaperHeight = 297;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
};

enum class TFr3ViewKind { Memo, Picture, Line };

enum TFr3FrameSide { fsLeft = 1, fsRight = 2, fsTop = 4, fsBottom = 8 };
enum class TFr3HAlign { Left, Right, Center, Block };
enum class TFr3VAlign { Top, Bottom, Center };

struct TFr3View {
    TFr3ViewKind Kind = TFr3ViewKind::Memo;
    QString ClassName;
    QString Name;
    int Page = 0;  // index into TFr3Template::Pages
    double Left = 0, Top = 0, Width = 0, Height = 0;
    double ParentLeft = 0, ParentTop = 0;  // the band's offset, 0 without one
    int Tag = 0;
    // Memo views.
    QString Text, DataSetName, DataField;
    QString FontName = QStringLiteral("Arial");
    int FontHeight = -13;
    int FontStyle = 0;
    unsigned FontColor = 0;
    TFr3HAlign HAlign = TFr3HAlign::Left;
    TFr3VAlign VAlign = TFr3VAlign::Top;
    int FrameTyp = 0;
    // Picture views: the picture file's bytes (empty: no graphic).
    QByteArray Picture;
};

struct TFr3Template {
    std::vector<TFr3Page> Pages;
    std::vector<TFr3View> Views;  // in the file's order
    void Clear() {
        Pages.clear();
        Views.clear();
    }
    // The first report page (null when there is none).
    const TFr3Page* FirstReportPage() const;
    const TFr3Page* LastReportPage() const;
};

// Whether the reader takes views of this class (kind, when given, is set to
// the kind it reads them as); any other "...View" is left out with what it holds.
bool IsFr3ViewClass(QStringView className, TFr3ViewKind* kind = nullptr);

// Reads the XML text into the template; false, with the reason in error and
// an empty template, when it is not a template.
bool ParseFr3Template(const QByteArray& xml, TFr3Template& result, QString& error);
