/*
 * Turns one client message about a changed patient record into two log lines and sends nothing
 * back. The command table calls DoDocumentAlterInfo, which passes the raw bytes to
 * ReadDocumentAlterInfo; that function cuts out the text behind a 7-byte header, converts it to
 * UTF-8, parses it as XML and builds both texts in one pass. The detailed text goes out at TRACE
 * and the shorter one at INFO. No state is kept between calls, and the output is assigned only
 * after every check has passed.
 */
#include "uDocumentAlterInfo.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "uClientCommandTable.h"
#include "uCodePage.h"
#include "uLog.h"
#include "uMemPool.h"

namespace {

struct TAlterXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Looks only at direct children and returns the first element with this name, so a repeated
// element counts once and text or comment nodes are skipped.
xmlNode* AlterChild(xmlNode* parent, const char* name) {
    for (xmlNode* n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
            return n;
    return nullptr;
}

// A missing attribute is an empty value.
std::string AlterAttribute(xmlNode* node, const char* name) {
    // xmlGetProp hands back an allocated copy that the caller owns, hence the copy into a
    // std::string before xmlFree.
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string text(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return text;
}

struct TAlterItem {
    const char* Element;
    const char* Before;
    const char* After;
    const char* Label;  // the piece before the old value
    const char* Name;   // how the summary names it
};

// Array order is the order in both texts. An age changed from 28 to 29 adds " 年龄:28 改为:29" to the
// audit text but only "年龄" to the summary.
constexpr TAlterItem kAlterItems[] = {
    {"NAME", "preName", "afterName", " 姓名:", "姓名"},
    {"AGE", "preAge", "afterAge", " 年龄:", "年龄"},
    {"YZ", "preYz", "afterYz", " 孕周:", "孕周"},
};

void DoDocumentAlterInfo(CellClient*, MemNode* m) {
    static const char* const kTag = "TDataProcessorClient::DoDocumentAlterInfo";
    TDocumentAlterTexts texts;
    if (!m || !ReadDocumentAlterInfo(m->buffer, m->use_size, texts)) return;
    KV_LOG_TRACE(kTag, "TDataProcessorClient::DoDocumentAlterInfo::%s", texts.Audit.c_str());
    KV_LOG_INFO(kTag, "TDataProcessorClient::DoDocumentAlterInfo::%s", texts.Summary.c_str());
}

}  // namespace

bool ReadDocumentAlterInfo(const unsigned char* message, int length, TDocumentAlterTexts& out) {
    // Seven header bytes and at least one text byte; this also keeps length - 7 below from turning
    // negative.
    if (!message || length < 8) return false;
    // Up to the zero byte, never past the message.
    const auto* begin = reinterpret_cast<const char*>(message + 7);
    const auto* zero = static_cast<const char*>(std::memchr(begin, 0, static_cast<size_t>(length - 7)));
    const std::string_view ansi(begin,
                                zero ? static_cast<size_t>(zero - begin) : static_cast<size_t>(length - 7));
    const std::string text = CodePage::AnsiToUtf8(ansi);
    if (text.empty()) return false;
    // The text is UTF-8 now, whatever its declaration says; no DTD, no outside
    // entity, no network.
    std::unique_ptr<xmlDoc, TAlterXmlDocFree> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc || doc->intSubset || doc->extSubset) return false;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), "AlterInfo") != 0) return false;
    std::string audit, summary;
    if (xmlNode* n = AlterChild(root, "DOCID")) {
        const std::string piece = "档案号:" + AlterAttribute(n, "docId") + " 修改孕妇信息 ";
        audit += piece;
        summary += piece;
    }
    if (xmlNode* n = AlterChild(root, "PID")) {
        const std::string piece =
            "p_id:" + AlterAttribute(n, "prePId") + " 改为:" + AlterAttribute(n, "afterPId");
        audit += piece;
        summary += piece;
    }
    std::string changed;
    for (const TAlterItem& item : kAlterItems) {
        xmlNode* n = AlterChild(root, item.Element);
        // An element that is present counts as changed, even if its two values are equal.
        if (!n) continue;
        audit += item.Label + AlterAttribute(n, item.Before) + " 改为:" + AlterAttribute(n, item.After);
        changed += std::string(changed.empty() ? "" : ",") + item.Name;
    }
    if (!changed.empty()) summary += " 修改项:" + changed;
    // An AlterInfo without any known element still succeeds, with both texts empty.
    out.Audit = std::move(audit);
    out.Summary = std::move(summary);
    return true;
}

void RegisterDocumentAlterInfo(TClientCommandTable& table) {
    table.Register(TClientCommand::Document, TDocumentSub::AlterInfo, DoDocumentAlterInfo);
}
