/*
 * Walks the template XML once and records which views lie on which band and page. ReadReportBands
 * goes down from report to page to band, numbering views with a single running counter, while
 * unsupported elements are noted by name in Skipped. The page and view numbers serve as indexes
 * into the separately parsed template, so the walk has to count exactly what that parser counts.
 * An unexpected root element gives an empty layout.
 */
#include "uReportBands.h"

#include <QXmlStreamReader>
#include <map>

#include "uFr3Template.h"

namespace {

const std::map<QString, TReportBandKind>& BandClasses() {
    static const std::map<QString, TReportBandKind> classes = {
        {QStringLiteral("TfrxReportTitle"), TReportBandKind::ReportTitle},
        {QStringLiteral("TfrxPageHeader"), TReportBandKind::PageHeader},
        {QStringLiteral("TfrxMasterData"), TReportBandKind::MasterData},
        {QStringLiteral("TfrxFooter"), TReportBandKind::Footer},
        {QStringLiteral("TfrxReportSummary"), TReportBandKind::ReportSummary},
        {QStringLiteral("TfrxPageFooter"), TReportBandKind::PageFooter},
    };
    return classes;
}

// A missing attribute reads as empty text, which does not convert, so it gets the fallback just
// like a malformed number.
double Number(const QXmlStreamAttributes& a, const char* key, double fallback) {
    bool ok = false;
    const double value = a.value(QLatin1String(key)).trimmed().toDouble(&ok);
    return ok ? value : fallback;
}

void NoteSkipped(TReportBandLayout& layout, const QString& what) {
    if (!layout.Skipped.contains(what)) layout.Skipped << what;
}

// Leaves out an element and all it holds, noting every class in it.
void SkipElement(QXmlStreamReader& xml, TReportBandLayout& layout) {
    NoteSkipped(layout, xml.name().toString());
    // The reader stands on the element's start tag, hence depth 1. The loop stops on the matching
    // end tag, so the caller's next read goes on with the following sibling. Truncated XML ends it
    // through atEnd.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name().endsWith(u"View")) NoteSkipped(layout, xml.name().toString());
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
}

}  // namespace

TReportBandLayout ReadReportBands(const QByteArray& bytes) {
    TReportBandLayout layout;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"TfrxReport") return layout;
    if (!xml.attributes().value(QLatin1String("ScriptText.Text")).trimmed().isEmpty())
        NoteSkipped(layout, QStringLiteral("script"));
    int page = -1;
    int view = 0;
    while (xml.readNextStartElement()) {
        const bool reportPage = xml.name() == u"TfrxReportPage";
        if (!reportPage && xml.name() != u"TfrxDataPage") {
            xml.skipCurrentElement();
            continue;
        }
        // Data pages are counted too although they hold no bands here. Leaving them out would
        // shift the index of the report pages after them.
        ++page;
        layout.PageViews.resize(static_cast<size_t>(page) + 1);
        layout.BottomMargins.resize(static_cast<size_t>(page) + 1, 10);
        if (!reportPage) {
            xml.skipCurrentElement();
            continue;
        }
        layout.BottomMargins[static_cast<size_t>(page)] = Number(xml.attributes(), "BottomMargin", 10);
        while (xml.readNextStartElement()) {
            const QString cls = xml.name().toString();
            if (IsFr3ViewClass(cls)) {
                // Loose views and band views share the counter: one loose view followed by a band
                // with two gives 0 to the page and 1 and 2 to the band.
                layout.PageViews[static_cast<size_t>(page)].push_back(view++);
                // readNextStartElement would otherwise step into the view's children and take them
                // for siblings.
                xml.skipCurrentElement();
                continue;
            }
            if (cls.endsWith(QStringLiteral("View"))) {
                // A view class that is not supported takes no number, so the counter stays in step
                // with the supported views.
                SkipElement(xml, layout);
                continue;
            }
            // Any other element is a band to the reader: its views are counted
            // even when this engine does not lay the band out.
            const auto kind = BandClasses().find(cls);
            TReportBand band;
            if (kind != BandClasses().end()) {
                const QXmlStreamAttributes a = xml.attributes();
                band.Kind = kind->second;
                band.Name = a.value(QLatin1String("Name")).toString();
                band.Page = page;
                band.Top = Number(a, "Top", 0);
                band.Height = Number(a, "Height", 0);
                band.DataSet = a.value(QLatin1String("DataSetName")).toString();
                // DataSetName wins, and DataSet is read only when it is absent or empty.
                if (band.DataSet.isEmpty()) band.DataSet = a.value(QLatin1String("DataSet")).toString();
            } else {
                NoteSkipped(layout, cls);
            }
            while (xml.readNextStartElement()) {
                if (IsFr3ViewClass(xml.name())) {
                    band.Views.push_back(view++);
                    xml.skipCurrentElement();
                } else if (xml.name().endsWith(u"View")) {
                    SkipElement(xml, layout);
                } else {
                    xml.skipCurrentElement();
                }
            }
            // An unknown band has been walked to keep the numbering right, but it is not stored,
            // so its views belong to no band and no page list.
            if (kind != BandClasses().end()) layout.Bands.push_back(std::move(band));
        }
    }
    return layout;
}
