/*
 * Turns the XML text of a report template into the pages and views of a TFr3Template with
 * libxml2's SAX callbacks, building no tree. ParseFr3Template registers the callbacks and hands
 * each the same TParseState. StartElement pushes a TNode for an element and EndElement pops it, so
 * the top of the stack tells what the parent is and whether a new element counts there. The first
 * error recorded stays, and a failed parse leaves the result empty. The class table also answers
 * IsFr3ViewClass, so outside callers and the reader agree.
 */
#include "uFr3Template.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <map>

namespace {

// What an open element was taken for. No branch of StartElement accepts a child of DataPage, View
// or Skipped, so whatever lies below one of these becomes Skipped too.
enum class TNode { Report, DataPage, ReportPage, Band, View, Skipped };

// Shared by the callbacks through the parser's user pointer. BandLeft and BandTop hold the offset
// of the open band and are 0 outside one; bands do not nest here, so one pair is enough.
struct TParseState {
    xmlParserCtxtPtr Context = nullptr;
    TFr3Template* Result = nullptr;
    std::vector<TNode> Stack;
    double BandLeft = 0, BandTop = 0;
    QString Error;
};

const std::map<QString, TFr3ViewKind>& ViewClasses() {
    static const std::map<QString, TFr3ViewKind> classes = {
        {QStringLiteral("TfrxMemoView"), TFr3ViewKind::Memo},
        {QStringLiteral("TfrxDMPMemoView"), TFr3ViewKind::Memo},
        {QStringLiteral("TfrxPictureView"), TFr3ViewKind::Picture},
        {QStringLiteral("TfrxLineView"), TFr3ViewKind::Line},
        {QStringLiteral("TfrxDMPLineView"), TFr3ViewKind::Line},
    };
    return classes;
}

// Views that are no views of ours: they and what they hold stay out.
bool IsOtherView(const QString& name) {
    // Without this test an unknown view straight on a page would pass for a band, and views inside
    // it would be read with its offset.
    return name.endsWith(QStringLiteral("View")) && !ViewClasses().count(name);
}

using TAttributes = std::map<QString, QString>;

// SAX2 gives five pointers per attribute: local name, prefix, namespace, start and end of the
// value. The value has no terminating zero, so its length is end minus start. Prefixes are
// dropped, and the later of two equal local names wins.
TAttributes ReadAttributes(int count, const xmlChar** attributes) {
    TAttributes result;
    for (int i = 0; i < count; ++i) {
        const xmlChar** a = attributes + 5 * i;
        const auto* begin = reinterpret_cast<const char*>(a[3]);
        const auto* end = reinterpret_cast<const char*>(a[4]);
        result[QString::fromUtf8(reinterpret_cast<const char*>(a[0]))] =
            QString::fromUtf8(begin, static_cast<int>(end - begin));
    }
    return result;
}

// A missing attribute and one that is no number both give the fallback, so a page with
// LeftMargin="abc" keeps its 10 mm.
double Number(const TAttributes& a, const char* key, double fallback) {
    auto it = a.find(QString::fromLatin1(key));
    if (it == a.end()) return fallback;
    bool ok = false;
    const double value = it->second.trimmed().toDouble(&ok);
    return ok ? value : fallback;
}

// The fallback stands in for a missing attribute; one that is present but empty gives the empty
// string.
QString Text(const TAttributes& a, const char* key, const QString& fallback = {}) {
    auto it = a.find(QString::fromLatin1(key));
    return it == a.end() ? fallback : it->second;
}

// A set property: a number, or the designer's "[ftLeft,ftTop]" form.
int FrameSet(const QString& text) {
    // "6" is returned as 6, right and top. "[ftLeft,ftTop]" fails toInt and gives 1 | 4 = 5; a
    // text with neither form gives 0.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok) return value;
    int result = 0;
    if (text.contains(QStringLiteral("ftLeft"))) result |= fsLeft;
    if (text.contains(QStringLiteral("ftRight"))) result |= fsRight;
    if (text.contains(QStringLiteral("ftTop"))) result |= fsTop;
    if (text.contains(QStringLiteral("ftBottom"))) result |= fsBottom;
    return result;
}

int FontStyleSet(const QString& text) {
    // Same two forms as FrameSet: "[fsBold,fsUnderline]" gives 1 | 4 = 5.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok) return value;
    int result = 0;
    if (text.contains(QStringLiteral("fsBold"))) result |= 1;
    if (text.contains(QStringLiteral("fsItalic"))) result |= 2;
    if (text.contains(QStringLiteral("fsUnderline"))) result |= 4;
    if (text.contains(QStringLiteral("fsStrikeOut"))) result |= 8;
    return result;
}

// The reason is stored before the parser stops and is not overwritten later, so the caller sees
// the first cause and not what followed from it.
void Fail(TParseState& state, const QString& error) {
    if (state.Error.isEmpty()) state.Error = error;
    xmlStopParser(state.Context);
}

TFr3View ReadView(TFr3ViewKind kind, const QString& cls, const TAttributes& a, const TParseState& state) {
    TFr3View v;
    v.Kind = kind;
    v.ClassName = cls;
    v.Name = Text(a, "Name");
    // Views are accepted only inside a report page, and StartElement has already appended that
    // page, so the last index is the enclosing one.
    v.Page = static_cast<int>(state.Result->Pages.size()) - 1;
    v.Left = Number(a, "Left", 0);
    v.Top = Number(a, "Top", 0);
    v.Width = Number(a, "Width", 0);
    v.Height = Number(a, "Height", 0);
    // The band's offset is kept beside Left and Top, not added: a view at Top 20 in a band at Top
    // 100 has Top 20 and ParentTop 100.
    v.ParentLeft = state.BandLeft;
    v.ParentTop = state.BandTop;
    v.Tag = static_cast<int>(Number(a, "Tag", 0));
    if (kind == TFr3ViewKind::Memo) {
        v.Text = Text(a, "Text");
        v.DataSetName = Text(a, "DataSetName");
        v.DataField = Text(a, "DataField");
        v.FontName = Text(a, "Font.Name", v.FontName);
        v.FontHeight = static_cast<int>(Number(a, "Font.Height", v.FontHeight));
        v.FontStyle = FontStyleSet(Text(a, "Font.Style", QStringLiteral("0")));
        v.FontColor = static_cast<unsigned>(Number(a, "Font.Color", 0));
        const QString h = Text(a, "HAlign");
        // A missing or unknown name falls through to Left, and to Top for VAlign below.
        v.HAlign = h == QStringLiteral("haRight")    ? TFr3HAlign::Right
                   : h == QStringLiteral("haCenter") ? TFr3HAlign::Center
                   : h == QStringLiteral("haBlock")  ? TFr3HAlign::Block
                                                     : TFr3HAlign::Left;
        const QString vert = Text(a, "VAlign");
        v.VAlign = vert == QStringLiteral("vaBottom")   ? TFr3VAlign::Bottom
                   : vert == QStringLiteral("vaCenter") ? TFr3VAlign::Center
                                                        : TFr3VAlign::Top;
        v.FrameTyp = FrameSet(Text(a, "Frame.Typ", QStringLiteral("0")));
    } else if (kind == TFr3ViewKind::Picture) {
        // fromHex skips characters that are no hex digits, so digits broken up by blanks or line
        // ends still decode.
        v.Picture = QByteArray::fromHex(Text(a, "Picture").toLatin1());
    }
    return v;
}

// Each path that accepts or skips an element pushes exactly one node, which EndElement relies on.
// A refused root pushes none, as parsing stops there.
void StartElement(void* ctx, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int attributeCount, int, const xmlChar** attributes) {
    auto& state = *static_cast<TParseState*>(ctx);
    const QString cls = QString::fromUtf8(reinterpret_cast<const char*>(localName));
    const TNode parent = state.Stack.empty() ? TNode::Skipped : state.Stack.back();
    if (state.Stack.empty()) {
        if (cls != QStringLiteral("TfrxReport")) return Fail(state, QStringLiteral("the root is no TfrxReport"));
        state.Stack.push_back(TNode::Report);
        return;
    }
    const TAttributes a = ReadAttributes(attributeCount, attributes);
    if (parent == TNode::Report && (cls == QStringLiteral("TfrxDataPage") || cls == QStringLiteral("TfrxReportPage"))) {
        TFr3Page page;
        page.Name = Text(a, "Name");
        page.ReportPage = cls == QStringLiteral("TfrxReportPage");
        page.LeftMargin = Number(a, "LeftMargin", page.LeftMargin);
        page.TopMargin = Number(a, "TopMargin", page.TopMargin);
        page.PaperWidth = Number(a, "PaperWidth", page.PaperWidth);
        page.PaperHeight = Number(a, "PaperHeight", page.PaperHeight);
        const QString o = Text(a, "Orientation");
        // Landscape may be written by name or as the number 1; anything else, or nothing, means
        // portrait.
        page.Orientation = o == QStringLiteral("poLandscape") || o == QStringLiteral("1") ? QPageLayout::Landscape
                                                                                          : QPageLayout::Portrait;
        // Data pages are appended as well and take up an index, so in a file with one data page
        // first, the views of the first report page have Page 1.
        state.Result->Pages.push_back(page);
        state.Stack.push_back(page.ReportPage ? TNode::ReportPage : TNode::DataPage);
        return;
    }
    auto view = ViewClasses().find(cls);
    if ((parent == TNode::ReportPage || parent == TNode::Band) && view != ViewClasses().end()) {
        state.Result->Views.push_back(ReadView(view->second, cls, a, state));
        state.Stack.push_back(TNode::View);
        return;
    }
    // An element straight on a report page whose name does not mark it as a view is a band,
    // whatever it is called.
    if (parent == TNode::ReportPage && !IsOtherView(cls)) {
        state.BandLeft = Number(a, "Left", 0);
        state.BandTop = Number(a, "Top", 0);
        state.Stack.push_back(TNode::Band);
        return;
    }
    // Ignored elements need a node too; otherwise their end tag would pop the parent's.
    state.Stack.push_back(TNode::Skipped);
}

void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto& state = *static_cast<TParseState*>(ctx);
    if (state.Stack.empty()) return;
    // A view that follows the band straight on the page must get the offset 0 again.
    if (state.Stack.back() == TNode::Band) state.BandLeft = state.BandTop = 0;
    state.Stack.pop_back();
}

void RefuseDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Fail(*static_cast<TParseState*>(ctx), QStringLiteral("a document type declaration is not allowed"));
}

// Second barrier: RefuseDocumentType already stops the parser at the declaration that would have
// to contain the entity.
void RefuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Fail(*static_cast<TParseState*>(ctx), QStringLiteral("an entity declaration is not allowed"));
}

void RecordError(void* ctx, xmlErrorPtr error) {
    auto& state = *static_cast<TParseState*>(ctx);
    // Warnings are passed over. The message is trimmed because libxml2 ends it with a line feed,
    // which would come before the line number.
    if (error && error->level >= XML_ERR_ERROR && state.Error.isEmpty())
        state.Error = QString::fromUtf8(error->message ? error->message : "malformed XML").trimmed() +
                      QStringLiteral(" (line %1)").arg(error->line);
}

}  // namespace

// The variable behind kind stays untouched when the answer is false.
bool IsFr3ViewClass(QStringView className, TFr3ViewKind* kind) {
    const auto it = ViewClasses().find(className.toString());
    if (it == ViewClasses().end()) return false;
    if (kind) *kind = it->second;
    return true;
}

// The pointer leads into Pages, so it is valid only until that vector changes.
const TFr3Page* TFr3Template::FirstReportPage() const {
    for (const TFr3Page& page : Pages)
        if (page.ReportPage) return &page;
    return nullptr;
}

const TFr3Page* TFr3Template::LastReportPage() const {
    for (auto it = Pages.rbegin(); it != Pages.rend(); ++it)
        if (it->ReportPage) return &*it;
    return nullptr;
}

bool ParseFr3Template(const QByteArray& xml, TFr3Template& result, QString& error) {
    result.Clear();
    error.clear();
    xmlSAXHandler sax;
    // Callbacks left null are not called, so character data and comments are dropped without any
    // code here.
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 ignores the namespace-aware element callbacks and serror.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = StartElement;
    sax.endElementNs = EndElement;
    sax.internalSubset = RefuseDocumentType;
    sax.externalSubset = RefuseDocumentType;
    sax.entityDecl = RefuseEntity;
    sax.serror = RecordError;

    TParseState state;
    state.Result = &result;
    // Created with no text, so no callback runs before Context is set; Fail needs it to stop the
    // parser.
    state.Context = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
    if (!state.Context) {
        error = QStringLiteral("no XML parser");
        return false;
    }
    // No network; entities stay the five of XML itself, since no declaration gets through.
    xmlCtxtUseOptions(state.Context, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOCDATA);
    // The whole text goes in as one chunk, and the last argument marks its end, so a cut-off file
    // is reported as an error.
    xmlParseChunk(state.Context, xml.constData(), static_cast<int>(xml.size()), 1);
    const bool wellFormed = state.Context->wellFormed != 0;
    xmlFreeParserCtxt(state.Context);
    if (state.Error.isEmpty() && !wellFormed) state.Error = QStringLiteral("malformed XML");
    // Well-formed XML with nothing but data pages is refused too, so after success FirstReportPage
    // is not null.
    if (state.Error.isEmpty() && !result.FirstReportPage()) state.Error = QStringLiteral("no TfrxReportPage");
    if (!state.Error.isEmpty()) {
        error = state.Error;
        // Pages and views read before the error are dropped, so the caller gets a whole template
        // or an empty one.
        result.Clear();
        return false;
    }
    return true;
}
